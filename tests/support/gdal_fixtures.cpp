/*
 * Builds small geospatial files for tests to read back. Each GDAL builder first calls ready(),
 * then gets a driver through driver() and holds the opened dataset in a Dataset, so the handle is
 * closed when the builder leaves its scope, also when refuse() throws with GDAL's last error text.
 * Shapefile, GeoPackage and File Geodatabase layers all get their schema from point_layer() and
 * their rows from add_point(). GeoJSON and CSV are written as plain text by write_text(), zip
 * archives go through libzip, and ScopedTmpdir changes the process-wide TMPDIR for as long as it
 * lives.
 */
#include "tests/support/gdal_fixtures.h"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <zip.h>

#include "core/gdal/gdal.h"
#include "tests/support/temp_dir.h"

namespace ostramere::testing {

namespace fs = std::filesystem;

namespace {

// Every GDAL builder calls this before touching a driver, so a test never needs to set GDAL up
// itself; the text and zip writers skip it.
void ready() {
  if (!require_gdal(gdal_setup_for_process())) throw std::runtime_error("GDAL is not set up");
}

// Appends GDAL's last error message, so the exception tells which GDAL call refused and why.
[[noreturn]] void refuse(const std::string& what) {
  throw std::runtime_error(what + ": " + CPLGetLastErrorMsg());
}

// Owns a dataset handle; GDAL finishes writing the file only when the handle is closed, which here
// happens when the enclosing builder returns.
struct Dataset {
  GDALDatasetH h = nullptr;
  ~Dataset() {
    if (h) GDALClose(h);
  }
};

// Holds a spatial reference built from an EPSG code and releases it on scope exit; the result of
// the EPSG import is not checked here.
struct Srs {
  OGRSpatialReferenceH h = OSRNewSpatialReference(nullptr);
  explicit Srs(int epsg) { OSRImportFromEPSG(h, epsg); }
  ~Srs() { OSRRelease(h); }
};

// Throws instead of returning null when this GDAL build has no driver registered under that name.
GDALDriverH driver(const char* name) {
  GDALDriverH d = GDALGetDriverByName(name);
  if (d == nullptr) throw std::runtime_error(std::string("no GDAL driver ") + name);
  return d;
}

// A missing "name" or "value" field (index below 0) is skipped, so the helper also works on layers
// without those fields.
void add_point(OGRLayerH layer, double lon, double lat, const char* name, int value) {
  OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
  int name_field = OGR_F_GetFieldIndex(f, "name");
  if (name_field >= 0) OGR_F_SetFieldString(f, name_field, name);
  int value_field = OGR_F_GetFieldIndex(f, "value");
  if (value_field >= 0) OGR_F_SetFieldInteger(f, value_field, value);
  OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
  OGR_G_SetPoint_2D(g, 0, lon, lat);
  // The feature takes ownership of g here, so g is never destroyed separately.
  OGR_F_SetGeometryDirectly(f, g);
  // The feature is destroyed on both the failure and success paths before leaving.
  if (OGR_L_CreateFeature(layer, f) != OGRERR_NONE) {
    OGR_F_Destroy(f);
    refuse("CreateFeature");
  }
  OGR_F_Destroy(f);
}

// Every point layer gets the same schema in WGS 84 (EPSG 4326): a 32-character text field "name"
// and an integer field "value".
OGRLayerH point_layer(GDALDatasetH ds, const std::string& name, char** options) {
  Srs wgs84(4326);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, name.c_str(), wgs84.h, wkbPoint, options);
  if (layer == nullptr) refuse("CreateLayer " + name);
  OGRFieldDefnH text = OGR_Fld_Create("name", OFTString);
  OGR_Fld_SetWidth(text, 32);
  OGR_L_CreateField(layer, text, TRUE);
  OGR_Fld_Destroy(text);
  OGRFieldDefnH number = OGR_Fld_Create("value", OFTInteger);
  OGR_L_CreateField(layer, number, TRUE);
  OGR_Fld_Destroy(number);
  return layer;
}

// Creates missing parent folders and writes the bytes unchanged in binary mode, with no newline
// translation.
std::filesystem::path write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

}  // namespace

