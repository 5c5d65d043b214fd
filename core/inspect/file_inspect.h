// Describing any file or folder the user picked: name, folder, size, time,
// the GDAL driver that reads it, the sidecar files beside it, and as far as
// GDAL reads it a raster half (bands, coordinate system, extent, tiling,
// overviews, metadata) and a vector half (layers, fields, extents, spatial
// index). What one half cannot read becomes a warning; it fails only when
// neither half reads anything.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gdal.h>
#include <ogr_srs_api.h>

#include "core/base/error.h"
#include "core/json/typed_write.h"
#include "core/gdal/transform.h"
#include "core/raster/raster_inspect.h"

namespace ostramere {

struct InspectedBand {
  std::uint64_t index = 0;
  std::string data_type;
  std::string color_interpretation;
  std::optional<double> no_data;
  bool palette = false;
  std::uint64_t overview_count = 0;
};

struct InspectedRaster {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t band_count = 0;
  std::string data_type;
  std::vector<InspectedBand> bands;
  bool has_mask = false;
  std::string crs_name = "Unknown";
  std::optional<std::string> crs_code;
  std::optional<std::string> crs_units;
  std::string crs_wkt;
  std::optional<std::array<double, 2>> pixel_size;
  std::optional<BoundingBox> bounds_native;
  std::optional<BoundingBox> bounds_wgs84;
  std::optional<double> resolution_m;
  std::optional<unsigned> native_zoom;
  std::optional<std::string> compression;
  std::optional<std::string> interleave;
  std::array<std::uint64_t, 2> block_size{};
  bool tiled = false;
  std::vector<std::array<std::uint64_t, 2>> overviews;
  std::vector<std::pair<std::string, std::string>> metadata;
};

struct InspectedField {
  std::string name;
  std::string kind;
  std::optional<std::int32_t> width;
  std::optional<std::string> alias;
};

struct InspectedLayer {
  std::string name;
  std::string geometry_type = "None";
  std::int64_t feature_count = -1;
  std::optional<std::string> crs_name;
  std::optional<std::string> crs_code;
  std::optional<std::string> crs_units;
  std::optional<std::string> fid_column;
  std::optional<BoundingBox> bounds_native;
  std::optional<BoundingBox> bounds_wgs84;
  std::vector<InspectedField> fields;
  std::optional<bool> spatial_index;
};

struct InspectedVector {
  std::vector<InspectedLayer> layers;
};

enum class FileKind { Raster, Vector, Both };

struct FileInspection {
  std::string path;
  std::string name;
  std::string folder;
  std::uint64_t file_size = 0;
  std::optional<std::uint64_t> modified_ms;
  FileKind kind = FileKind::Raster;
  std::string driver;
  std::string driver_long;
  std::vector<std::string> sidecars;
  std::optional<InspectedRaster> raster;
  std::optional<InspectedVector> vector;
  std::vector<std::string> warnings;
};

// `shown` is the path as the user gave it (reported as `path`, `name` and
// `folder`, and in messages); `path` is the checked path every read uses.
// Fails with "File not found: {}", the errors of `resolve_vector_source` and
// "Not a file Ostramere can read: {}". Needs a successful GDAL set-up.
Result<FileInspection> inspect_file_path(const std::string& shown, const std::filesystem::path& path);

// The box's four corners carried to WGS 84 (traditional axis order); none
// when the transformation cannot be made or a corner is not finite.
std::optional<BoundingBox> corner_bounds_wgs84(OGRSpatialReferenceH srs, const BoundingBox& box);

// An item of the "IMAGE_STRUCTURE" domain.
std::optional<std::string> metadata_item(GDALDatasetH dataset, const char* name);
// The default domain's "key=value" items split at the first "="; items
// without one are left out.
std::vector<std::pair<std::string, std::string>> metadata_pairs(GDALDatasetH dataset);

// Whether `name`, a regular file in the same folder, is a sidecar of the
// file `file_name` with stem `stem`: it starts with "{stem}." or
// "{file_name}." (bytes, case matters) and is not the file itself.
bool sidecar_name(std::string_view name, std::string_view file_name, std::string_view stem);
// The sidecars beside `path`, in ascending byte order.
std::vector<std::string> list_sidecars(const std::filesystem::path& path);

// All files below the folder; links are counted by their own size and never
// followed; a folder that cannot be listed counts 0.
std::uint64_t folder_size(const std::filesystem::path& folder);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::InspectedBand> {
  using R = ostramere::InspectedBand;
  static constexpr std::string_view name = "InspectedBand";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::index>("index"),
      field<&R::data_type>("data_type"),
      field<&R::color_interpretation>("color_interpretation"),
      field<&R::no_data, ostramere::NoDataText>("no_data"),
      field<&R::palette>("palette"),
      field<&R::overview_count>("overview_count"),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::InspectedRaster> {
  using R = ostramere::InspectedRaster;
  static constexpr std::string_view name = "InspectedRaster";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::width>("width"),
      field<&R::height>("height"),
      field<&R::band_count>("band_count"),
      field<&R::data_type>("data_type"),
      field<&R::bands>("bands"),
      field<&R::has_mask>("has_mask"),
      field<&R::crs_name>("crs_name"),
      field<&R::crs_code>("crs_code"),
      field<&R::crs_units>("crs_units"),
      field<&R::crs_wkt>("crs_wkt"),
      field<&R::pixel_size>("pixel_size"),
      field<&R::bounds_native>("bounds_native"),
      field<&R::bounds_wgs84>("bounds_wgs84"),
      field<&R::resolution_m>("resolution_m"),
      field<&R::native_zoom>("native_zoom"),
      field<&R::compression>("compression"),
      field<&R::interleave>("interleave"),
      field<&R::block_size>("block_size"),
      field<&R::tiled>("tiled"),
      field<&R::overviews>("overviews"),
      field<&R::metadata>("metadata"),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::InspectedField> {
  using R = ostramere::InspectedField;
  static constexpr std::string_view name = "InspectedField";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {field<&R::name>("name"), field<&R::kind>("kind"), field<&R::width>("width"), field<&R::alias>("alias")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::InspectedLayer> {
  using R = ostramere::InspectedLayer;
  static constexpr std::string_view name = "InspectedLayer";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::name>("name"),
      field<&R::geometry_type>("geometry_type"),
      field<&R::feature_count>("feature_count"),
      field<&R::crs_name>("crs_name"),
      field<&R::crs_code>("crs_code"),
      field<&R::crs_units>("crs_units"),
      field<&R::fid_column>("fid_column"),
      field<&R::bounds_native>("bounds_native"),
      field<&R::bounds_wgs84>("bounds_wgs84"),
      field<&R::fields>("fields"),
      field<&R::spatial_index>("spatial_index"),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::InspectedVector> {
  using R = ostramere::InspectedVector;
  static constexpr std::string_view name = "InspectedVector";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({field<&R::layers>("layers")});
};

template <>
struct ostramere::json::EnumSpec<ostramere::FileKind> {
  using E = ostramere::FileKind;
  static constexpr std::array<std::pair<std::string_view, E>, 3> variants{
      {{"raster", E::Raster}, {"vector", E::Vector}, {"both", E::Both}}};
};

template <>
struct ostramere::json::RecordSpec<ostramere::FileInspection> {
  using R = ostramere::FileInspection;
  static constexpr std::string_view name = "FileInspection";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::path>("path"),
      field<&R::name>("name"),
      field<&R::folder>("folder"),
      field<&R::file_size>("file_size"),
      field<&R::modified_ms>("modified_ms"),
      field<&R::kind>("kind"),
      field<&R::driver>("driver"),
      field<&R::driver_long>("driver_long"),
      field<&R::sidecars>("sidecars"),
      field<&R::raster>("raster"),
      field<&R::vector>("vector"),
      field<&R::warnings>("warnings"),
  });
};
