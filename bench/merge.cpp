// Merging two survey archives of 100,000 points each beside `ogr2ogr
// -append` of the same layers with the same provenance SELECT, the two
// taking turns. The peer reads the GeoPackages already unpacked; we also
// unpack each archive (twice), copy into a staging folder and write the
// registry. Checks that both merged files hold the same number of points.
// Prints medians, the ratio and the load. Not a test: run build/bench_merge
// by hand.
//
//   bench_merge [--rounds N]   (default 3)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "core/convert/merge_surveys.h"
#include "core/gdal/gdal.h"
#include "tests/support/archive_builder.h"
#include "bench/support/bench_util.h"
#include "tests/support/temp_dir.h"

using namespace ostramere;
namespace fs = std::filesystem;
using bench::shell;

namespace {

constexpr int kPoints = 100000;

// Writes a GeoPackage with one point layer "trees" in EPSG:32633 holding kPoints random points;
// the same seed always gives the same points, and any failed insert or commit ends the process.
void write_survey_gpkg(const fs::path& path, unsigned seed) {
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 32633);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "trees", srs, wkbPoint, nullptr);
  OSRDestroySpatialReference(srs);
  // The fields are created in this order, so field indices 0 and 1 below are "name" and
  // "created_at".
  for (const char* name : {"name", "created_at"}) {
    OGRFieldDefnH field = OGR_Fld_Create(name, OFTString);
    OGR_L_CreateField(layer, field, TRUE);
    OGR_Fld_Destroy(field);
  }
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> x(400000, 500000), y(5500000, 5600000);
  // One transaction around all inserts, so the 100,000 features are committed once rather than
  // feature by feature.
  if (OGR_L_StartTransaction(layer) != OGRERR_NONE) std::exit(1);
  for (int i = 0; i < kPoints; ++i) {
    OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGR_F_SetFieldString(f, 0, ("tree " + std::to_string(i)).c_str());
    OGR_F_SetFieldString(f, 1, "2024-05-01T10:00:00Z");
    OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(g, 0, x(rng), y(rng));
    // The feature takes ownership of g here, so destroying the feature below frees the geometry
    // too.
    OGR_F_SetGeometryDirectly(f, g);
    if (OGR_L_CreateFeature(layer, f) != OGRERR_NONE) std::exit(1);
    OGR_F_Destroy(f);
  }
  if (OGR_L_CommitTransaction(layer) != OGRERR_NONE) std::exit(1);
  GDALClose(ds);
}

// Single-quotes text for /bin/sh; each embedded quote closes the string, adds an escaped quote and
// reopens it, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
  if (!require_gdal(gdal_setup_for_process())) return 1;
  const int rounds = std::max(1, bench::int_option(argc, argv, "--rounds", 3));
  bench::begin();
  testing::TempDir tmp;
  MergeRequest request;
  std::vector<fs::path> gpkgs;
  // Seeds 1 and 2 give the two surveys different points; the titles S0 and S1 and the surveyor
  // "Ann" set here are the same values the peer's provenance SELECT writes in below.
  for (unsigned i = 0; i < 2; ++i) {
    const fs::path gpkg = tmp / ("s" + std::to_string(i) + ".gpkg");
    write_survey_gpkg(gpkg, i + 1);
    testing::ArchiveSpec spec;
    spec.metadata->digest = testing::MetadataSpec::Digest::None;
    spec.metadata->extra = Json{{"session", {{"title", "S" + std::to_string(i)}}}, {"surveyor", {{"name", "Ann"}}}};
    spec.survey.reset();
    // The archive carries the GeoPackage's bytes as survey.gpkg, while the unpacked copy stays in
    // gpkgs for ogr2ogr.
    spec.files = {{"survey.gpkg", testing::read_file(gpkg)}};
    const fs::path archive = tmp / ("s" + std::to_string(i) + ".ketlo");
    testing::write_archive(archive, spec);
    request.sources.push_back(archive.string());
    gpkgs.push_back(gpkg);
  }
  request.out_path = (tmp / "ours.gpkg").string();

  const fs::path peer_out = tmp / "peer.gpkg";
  auto c = bench::alternate(
      rounds,
      [&] {
        std::error_code ec;
        // The staging folder is removed each round so every merge starts from nothing.
        fs::remove_all(tmp / "work", ec);
        StagedOutputs outputs;
        auto r = merge_survey_archives(gdal_setup_for_process(), request, sources_as_given(request.sources),
                                       request.out_path, tmp / "work", outputs, {});
        // A failed merge or a failed placing of the staged output ends the run, since the point
        // counts compared below would mean nothing.
        if (!r || !outputs.commit()) {
          std::fprintf(stderr, "%s\n", r ? "placing the output failed" : r.error().text().c_str());
          std::exit(1);
        }
      },
      [&] {
        std::error_code ec;
        // Removed first because -append would otherwise keep adding to the previous round's file.
        fs::remove(peer_out, ec);
        for (unsigned i = 0; i < 2; ++i) {
          // One ogr2ogr per source, each appending its reprojected rows to the same layer in
          // peer.gpkg.
          const std::string select = provenance_select("trees", std::string("\"fid\""), "s" + std::to_string(i),
                                                       "Ann", "", "S" + std::to_string(i), true);
          shell("ogr2ogr -f GPKG -append -addfields -t_srs EPSG:4326 -nln trees -dialect SQLITE -sql " +
                quoted(select) + " " + quoted(peer_out.string()) + " " + quoted(gpkgs[i].string()));
        }
      });
  bench::print_comparison("2 x 100,000 points merged", c, "ogr2ogr");
  // Both files are the ones the last round wrote.
  const auto mine = bench::vector_summary(request.out_path, "trees"), theirs = bench::vector_summary(peer_out, "trees");
  // Two surveys of kPoints each, so both sides must hold 200,000 points.
  bench::check(mine.count == 2 * kPoints && mine.count == theirs.count,
               "both merged files hold " + std::to_string(mine.count) + " and " + std::to_string(theirs.count) +
                   " points");
  return bench::finish();
}
