// Copies every layer of one or more vector sources into one GeoPackage with
// GDAL's vector-translate utility: a table name of its own per layer, points
// made from longitude and latitude columns of attribute tables, duplicate
// field aliases worked around, and, when asked, every layer in WGS 84.
// Vector sessions build their cache GeoPackage with it; combining files into
// a GeoPackage the user names uses it too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/json/json_read.h"
#include "core/json/typed_write.h"

namespace ostramere {

struct CombineOptions {
  std::vector<std::string> inputs;  // copy order
  std::string output;               // must end in ".gpkg"
  bool to_wgs84 = false;
};

struct CombinedLayer {
  std::string source;  // the input path, unchanged
  std::string name;    // the table written
  std::int64_t feature_count = -1;
};

struct CombineResult {
  std::string output;
  std::uint64_t file_size = 0;
  std::vector<CombinedLayer> layers;
  std::vector<std::string> warnings;
};

// The first candidate of the comma-separated list (in list order) that
// equals a column ignoring ASCII case, spelled as the layer spells it.
std::optional<std::string> match_column_name(const std::vector<std::string>& columns, std::string_view candidates);

// Writes the GeoPackage at `staged` (the output's name in a folder of the
// caller's, moved over `options.output` by the caller when this succeeds)
// and nowhere else; fails with "{}: {}" (the input's stem and GDAL's
// message). The caller sets GDAL up.
Result<CombineResult> import_vector_source(const CombineOptions& options, const std::filesystem::path& staged);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::CombineOptions> {
  using R = ostramere::CombineOptions;
  static constexpr std::string_view name = "CombineOptions";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {req<&R::inputs>("inputs"), req<&R::output>("output"), req<&R::to_wgs84>("to_wgs84")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::CombinedLayer> {
  using R = ostramere::CombinedLayer;
  static constexpr std::string_view name = "CombinedLayer";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {field<&R::source>("source"), field<&R::name>("name"), field<&R::feature_count>("feature_count")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::CombineResult> {
  using R = ostramere::CombineResult;
  static constexpr std::string_view name = "CombineResult";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({field<&R::output>("output"),
                                                              field<&R::file_size>("file_size"),
                                                              field<&R::layers>("layers"),
                                                              field<&R::warnings>("warnings")});
};
