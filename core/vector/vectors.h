// The common ground of every job that reads a vector file with GDAL or
// writes one with GDAL's vector-translate utility: the output formats, the
// path GDAL is to open for a user's file (zip archives, KMZ documents), the
// read-only opening with the options CSV files need, the layer listing,
// table names, and the translate call itself. Callers set GDAL up first.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gdal.h>

#include "core/base/error.h"
#include "core/base/work_dir.h"
#include "core/gdal/gdal_handles.h"
#include "core/json/typed_write.h"

namespace ostramere {

struct VectorFormat {
  std::string driver;     // handed to "-f"
  std::string extension;  // without the dot
  bool multi_layer = false;
};

// "KML", "KMZ", "CSV", "GPKG", "GeoJSON", "FlatGeobuf", "ESRI Shapefile",
// matched exactly; none for any other name.
std::optional<VectorFormat> vector_format(std::string_view name);

// Column names the CSV reader tries for x, y and a geometry text; the import
// searches the x and y lists too when a layer has no geometry.
inline constexpr std::string_view kXPossibleNames = "x,lon,long,lng,longitude,easting,x_coord,xcoord,point_x,bujur";
inline constexpr std::string_view kYPossibleNames = "y,lat,latitude,northing,y_coord,ycoord,point_y,lintang";
inline constexpr std::string_view kGeomPossibleNames = "wkt,geom,geometry,the_geom,wkt_geom,shape";

// The open options of a source whose lower-cased path ends in ".csv", ".tsv"
// or ".psv"; empty for any other path.
std::vector<std::string> vector_open_options(std::string_view path);

// What GDAL is to open for a user's path. Keep it alive while `path` is used.
struct ResolvedVectorSource {
  std::string path;
  std::unique_ptr<WorkDir> temp_dir;  // the folder a KMZ document was extracted into
  // The drivers GDAL may read `path` with; empty: any. An extracted KMZ
  // document is read as KML and nothing else.
  std::vector<std::string> drivers;
};

// ".zip" becomes "/vsizip/{}"; a KMZ's document (root doc.kml in any case,
// else the first ".kml" entry) is copied to "doc.kml" in a new work folder
// "kmz-XXXXXX" (`WorkDir` in its default base, so a start sweeps away what
// a killed run unpacked); any other path comes back unchanged. Both kinds
// of archive pass the ZIP door first (`pass_zip_door`). Fails with the
// door's refusal, "The KMZ holds no .kml file", "The KMZ's document is
// larger than 1 GB", archive and I/O errors; the folder is gone after a
// failure.
// The limit of a KMZ document, in bytes (exactly this much is accepted).
inline constexpr std::uint64_t kKmzDocumentLimit = 1073741824;
Result<ResolvedVectorSource> resolve_vector_source(std::string_view path,
                                                   std::uint64_t kmz_limit = kKmzDocumentLimit);

struct VectorLayerSummary {
  std::string name;
  std::string geometry_type;  // "None" without a geometry field
  std::int64_t feature_count = -1;
  std::optional<std::string> crs_name;
  std::optional<std::string> crs_code;
  std::vector<std::string> fields;
};

struct VectorSourceInfo {
  std::string path;
  std::uint64_t file_size = 0;
  std::string driver;
  std::vector<VectorLayerSummary> layers;
};


// Read-only, vector mode, verbose errors, with the CSV options when they
// apply, limited to `drivers` when that is not empty. A path outside GDAL's
// virtual file systems must exist ("File not found: {}", GDAL not asked);
// "GDAL cannot read {} as vector data: {}" when GDAL refuses it.
Result<DatasetPtr> open_vector_dataset(const std::string& path, std::span<const std::string> drivers = {});

// The source's layers; the path is opened as given (resolve it first for zip
// and KMZ files). Fails with the open's error or "{} has no vector layers".
Result<VectorSourceInfo> inspect_vector_source(const std::string& path, std::span<const std::string> drivers = {});

// Lower-case ASCII letters and digits; every other run of characters one
// "_"; "layer" when nothing is left; "l_" before a leading digit.
std::string sanitize_table_name(std::string_view name);

// The path's file name without its last extension (either slash separates
// folders); "layer" without a file name.
std::string file_stem_or_layer(std::string_view path);

// The vector-translate arguments that pick one source layer. A name that
// GDAL's utility could read as an option (it begins with "-") is selected
// through an OGR SQL query on the quoted name instead; such a name holding a
// double quote or a backslash is refused with a message.
Result<std::vector<std::string>> layer_selection_args(std::string_view layer);

// GDAL's vector-translate utility with a ready argument list (as on ogr2ogr's
// command line, without program, destination and source). The destination
// dataset is closed before the call returns. Errors: "argument has a NUL
// byte: {}", "bad destination path", "invalid ogr2ogr options", "ogr2ogr
// usage error", "GDALVectorTranslate wrote nothing".
std::expected<void, std::string> vector_translate(const std::string& destination, GDALDatasetH source,
                                                  std::span<const std::string> args);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::VectorLayerSummary> {
  using R = ostramere::VectorLayerSummary;
  static constexpr std::string_view name = "VectorLayerSummary";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::name>("name"),
      field<&R::geometry_type>("geometry_type"),
      field<&R::feature_count>("feature_count"),
      field<&R::crs_name>("crs_name"),
      field<&R::crs_code>("crs_code"),
      field<&R::fields>("fields"),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::VectorSourceInfo> {
  using R = ostramere::VectorSourceInfo;
  static constexpr std::string_view name = "VectorSourceInfo";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {field<&R::path>("path"), field<&R::file_size>("file_size"), field<&R::driver>("driver"),
       field<&R::layers>("layers")});
};
