/*
 * Builds a survey hand-off folder by running each chosen step in a fixed order: a GeoPackage
 * check, layer exports through convert_any, a copy of the GeoPackage, then media copying and the
 * photo index. Every step stages its files in the shared StagedOutputs, and a single commit at the
 * end moves them all. Steps splits 0..100 among the chosen steps, and the Handoff object collects
 * outputs and warnings in result_ as the steps finish. The free functions build the archive names,
 * CSV cells and collision-free file names used by the media step.
 */
#include "core/convert/handoff.h"

#include <algorithm>
#include <map>
#include <system_error>

#include <fmt/format.h>
#include <gdal.h>

#include "core/base/atomic_file.h"
#include "core/base/file_copy.h"
#include "core/base/file_slug.h"
#include "core/base/text.h"
#include "core/convert/convert_any.h"
#include "core/gdal/gdal_handles.h"
#include "core/gdal/gdal_util.h"
#include "core/gpkg/gpkg.h"
#include "core/json/plain_decimal.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// The archive's name of a file: the part after the last "/" or "\".
std::string last_name_part(std::string_view path) {
  // Both separators count, so "a/b\\c.jpg" gives "c.jpg"; an empty name, "." or ".." becomes
  // "file", so a name never points at a folder.
  auto at = path.find_last_of("/\\");
  std::string name(at == std::string_view::npos ? path : path.substr(at + 1));
  if (name.empty() || name == "." || name == "..") return "file";
  return name;
}

// GDAL would open the survey file with whichever driver claims it; only a
// real GeoPackage may reach the conversions.
Status check_survey_gpkg(const Backup& backup, const std::string& title) {
  OST_CHECK(probe_gpkg_views(backup.gpkg_path));
  // This is GDAL's null-terminated list of allowed drivers, so only the GPKG driver may open the
  // file.
  static const char* const kGpkgOnly[] = {"GPKG", nullptr};
  CPLErrorReset();
  DatasetPtr dataset(GDALOpenEx(backup.gpkg_path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                                kGpkgOnly, nullptr, nullptr));
  if (!dataset) {
    const std::string why = gdal_open_refusal(backup.gpkg_path.filename().string(), "a GeoPackage");
    return fail(fmt::format("{}: its GeoPackage will not open ({})", title, why));
  }
  return {};
}

// span is 100 / count in integers: with 3 chosen steps, span is 33 and the steps start at 0, 33
// and 66. index moves on after each finished export or copy.
struct Steps {
  unsigned count = 1;
  unsigned index = 0;
  unsigned span() const { return 100 / count; }
  std::uint8_t start() const { return static_cast<std::uint8_t>(span() * index); }
};

class Handoff {
 public:
  Handoff(const GdalSetup& setup, const Backup& backup, const HandoffRequest& request, StagedOutputs& outputs,
          const PhaseSink& sink)
      : setup_(setup), backup_(backup), request_(request), outputs_(outputs), sink_(sink) {}

  Result<HandoffResult> run(const fs::path& output) {
    OST_CHECK(require_gdal(setup_));
    std::error_code ec;
    // Checked before anything is staged, so a missing folder leaves nothing behind.
    if (!fs::is_directory(output, ec)) return fail("Output folder does not exist");
    const std::string title = session_title_of(backup_);
    // Made by the commit, like every folder below.
    folder_ = output / fmt::format("{}-handoff", file_slug(title));
    result_.folder = folder_.string();

    // Only survey feature tables without a parent are exported, and the same list goes to every
    // format.
    for (const auto& layer : backup_.layers) {
      if (is_survey_features_table(layer)) tables_.push_back(layer.table);
    }
    for (bool chosen : {request_.shapefile, request_.geojson, request_.csv, request_.gpkg, request_.photos}) {
      if (chosen) ++chosen_;
    }
    // The max with 1 keeps span() from dividing by zero when nothing is chosen; the run then only
    // commits and reports "Done".
    steps_.count = std::max(chosen_, 1u);

    // The GeoPackage is checked once, ahead of whichever of the three GDAL exports are asked for.
    if (request_.shapefile || request_.geojson || request_.csv) OST_CHECK(check_survey_gpkg(backup_, title));
    if (request_.shapefile) OST_CHECK(export_layers_as("ESRI Shapefile", "shapefile"));
    if (request_.geojson) OST_CHECK(export_layers_as("GeoJSON", "geojson"));
    if (request_.csv) OST_CHECK(export_layers_as("CSV", "csv"));
    if (request_.gpkg) OST_CHECK(copy_gpkg());
    // Runs for csv alone as well, because the photo index goes into the csv folder.
    if (request_.csv || request_.photos) OST_CHECK(media_and_index());
    // Everything lands at once, or nothing does: a step that fails above
    // leaves only staging folders, which go with `outputs`, and a failed
    // commit takes back what it moved.
    OST_CHECK(outputs_.commit());
    report("Done", 100);
    return result_;
  }

