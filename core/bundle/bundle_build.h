// Bundle building: one build plan becomes one finished bundle (a zip whose
// last entry, manifest.json, lists every other entry with its SHA-256 and
// size), renamed into place only when whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/bundle/build_plan.h"
#include "core/bundle/manifest.h"
#include "core/convert/convert_request.h"
#include "core/gdal/gdal.h"
#include "core/bundle/manifest_write.h"
#include "core/json/typed_write.h"

namespace ostramere::bundle {

// What a build needs of an open vector layer set, copied while the set was
// held, so no lock is kept while GDAL works.
struct VectorLayerFacts {
  std::string name;                          // the table
  std::optional<std::string> geometry_type;  // as the GeoPackage declares it
  bool has_crs = false;
};
struct VectorLayersSnapshot {
  std::string id;
  std::string path;  // the file GDAL opens
  std::string name;  // for messages
  std::vector<VectorLayerFacts> layers;
};
// The snapshot of an open set, or "vector layers {} are not open".
using VectorLayersLookup = std::function<Result<VectorLayersSnapshot>(const std::string& session_id)>;

struct BuiltEntry {
  std::string entry;
  std::uint64_t size = 0;  // uncompressed
};

struct BundleBuildResult {
  std::string path;  // the plan's out_path as given
  std::uint64_t size = 0;
  std::vector<BuiltEntry> entries;  // archive order, manifest.json last
  Manifest manifest;
};

struct BundleBuildContext {
  GdalSetup gdal;  // only the steps that need GDAL test it
  VectorLayersLookup sessions;
  // Existing, empty and this build's alone; the caller removes it.
  std::filesystem::path work_dir;
  // Where the bundle goes: the checked form of the plan's out_path.
  std::filesystem::path output;
  // Where the archive is written (its folder holds nothing else of value);
  // the caller moves it over `output` when the build succeeded.
  std::filesystem::path staged;
  std::string app_version;  // handed to the tiling of raster basemaps
  PhaseSink progress;       // may be empty
};

// Runs the steps in order (survey layers and forms, which need no work, are
// checked first; then basemaps, datasets, groups, the archive) and writes
// only in the work folder and at `staged`. The last report is the archive's
// last entry; the caller reports "writing done" 100 once the bundle is in
// place.
Result<BundleBuildResult> build_bundle(const BuildPlan& plan, const BundleBuildContext& context);

// "writing {name}" at 90 + percent / 10.
void report_writing_progress(const PhaseSink& sink, std::string_view name, std::uint32_t percent);

// The vector-translate arguments of one dataset: GeoPackage, the output
// layer, multi geometries, FID column "id", geometry column "geom", valid
// geometries, WGS 84 when the layer declares a system, the clip box (nine
// decimals) and cutline when there is one, then the source table.
struct DatasetClip {
  std::array<double, 4> bbox;  // minimum x, minimum y, maximum x, maximum y in WGS 84
  std::string cutline_path;
};
std::vector<std::string> dataset_translate_args(const std::string& output_layer, const std::string& table,
                                                bool has_crs, const std::optional<DatasetClip>& clip);

}  // namespace ostramere::bundle

template <>
struct ostramere::json::RecordSpec<ostramere::bundle::BuiltEntry> {
  using R = ostramere::bundle::BuiltEntry;
  static constexpr std::string_view name = "BuiltEntry";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({field<&R::entry>("entry"), field<&R::size>("size")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::bundle::BundleBuildResult> {
  using R = ostramere::bundle::BundleBuildResult;
  static constexpr std::string_view name = "BundleBuildResult";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::path>("path"),
      field<&R::size>("size"),
      field<&R::entries>("entries"),
      field<&R::manifest, ostramere::bundle::ManifestInReply>("manifest"),
  });
};
