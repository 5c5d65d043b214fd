// Vector clipping into one GeoPackage: chosen tables of open vector sessions
// written as layers of a new GeoPackage in WGS 84, optionally cut to a clip
// shape, one ogr2ogr call per table with a fixed option list. The answer is
// the same record that combining vector files gives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/convert/clip_shape.h"
#include "core/convert/convert_request.h"
#include "core/json/json_read.h"
#include "core/vector/vector_import.h"

namespace ostramere {

// The answer of vector clipping and of combining vector files.
using VectorOutput = CombineResult;
using OutputLayer = CombinedLayer;

struct VectorClipSource {
  std::string id;
  std::vector<std::string> tables;
};

struct VectorClipOptions {
  std::vector<VectorClipSource> sources;
  std::string output;
  // GeoJSON of the clip shape; null is none.
  std::optional<json::RawJson> cutline;
};

// One table to write, settled before anything is written.
struct ClipLayerEntry {
  std::filesystem::path gpkg_path;  // the session's GeoPackage
  std::string session_name;
  std::string table;
  bool has_crs = false;
};

// "The output must be a .gpkg file" unless the lower-cased path is longer
// than four characters and ends in ".gpkg"; "Output folder does not exist".
Status check_gpkg_output(const std::string& output);

// The ogr2ogr arguments of one table: "-makevalid" only where GEOS is there
// to run it, "-t_srs EPSG:4326" only for a table with a coordinate system,
// the clip shape's box in nine decimals as "-spat" and its file as
// "-clipdst", "-update" after the first layer, the table picked through
// `layer_selection_args` last. A table without a coordinate system adds the
// warning "{table}: no coordinate system declared; taken as WGS 84".
Result<std::vector<std::string>> clip_layer_options(const ClipLayerEntry& entry, const std::string& name,
                                                    const ClipShape* clip, bool geos, bool update,
                                                    std::vector<std::string>& warnings);

// Writes the entries into `staged` (the output's name in a folder of the
// caller's; the caller moves it over the output when this succeeds) and
// writes nowhere else; answers with `output`
// as requested. Reports "inspect" 0 and "layers" i / n × 95 through `sink`;
// the caller reports "done". Fails with "No visible vector layer to clip",
// the output checks, "This GDAL build has no GEOS; clipping vector layers
// needs it", the clip shape's errors, the session file's open error or
// "{session} › {table}: {GDAL's message}". GDAL must be set up.
Result<VectorOutput> clip_layers_to_gpkg(const std::vector<ClipLayerEntry>& entries, const std::string& output,
                                         const std::optional<json::RawJson>& cutline, bool geos,
                                         const std::filesystem::path& staged, const PhaseSink& sink);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::VectorClipSource> {
  using R = ostramere::VectorClipSource;
  static constexpr std::string_view name = "VectorClipSource";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({req<&R::id>("id"), req<&R::tables>("tables")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::VectorClipOptions> {
  using R = ostramere::VectorClipOptions;
  static constexpr std::string_view name = "VectorClipOptions";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {req<&R::sources>("sources"), req<&R::output>("output"), opt<&R::cutline>("cutline")});
};
