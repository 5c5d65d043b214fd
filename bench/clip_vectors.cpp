// Clip polygons and vector clipping beside GDAL's own tools: `read_polygons`
// on a file at its limits (5000 polygons, 2,000,000 vertices), with its time
// and the peak memory it adds (aim: under 3 s and 500 MB), and a clip of
// 100,000 polygons to a 1,000-vertex cutline beside `ogr2ogr` with the same
// options (aim: within 1.05), the two taking turns. Checks that both wrote
// the same number of polygons covering the same area. Prints medians, the
// ratio and the load. Not a test: run build/bench_clip_vectors by hand.
//
//   bench_clip_vectors [--rounds N]   (default 3)
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "core/convert/vector_clip.h"
#include "core/gdal/gdal.h"
#include "core/gdal/gdal_probe.h"
#include "core/vector/clip_polygons.h"
#include "bench/support/bench_util.h"
#include "tests/support/staged.h"
#include "tests/support/temp_dir.h"

using namespace ostramere;
namespace fs = std::filesystem;
using bench::seconds;
using bench::shell;

namespace {

// `count` polygons of `vertices` positions each (closing one included) on a
// grid of cells `cell` degrees wide from (10, 45).
void write_polygons(const fs::path& path, int count, int vertices, double cell) {
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 4326);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "parcels", srs, wkbPolygon, nullptr);
  OSRDestroySpatialReference(srs);
  OGRFieldDefnH name = OGR_Fld_Create("name", OFTString);
  if (OGR_L_CreateField(layer, name, TRUE) != OGRERR_NONE) std::exit(1);
  OGR_Fld_Destroy(name);
  if (OGR_L_StartTransaction(layer) != OGRERR_NONE) std::exit(1);
  const int side = static_cast<int>(std::ceil(std::sqrt(count)));
  for (int i = 0; i < count; ++i) {
    const double cx = 10 + (i % side + 0.5) * cell, cy = 45 + (i / side + 0.5) * cell;
    OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
    for (int k = 0; k < vertices; ++k) {
      const double a = 2 * M_PI * (k % (vertices - 1)) / (vertices - 1);
      OGR_G_AddPoint_2D(ring, cx + 0.4 * cell * std::cos(a), cy + 0.4 * cell * std::sin(a));
    }
    OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
    OGR_G_AddGeometryDirectly(polygon, ring);
    OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGR_F_SetFieldString(f, 0, fmt::format("parcel {}", i).c_str());
    OGR_F_SetGeometryDirectly(f, polygon);
    if (OGR_L_CreateFeature(layer, f) != OGRERR_NONE) std::exit(1);
    OGR_F_Destroy(f);
  }
  if (OGR_L_CommitTransaction(layer) != OGRERR_NONE) std::exit(1);
  GDALClose(ds);
}

std::string cutline(double cx, double cy, double r) {
  std::string coords;
  for (int i = 0; i <= 1000; ++i) {
    const double a = 2 * M_PI * (i % 1000) / 1000.0;
    const double k = 1 + 0.2 * std::sin(9 * a);
    coords += fmt::format("{}[{:.8f},{:.8f}]", i ? "," : "", cx + r * k * std::cos(a), cy + r * k * std::sin(a));
  }
  return R"({"type":"Polygon","coordinates":[[)" + coords + "]]}";
}

long peak_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (!require_gdal(gdal_setup_for_process())) return 1;
  const int rounds = std::max(1, bench::int_option(argc, argv, "--rounds", 3));
  bench::begin();
  testing::TempDir tmp;

  const fs::path limits = tmp / "limits.gpkg";
  write_polygons(limits, 5000, 400, 0.01);
  const long before = peak_kb();
  std::optional<ClipPolygonsResult> read;
  const double read_time = seconds([&] {
    auto r = read_clip_polygons(limits.string());
    if (!r || r->feature_count != 5000) {
      std::fprintf(stderr, "read failed: %s\n", r ? "count" : r.error().text().c_str());
      std::exit(1);
    }
    read.emplace(std::move(*r));
  });
  std::size_t answer_size = 0;
  const double write_time = seconds([&] { answer_size = json::write(json::to_value(std::move(*read))).size(); });
  read.reset();
  std::printf("read_polygons 5000 x 400 vertices  read %.2f s + answer %.2f s (%zu bytes), peak memory +%ld MB "
              "(aim: 3 s, 500 MB)\n",
              read_time, write_time, answer_size, (peak_kb() - before) / 1024);
  std::fflush(stdout);

  const fs::path many = tmp / "many.gpkg";
  write_polygons(many, 100000, 9, 0.002);
  const std::string cut = cutline(10.3, 45.3, 0.2);
  std::ofstream(tmp / "cut.geojson") << cut;
  const bool geos = probe_gdal(gdal_setup_for_process()).geos;
  auto shape = parse_clip_shape(json::Json::parse(cut), kWorldClipLimit);
  if (!shape || !geos) {
    std::fprintf(stderr, "no clip shape or no GEOS\n");
    return 1;
  }
  const auto& b = shape->bbox;
  const fs::path out = tmp / "ours.gpkg", peer_out = tmp / "peer.gpkg";
  auto c = bench::alternate(
      rounds,
      [&] {
        auto r = testing::write_staged(out, [&](const fs::path& staged) {
          return clip_layers_to_gpkg({{many, "many", "parcels", true}}, out.string(), json::RawJson{cut}, geos, staged,
                                     {});
        });
        if (!r) {
          std::fprintf(stderr, "%s\n", r.error().text().c_str());
          std::exit(1);
        }
      },
      [&] {
        // ogr2ogr does not replace an existing GeoPackage by itself; ours does.
        shell(fmt::format("rm -f '{}' && ogr2ogr -f GPKG -nln parcels -nlt PROMOTE_TO_MULTI -lco FID=id "
                          "-lco GEOMETRY_NAME=geom -makevalid -t_srs EPSG:4326 -spat {:.9f} {:.9f} {:.9f} {:.9f} "
                          "-spat_srs EPSG:4326 -clipdst '{}' '{}' '{}' parcels",
                          peer_out.string(), b[0], b[1], b[2], b[3], (tmp / "cut.geojson").string(),
                          peer_out.string(), many.string()));
      });
  bench::print_comparison("clip 100,000 polygons, 1,000-vertex cutline", c, "ogr2ogr");
  const auto mine = bench::vector_summary(out, "parcels"), theirs = bench::vector_summary(peer_out, "parcels");
  bench::check(bench::same_summary(mine, theirs),
               fmt::format("both wrote {} and {} polygons covering {:.9g} and {:.9g} square degrees", mine.count,
                           theirs.count, mine.area, theirs.area));
  return bench::finish();
}