fs::path write_geotiff(const fs::path& path, const GeoTiffSpec& spec) {
  ready();
  char** options = nullptr;
  // Tiled output uses 256 x 256 blocks; otherwise the file is striped, with rows_per_strip rows in
  // each strip given as the block height.
  if (spec.tiled) {
    options = CSLSetNameValue(options, "TILED", "YES");
    options = CSLSetNameValue(options, "BLOCKXSIZE", "256");
    options = CSLSetNameValue(options, "BLOCKYSIZE", "256");
  } else {
    options = CSLSetNameValue(options, "BLOCKYSIZE", std::to_string(spec.rows_per_strip).c_str());
  }
  if (spec.compress) options = CSLSetNameValue(options, "COMPRESS", spec.compress->c_str());
  // float_data wins over data_type; an unknown type name gives GDT_Unknown and throws before any
  // file is created.
  const GDALDataType type = spec.float_data ? GDT_Float32 : GDALGetDataTypeByName(spec.data_type.c_str());
  if (type == GDT_Unknown) refuse("GeoTIFF data type");
  Dataset ds{GDALCreate(driver("GTiff"), path.c_str(), spec.width, spec.height, spec.bands, type, options)};
  // The creation options are only needed by GDALCreate, so they are freed before any check that
  // could throw.
  CSLDestroy(options);
  if (ds.h == nullptr) refuse("GTiff create");
  if (spec.geotransform) {
    auto gt = *spec.geotransform;
    GDALSetGeoTransform(ds.h, gt.data());
  }
  if (spec.epsg) {
    Srs srs(*spec.epsg);
    GDALSetSpatialRef(ds.h, srs.h);
  }
  for (int b = 1; b <= spec.bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(ds.h, b);
    if (spec.no_data) GDALSetRasterNoDataValue(band, *spec.no_data);
    if (!spec.gradient) {
      // Without a gradient every pixel of every band holds 7.
      GDALFillRaster(band, 7, 0);
      continue;
    }
    std::vector<double> row(static_cast<std::size_t>(spec.width));
    for (int y = 0; y < spec.height; ++y) {
      // Integer division makes blocks of 4 columns by 3 rows share a value; for example x = 9, y =
      // 7, band 2 gives 2 + 2 + 140 = 144.
      for (int x = 0; x < spec.width; ++x) row[static_cast<std::size_t>(x)] = (x / 4 + y / 3 + 70 * b) % 256;
      // Rows are passed as Float64 and GDAL converts them to the band's data type while writing.
      if (GDALRasterIO(band, GF_Write, 0, y, spec.width, 1, row.data(), spec.width, 1, GDT_Float64, 0, 0) != CE_None) {
        refuse("GeoTIFF write");
      }
    }
  }
  // The colour table is set on band 1 only, whatever the band count.
  if (spec.palette) {
    GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
    const GDALColorEntry entries[] = {{0, 0, 0, 0}, {255, 0, 0, 255}, {0, 255, 0, 255}, {7, 8, 9, 128}};
    for (int i = 0; i < 4; ++i) GDALSetColorEntry(table, i, &entries[i]);
    GDALSetRasterColorTable(GDALGetRasterBand(ds.h, 1), table);
    GDALDestroyColorTable(table);
  }
  return path;
}

// Width, height and band count of 0 with GDT_Unknown create a vector-only dataset; the layer is
// named after the file stem.
fs::path write_shapefile(const fs::path& path, bool spatial_index) {
  ready();
  fs::create_directories(path.parent_path());
  Dataset ds{GDALCreate(driver("ESRI Shapefile"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr)};
  if (ds.h == nullptr) refuse("Shapefile create");
  // SPATIAL_INDEX=YES is what asks the driver for the .qix index.
  char** options = spatial_index ? CSLSetNameValue(nullptr, "SPATIAL_INDEX", "YES") : nullptr;
  OGRLayerH layer = point_layer(ds.h, path.stem().string(), options);
  CSLDestroy(options);
  add_point(layer, 4.9, 52.37, "a", 1);
  add_point(layer, 5.1, 52.09, "b", 2);
  add_point(layer, 4.47, 51.92, "c", 3);
  return path;
}

fs::path write_geojson(const fs::path& path) {
  // The properties carry only "name", so these features have no "value" field.
  return write_text(path, R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"a"},"geometry":{"type":"Point","coordinates":[4.9,52.37]}},
{"type":"Feature","properties":{"name":"b"},"geometry":{"type":"Point","coordinates":[5.1,52.09]}}]})");
}

// Written as plain text; the lon and lat columns are left for the reader to interpret as
// coordinates.
fs::path write_lonlat_csv(const fs::path& path) {
  return write_text(path, "id,name,lon,lat\n1,a,4.9,52.37\n2,b,5.1,52.09\n3,c,4.47,51.92\n");
}

