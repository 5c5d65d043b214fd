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
#include "core/json/json_write.h"
#include "core/gdal/transform.h"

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

struct FileInspection {
  std::string path;
  std::string name;
  std::string folder;
  std::uint64_t file_size = 0;
  std::optional<std::uint64_t> modified_ms;
  std::string kind;  // "raster", "vector" or "both"
  std::string driver;
  std::string driver_long;
  std::vector<std::string> sidecars;
  std::optional<InspectedRaster> raster;
  std::optional<std::vector<InspectedLayer>> vector;
  std::vector<std::string> warnings;
};

json::Json inspected_raster_json(const InspectedRaster& raster);
json::Json inspected_layer_json(const InspectedLayer& layer);
json::Json file_inspection_json(const FileInspection& inspection);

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
