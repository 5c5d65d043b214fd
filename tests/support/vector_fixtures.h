// Vector files with chosen layers, written by GDAL's own drivers at test
// time: geometries given as WKT, attribute values as text that GDAL converts
// to each field's type.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <ogr_core.h>

namespace ostramere::testing {

struct VectorFeature {
  std::optional<std::string> wkt;  // none: no geometry
  // One per field of the layer; none leaves the field null.
  std::vector<std::optional<std::string>> values;
};

struct VectorLayerSpec {
  std::string name;
  OGRwkbGeometryType type = wkbPolygon;
  std::optional<int> epsg = 4326;  // none: no coordinate system
  std::vector<std::pair<std::string, OGRFieldType>> fields;
  std::vector<VectorFeature> features;
};

// Writes the layers with the driver ("GPKG", "ESRI Shapefile", "GeoJSON" …);
// throws std::runtime_error when GDAL refuses.
std::filesystem::path write_vector_file(const std::filesystem::path& path, const std::string& driver,
                                        const std::vector<VectorLayerSpec>& layers);

// A square ring of `size` at (x, y) as polygon WKT.
std::string square_wkt(double x, double y, double size);

}  // namespace ostramere::testing