 private:
  void report(const std::string& phase, std::uint8_t percent) const {
    if (sink_) sink_(phase, percent);
  }

  Status export_layers_as(const std::string& driver, const std::string& kind) {
    const fs::path sub = folder_ / kind;
    ConvertRequest convert;
    convert.input = backup_.gpkg_path.string();
    convert.output = (sub / "").string();  // a folder, also for a single layer
    convert.format = driver;
    convert.layers = tables_;
    convert.target_crs = request_.target_crs;
    // For example, with 3 steps the second export gets offset 33 and span 33, so its 0..100
    // arrives as 33..66, labelled with `kind`.
    const auto offset = static_cast<std::uint8_t>(steps_.index * 100 / steps_.count);
    const auto span = static_cast<std::uint8_t>(steps_.span());
    OST_TRY(ConvertResult converted,
            convert_any(setup_, convert, outputs_, scaled_progress(sink_, kind, offset, span)));
    result_.warnings.insert(result_.warnings.end(), converted.warnings.begin(), converted.warnings.end());
    // The file count is the number of final names convert_any listed.
    result_.outputs.push_back({kind, sub.string(), static_cast<std::uint32_t>(converted.files.size())});
    ++steps_.index;
    return {};
  }

  Status copy_gpkg() {
    report("Copying the GeoPackage", steps_.start());
    std::string name = backup_.gpkg_path.filename().string();
    if (name.empty()) name = "survey.gpkg";
    const fs::path target = folder_ / name;
    // The copy goes atomically into a staging folder for folder_ and reaches `target` only at the
    // commit.
    OST_TRY(fs::path staging, outputs_.stage_folder(folder_));
    if (auto copied = copy_file_atomic(backup_.gpkg_path, staging / name); !copied) {
      return fail(fmt::format("Cannot copy the GeoPackage: {}", copied.error().detail()));
    }
    outputs_.place(staging / name, target);
    result_.outputs.push_back({"gpkg", target.string(), 1});
    ++steps_.index;
    return {};
  }

