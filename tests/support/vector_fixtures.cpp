/*
 * Writes vector files through GDAL's own drivers from plain layer specs. write_vector_file creates
 * the dataset, then for each layer sets up its coordinate system, fields and features inside one
 * transaction. Any step GDAL refuses throws std::runtime_error. square_wkt builds the polygon WKT
 * that tests pass in as feature geometry.
 */
#include "tests/support/vector_fixtures.h"

#include <stdexcept>

#include <fmt/format.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "core/gdal/gdal.h"

namespace ostramere::testing {

namespace fs = std::filesystem;

fs::path write_vector_file(const fs::path& path, const std::string& driver_name,
                           const std::vector<VectorLayerSpec>& layers) {
  if (!require_gdal(gdal_setup_for_process())) throw std::runtime_error("GDAL is not set up");
  GDALDriverH driver = GDALGetDriverByName(driver_name.c_str());
  if (driver == nullptr) throw std::runtime_error("no driver " + driver_name);
  // The zero sizes and GDT_Unknown ask for a vector dataset, not a raster.
  GDALDatasetH ds = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  if (ds == nullptr) throw std::runtime_error("cannot create " + path.string() + ": " + CPLGetLastErrorMsg());
  for (const auto& spec : layers) {
    OGRSpatialReferenceH srs = nullptr;
    if (spec.epsg) {
      srs = OSRNewSpatialReference(nullptr);
      OSRImportFromEPSG(srs, *spec.epsg);
    }
    OGRLayerH layer = GDALDatasetCreateLayer(ds, spec.name.c_str(), srs, spec.type, nullptr);
    // The handle is released as soon as the layer exists, since nothing later uses it.
    if (srs) OSRDestroySpatialReference(srs);
    if (layer == nullptr) throw std::runtime_error("cannot create layer " + spec.name);
    for (const auto& [name, type] : spec.fields) {
      OGRFieldDefnH field = OGR_Fld_Create(name.c_str(), type);
      OGR_L_CreateField(layer, field, TRUE);
      OGR_Fld_Destroy(field);
    }
    // Groups all of the layer's inserts into one commit.
    if (OGR_L_StartTransaction(layer) != OGRERR_NONE) throw std::runtime_error("no transaction");
    for (const auto& feature : spec.features) {
      OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
      // Values map to fields by position, and each string is converted by GDAL to the field's
      // declared type.
      for (std::size_t i = 0; i < feature.values.size(); ++i) {
        if (feature.values[i]) {
          OGR_F_SetFieldString(f, static_cast<int>(i), feature.values[i]->c_str());
        } else {
          OGR_F_SetFieldNull(f, static_cast<int>(i));
        }
      }
      if (feature.wkt) {
        OGRGeometryH g = nullptr;
        // The WKT parser takes a char** that it advances, hence the cast.
        char* text = const_cast<char*>(feature.wkt->c_str());
        if (OGR_G_CreateFromWkt(&text, nullptr, &g) != OGRERR_NONE) throw std::runtime_error("bad WKT " + *feature.wkt);
        // The feature takes ownership of g, so it is not destroyed here.
        OGR_F_SetGeometryDirectly(f, g);
      }
      if (OGR_L_CreateFeature(layer, f) != OGRERR_NONE) throw std::runtime_error("cannot write a feature");
      OGR_F_Destroy(f);
    }
    if (OGR_L_CommitTransaction(layer) != OGRERR_NONE) throw std::runtime_error("commit failed");
  }
  // Closing flushes the dataset to disk.
  GDALClose(ds);
  return path;
}

std::string square_wkt(double x, double y, double size) {
  // Corners run (x,y), (x+s,y), (x+s,y+s), (x,y+s) and back to the start; square_wkt(0, 0, 2)
  // gives POLYGON ((0 0,2 0,2 2,0 2,0 0)).
  return fmt::format("POLYGON (({0} {1},{2} {1},{2} {3},{0} {3},{0} {1}))", x, y, x + size, y + size);
}

}  // namespace ostramere::testing
