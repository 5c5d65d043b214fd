#include "core/convert/vector_clip.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/base/uuid.h"
#include "core/convert/output_staging.h"
#include "core/gdal/gdal_util.h"
#include "core/json/json_value.h"
#include "core/vector/vectors.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// The GeoPackage under construction and what SQLite keeps beside it: gone
// after a failure, whatever step failed.
class PartialGpkg {
 public:
  explicit PartialGpkg(fs::path path) : path_(std::move(path)) {}
  PartialGpkg(const PartialGpkg&) = delete;
  PartialGpkg& operator=(const PartialGpkg&) = delete;
  ~PartialGpkg() {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      std::error_code ec;
      fs::remove(fs::path(path_.string() + suffix), ec);
    }
    if (!complete_) {
      std::error_code ec;
      fs::remove(path_, ec);
    }
  }
  void complete() { complete_ = true; }

 private:
  fs::path path_;
  bool complete_ = false;
};

std::uint8_t layer_percent(std::size_t i, std::size_t n) {
  double p = static_cast<double>(i) / static_cast<double>(n) * 95.0;
  if (std::isnan(p)) p = 0;
  return static_cast<std::uint8_t>(std::trunc(std::clamp(p, 0.0, 255.0)));
}

std::int64_t written_feature_count(const std::string& gpkg, const std::string& name) {
  auto info = inspect_vector_source(gpkg);
  if (!info) return -1;
  for (const auto& layer : info->layers) {
    if (layer.name == name) return layer.feature_count;
  }
  return -1;
}

}  // namespace

Status check_gpkg_output(const std::string& output) {
  const std::string lower = ascii_lower(output);
  if (lower.size() <= 4 || !lower.ends_with(".gpkg")) return fail("The output must be a .gpkg file");
  const fs::path path(output);
  if (!path.has_filename()) return fail("Output folder does not exist");
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    if (!fs::is_directory(parent, ec)) return fail("Output folder does not exist");
  }
  return {};
}

Result<std::vector<std::string>> clip_layer_options(const ClipLayerEntry& entry, const std::string& name,
                                                    const ClipShape* clip, bool geos, bool update,
                                                    std::vector<std::string>& warnings) {
  std::vector<std::string> args{"-f",   "GPKG",   "-nln", name, "-nlt", "PROMOTE_TO_MULTI",
                                "-lco", "FID=id", "-lco", "GEOMETRY_NAME=geom"};
  // Without GEOS GDAL cannot repair geometries; a plain copy still works.
  if (geos) args.emplace_back("-makevalid");
  if (entry.has_crs) {
    args.insert(args.end(), {"-t_srs", "EPSG:4326"});
  } else {
    warnings.push_back(fmt::format("{}: no coordinate system declared; taken as WGS 84", entry.table));
  }
  if (clip != nullptr) {
    args.emplace_back("-spat");
    for (double v : clip->bbox) args.push_back(fmt::format("{:.9f}", v));
    if (entry.has_crs) args.insert(args.end(), {"-spat_srs", "EPSG:4326"});
    args.insert(args.end(), {"-clipdst", clip->path()});
  }
  if (update) args.emplace_back("-update");
  OST_TRY(std::vector<std::string> pick, layer_selection_args(entry.table));
  args.insert(args.end(), pick.begin(), pick.end());
  return args;
}

fs::path gpkg_partial_name(const fs::path& output) {
  return output.parent_path() / fmt::format("{}.{}.partial.gpkg", output.filename().string(), new_uuid_v4());
}

Result<VectorOutput> clip_layers_to_gpkg(const std::vector<ClipLayerEntry>& entries, const std::string& output,
                                         const std::optional<json::RawJson>& cutline, bool geos,
                                         const fs::path& staged, const PhaseSink& sink) {
  if (entries.empty()) return fail("No visible vector layer to clip");
  OST_CHECK(check_gpkg_output(output));
  std::optional<json::Json> shape;
  if (cutline) {
    shape = json::parse_bounded(cutline->text);
    if (!shape) return fail("The clip shape is not JSON or nests deeper than 127 levels");
    if (shape->is_null()) shape.reset();
  }
  if (shape) {
    if (!geos) return fail("This GDAL build has no GEOS; clipping vector layers needs it");
  }
  auto report = [&sink](const char* phase, std::uint8_t percent) {
    if (sink) sink(phase, percent);
  };
  report("inspect", 0);
  std::optional<ClipShape> clip;
  if (shape) {
    OST_TRY(ClipShape parsed, parse_clip_shape(*shape, kWorldClipLimit));
    clip.emplace(std::move(parsed));
  }

  PartialGpkg partial(staged);
  VectorOutput result;
  result.output = output;
  std::set<std::string> used;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ClipLayerEntry& entry = entries[i];
    report("layers", layer_percent(i, entries.size()));
    OST_TRY(DatasetPtr source, open_vector_dataset(entry.gpkg_path.string()));
    const std::string base = sanitize_table_name(entry.table);
    std::string name = base;
    for (int n = 2; used.contains(name); ++n) name = fmt::format("{}_{}", base, n);
    used.insert(name);
    OST_TRY(std::vector<std::string> args, clip_layer_options(entry, name, clip ? &*clip : nullptr, geos,
                                                              !result.layers.empty(), result.warnings));
    std::string message;
    {
      ErrorCapture capture;
      auto written = vector_translate(staged.string(), handle(source), args);
      if (!written) message = prefer_gdal_message(capture, written.error());
    }
    if (!message.empty()) {
      return fail(fmt::format("{} \u203a {}: {}", entry.session_name, entry.table, message));
    }
    result.layers.push_back({entry.session_name, name, written_feature_count(staged.string(), name)});
  }
  std::error_code ec;
  const auto size = fs::file_size(staged, ec);
  result.file_size = ec ? 0 : size;
  partial.complete();
  return result;
}

}  // namespace ostramere