  Status media_and_index() {
    if (!backup_.survey_gpkg) return fail("The survey GeoPackage is not open");
    OST_TRY(std::vector<MediaItem> items, list_survey_media(*backup_.survey_gpkg));
    std::string index = photos_index_header();
    // At least 1, so the progress division holds when there are no items.
    const std::size_t n = std::max<std::size_t>(items.size(), 1);
    const fs::path photos = folder_ / "photos";
    // Each photo is copied into the staging folder and lands with the rest
    // at the commit; any photo already at a target is replaced, others kept.
    fs::path staged_photos;
    // A staging folder is made only when photos are requested; with csv alone, the loop only
    // writes index rows holding the stored paths.
    if (request_.photos) {
      OST_TRY(staged_photos, outputs_.stage_folder(photos));
    }
    // Names are tracked per target folder, so clashes are resolved only within this run.
    std::map<fs::path, std::vector<std::string>> taken;  // file names written per folder in this run
    std::uint32_t copied = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const MediaItem& item = items[i];
      // A report goes out for every 20th item (i = 0, 20, 40 …). With start 66, span 33 and 100
      // items, i = 40 reports 66 + 40 × 33 / 100 = 79.
      if (i % 20 == 0) {
        report(fmt::format("Photos and videos: {} of {}", i + 1, items.size()),
               static_cast<std::uint8_t>(steps_.start() + i * steps_.span() / n));
      }
      // An item without a path gets neither a copy nor an index row, and a missing source file
      // adds a warning instead of a row.
      if (!item.path) continue;
      auto source = find_media_file(backup_, item);
      if (!source) {
        const MediaFileName file = media_file_name(backup_, item);
        result_.warnings.push_back(fmt::format("{} is not in {}", file.path, file.place));
        continue;
      }
      // The cell keeps the stored path unless photos are copied, in which case it becomes the
      // relative "photos/{layer}/{object}/{name}".
      std::string file_cell = *item.path;
      if (request_.photos) {
        std::vector<std::string> parts = media_target_parts(item);
        const fs::path dir = fs::path(parts[0]) / parts[1];
        // Two items that would share one file each keep their own.
        parts[2] = unused_file_name(parts[2], taken[dir]);
        std::error_code ec;
        fs::create_directories(staged_photos / dir, ec);
        if (ec) return fail(fmt::format("Cannot copy {}: {}", *item.path, ec.message()));
        if (auto done = copy_file_atomic(*source, staged_photos / dir / parts[2]); !done) {
          return fail(fmt::format("Cannot copy {}: {}", *item.path, done.error().detail()));
        }
        outputs_.place(staged_photos / dir / parts[2], photos / dir / parts[2]);
        ++copied;
        file_cell = "photos/" + join_path_parts(parts);
      }
      // The columns follow photos_index_header's order, and longitude and latitude are written as
      // plain decimals.
      index += fmt::format("{},{},{},{},{},{},{},{},{}\n", csv_field(item.layer_name), item.fid,
                           csv_field(item.label.value_or("")), csv_field(item.field_label.value_or("")), item.seq,
                           csv_field(file_cell), csv_field(item.captured_at.value_or("")),
                           json::format_plain_decimal(item.lon), json::format_plain_decimal(item.lat));
    }
    if (request_.photos) {
      result_.outputs.push_back({"photos", photos.string(), copied});
      result_.photos_copied = copied;
    }
    if (request_.csv) {
      // The index is written only when CSV is requested, and it is staged like every other file.
      const fs::path target = folder_ / "csv" / "photos-index.csv";
      OST_TRY(fs::path staging, outputs_.stage_folder(target.parent_path()));
      if (auto written = write_atomic(staging / target.filename(), index); !written) {
        return fail(fmt::format("Cannot write the photo index: {}", written.error().detail()));
      }
      outputs_.place(staging / target.filename(), target);
      result_.outputs.push_back({"index", target.string(), 1});
    }
    return {};
  }

  const GdalSetup& setup_;
  const Backup& backup_;
  const HandoffRequest& request_;
  StagedOutputs& outputs_;
  // Like the other references, this is held only for the one run that handoff_export makes.
  const PhaseSink& sink_;
  fs::path folder_;
  std::vector<std::string> tables_;
  unsigned chosen_ = 0;
  Steps steps_;
  HandoffResult result_;
};

}  // namespace

bool is_survey_features_table(const LayerInfo& layer) {
  return layer.source == "survey" && layer.data_type == "features" && !layer.parent_table;
}

std::string csv_field(std::string_view text) {
  // For example, say "hi" becomes "say ""hi""" wrapped in one pair of quotes; a text without a
  // comma, double quote or line feed is returned unchanged.
  if (text.find_first_of(",\"\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

std::string photos_index_header() { return "layer,object_id,label,field,seq,file,captured_at,longitude,latitude\n"; }

std::string join_path_parts(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out.push_back('/');
    out += part;
  }
  // Backslashes are replaced after joining, so separators inside any part become "/" too.
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::vector<std::string> media_target_parts(const MediaItem& item) {
  std::string object = std::to_string(item.fid);
  // A label that is blank after trimming leaves the bare fid, for example "12".
  if (item.label && !trim_white(*item.label).empty()) object += "-" + file_slug(*item.label);
  std::string name = last_name_part(item.path.value_or(""));
  // seq is widened before adding 1, so seq 0 with "a.jpg" gives "01-a.jpg".
  if (item.field) name = fmt::format("{:02}-{}", static_cast<std::uint64_t>(item.seq) + 1, name);
  return {file_slug(item.layer_name), object, name};
}

std::string unused_file_name(const std::string& name, std::vector<std::string>& taken) {
  auto used = [&](const std::string& n) { return std::find(taken.begin(), taken.end(), n) != taken.end(); };
  std::string candidate = name;
  if (used(candidate)) {
    const fs::path p(name);
    const std::string stem = p.stem().string();
    const std::string ext = p.extension().string();
    // For example, with "a.jpg" and "a-2.jpg" already taken, "a.jpg" tries "a-2.jpg", then settles
    // on "a-3.jpg".
    for (int k = 2; used(candidate); ++k) candidate = fmt::format("{}-{}{}", stem, k, ext);
  }
  taken.push_back(candidate);
  return candidate;
}

Result<HandoffResult> handoff_export(const GdalSetup& setup, const Backup& backup, const HandoffRequest& request,
                                     const fs::path& output, StagedOutputs& outputs, const PhaseSink& sink) {
  return Handoff(setup, backup, request, outputs, sink).run(output);
}

}  // namespace ostramere