fs::path write_gpkg(const fs::path& path, const std::vector<GpkgLayer>& layers, bool raster) {
  ready();
  fs::create_directories(path.parent_path());
  // The raster is created first through GDALCreateCopy from a 64 x 64 in-memory image, and `out`
  // closes at the end of this block, so the file exists on disk before it is reopened below for
  // the vector layers.
  if (raster) {
    Dataset mem{GDALCreate(driver("MEM"), "", 64, 64, 3, GDT_Byte, nullptr)};
    // The origin is lon 4, lat 53, with steps of 1/64 degree, so the 64 pixels cover 4 to 5 east
    // and 52 to 53 north.
    std::array<double, 6> gt{4.0, 1.0 / 64, 0, 53.0, 0, -1.0 / 64};
    GDALSetGeoTransform(mem.h, gt.data());
    Srs wgs84(4326);
    GDALSetSpatialRef(mem.h, wgs84.h);
    // The bands are filled with 40, 80 and 120.
    for (int b = 1; b <= 3; ++b) GDALFillRaster(GDALGetRasterBand(mem.h, b), 40.0 * b, 0);
    char** options = CSLSetNameValue(nullptr, "RASTER_TABLE", "tiles");
    Dataset out{GDALCreateCopy(driver("GPKG"), path.c_str(), mem.h, FALSE, options, nullptr, nullptr)};
    CSLDestroy(options);
    if (out.h == nullptr) refuse("GPKG raster");
  }
  // With a raster the file already exists and is opened for update as vector data; without one a
  // new GeoPackage is created.
  Dataset ds{raster ? GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr)
                    : GDALCreate(driver("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr)};
  if (ds.h == nullptr) refuse("GPKG open");
  for (const auto& l : layers) {
    char** options = CSLSetNameValue(nullptr, "SPATIAL_INDEX", l.spatial_index ? "YES" : "NO");
    options = CSLSetNameValue(options, "GEOMETRY_NAME", "geom");
    OGRLayerH layer = point_layer(ds.h, l.name, options);
    CSLDestroy(options);
    // Points step by 0.1 degree from (4.0, 52.0), so features = 2 gives (4.0, 52.0) and (4.1,
    // 52.1); each point's name is the layer name and its value is its index.
    for (int i = 0; i < l.features; ++i) add_point(layer, 4.0 + 0.1 * i, 52.0 + 0.1 * i, l.name.c_str(), i);
  }
  return path;
}

fs::path write_filegdb(const fs::path& folder) {
  ready();
  // The folder path itself becomes the geodatabase, which holds a single layer named "wells".
  Dataset ds{GDALCreate(driver("OpenFileGDB"), folder.c_str(), 0, 0, 0, GDT_Unknown, nullptr)};
  if (ds.h == nullptr) refuse("OpenFileGDB create");
  OGRLayerH layer = point_layer(ds.h, "wells", nullptr);
  add_point(layer, 4.9, 52.37, "a", 1);
  add_point(layer, 5.1, 52.09, "b", 2);
  return folder;
}

std::string kml_document(const std::string& placemark) {
  // The placemark text is placed between the name tags exactly as given, with no XML escaping.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document><Placemark><name>)" +
         placemark + R"(</name><Point><coordinates>4.9,52.37,0</coordinates></Point></Placemark></Document></kml>
)";
}

// ZIP_TRUNCATE replaces any archive already at the path, and entries are added in the order given.
fs::path write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::create_directories(path.parent_path());
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) throw std::runtime_error("zip_open " + path.string());
  for (const auto& [name, bytes] : entries) {
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    // When zip_file_add fails, the source still belongs to the caller, so it is freed here;
    // zip_discard then drops the whole archive without writing it.
    if (src == nullptr || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      if (src) zip_source_free(src);
      zip_discard(z);
      throw std::runtime_error("zip_file_add " + name);
    }
  }
  // The buffers stay alive until the archive is written here.
  if (zip_close(z) != 0) {
    zip_discard(z);
    throw std::runtime_error("zip_close " + path.string());
  }
  return path;
}

// Remembers whether TMPDIR was set at all, so the destructor can tell "restore" apart from
// "remove".
ScopedTmpdir::ScopedTmpdir(const fs::path& folder) {
  if (const char* old = std::getenv("TMPDIR")) old_ = old;
  ::setenv("TMPDIR", folder.c_str(), 1);
}

ScopedTmpdir::~ScopedTmpdir() {
  if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
  else ::unsetenv("TMPDIR");
}

// Lists only the top level of the folder, in the order the directory iterator gives; a folder that
// is missing or cannot be read yields an empty list instead of throwing.
std::vector<fs::path> entries_named(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
  }
  return out;
}

}  // namespace ostramere::testing
