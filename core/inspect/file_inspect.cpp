/*
 * Describes one path by asking GDAL for it twice, once as a raster and once as vector layers. Each
 * half appends its failures to a shared warnings list. inspect_file_path then decides which
 * warnings to keep and fails only when both halves come back empty. It opens the file a third time
 * just to name the driver. Plain filesystem facts come last: the stat size or a recursive folder
 * total, the modification time in milliseconds, and the sidecar files listed from the parent
 * folder.
 */
#include "core/inspect/file_inspect.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <fmt/format.h>
#include <ogr_api.h>

#include "core/gdal/crs_input.h"
#include "core/gdal/gdal_handles.h"
#include "core/gdal/gdal_util.h"
#include "core/raster/raster_inspect.h"
#include "core/sqlite/sqlite.h"
#include "core/vector/vectors.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// Builds the driver list for GDALOpenEx. Callers pass its data() only when source.drivers is
// non-empty and pass nullptr otherwise, so GDAL tries every driver.
GdalStringList driver_list(std::span<const std::string> drivers) {
  // Driver names come from our own code and hold no NUL byte.
  return std::move(*to_gdal_string_list(drivers));
}

// --- raster half ---------------------------------------------------------------

std::optional<InspectedRaster> raster_half(const ResolvedVectorSource& source, std::vector<std::string>& warnings) {
  auto allowed = driver_list(source.drivers);
  // Clears GDAL's last error so the message read after a failed open comes from this open and not
  // from an earlier call.
  CPLErrorReset();
  DatasetPtr ds(GDALOpenEx(source.path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                           source.drivers.empty() ? nullptr : allowed.data(), nullptr, nullptr));
  if (!ds) {
    // The "raster: " prefix is what inspect_file_path tests for when it drops this warning for a
    // file whose vector half reads.
    warnings.push_back("raster: " + gdal_null_pointer_error("GDALOpenEx"));
    return std::nullopt;
  }
  int count = GDALGetRasterCount(handle(ds));
  // A dataset that opens with no bands gives no raster half and adds no warning.
  if (count <= 0) return std::nullopt;
  InspectedRaster r;
  int width = GDALGetRasterXSize(handle(ds));
  int height = GDALGetRasterYSize(handle(ds));
  // GDAL reports sizes as int, so a negative size is clamped to 0 before the unsigned cast.
  r.width = static_cast<std::uint64_t>(std::max(width, 0));
  r.height = static_cast<std::uint64_t>(std::max(height, 0));
  r.band_count = static_cast<std::uint64_t>(count);
  // A band GDAL does not hand out leaves the raster half empty, with GDAL's
  // text as the warning.
  auto bands = read_raster_bands(handle(ds), count);
  if (!bands) {
    warnings.push_back(bands.error().text());
    return std::nullopt;
  }
  for (auto& facts : *bands) {
    RasterBandInfo& b = facts.band;
    r.bands.push_back({b.index, std::move(b.data_type), std::move(b.color_interpretation), b.no_data, b.palette,
                       facts.overview_count});
  }
  GDALRasterBandH first = GDALGetRasterBand(handle(ds), 1);
  // True only when the mask is per-dataset and not an alpha band. For example, flags
  // GMF_PER_DATASET | GMF_ALPHA give false.
  r.has_mask = (GDALGetMaskFlags(first) & (GMF_PER_DATASET | GMF_ALPHA)) == GMF_PER_DATASET;
  int block_w = 0, block_h = 0;
  GDALGetBlockSize(first, &block_w, &block_h);
  r.block_size = {static_cast<std::uint64_t>(std::max(block_w, 0)), static_cast<std::uint64_t>(std::max(block_h, 0))};
  // Strips one row high and a single block covering the whole height both count as untiled. For
  // example, 256-row blocks in a 1000-row image give tiled, and block_h equal to height gives
  // untiled.
  r.tiled = block_h >= 2 && block_h < height;
  // Overview sizes come from the first band only. A null overview is skipped, so the list can be
  // shorter than the reported count.
  for (int o = 0; o < GDALGetOverviewCount(first); ++o) {
    GDALRasterBandH ov = GDALGetOverview(first, o);
    if (ov == nullptr) continue;
    r.overviews.push_back({static_cast<std::uint64_t>(std::max(GDALGetRasterBandXSize(ov), 0)),
                           static_cast<std::uint64_t>(std::max(GDALGetRasterBandYSize(ov), 0))});
  }

  std::array<double, 6> gt{};
  bool has_gt = GDALGetGeoTransform(handle(ds), gt.data()) == CE_None;
  if (has_gt) {
    // All four corners: on a rotated raster two opposite ones span less.
    BoundingBox box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    // Each corner goes through the affine geotransform, and the box starts at ±infinity so the
    // first corner sets every side. For example, gt {100,10,0,500,0,-10} on a 3×2 raster gives x
    // 100..130 and y 480..500, so the box is {100,480,130,500}.
    for (auto [col, row] : {std::pair{0, 0}, std::pair{width, 0}, std::pair{0, height}, std::pair{width, height}}) {
      double x = gt[0] + col * gt[1] + row * gt[2];
      double y = gt[3] + col * gt[4] + row * gt[5];
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    }
    r.bounds_native = box;
    // The y step is made positive because north-up rasters store a negative gt[5].
    r.pixel_size = std::array<double, 2>{gt[1], std::abs(gt[5])};
  }
  OGRSpatialReferenceH srs = GDALGetSpatialRef(handle(ds));
  if (srs != nullptr) {
    char* wkt = nullptr;
    // The WKT is freed whether or not the export succeeded. If it failed, crs_wkt stays empty and
    // crs_name is derived from that empty text.
    if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt != nullptr) r.crs_wkt = utf8_lossy(wkt);
    CPLFree(wkt);
    r.crs_name = wkt_name(r.crs_wkt);
    r.crs_code = srs_epsg_code(srs);
    r.crs_units = srs_units(srs);
  }
  // WGS 84 bounds need both a geotransform and a CRS. Ground resolution and native zoom are
  // computed only once those bounds exist.
  if (has_gt && srs != nullptr) r.bounds_wgs84 = raster_bounds_wgs84(handle(ds), gt, width, height);
  if (r.bounds_wgs84) {
    if (auto g = raster_ground_resolution(handle(ds), gt, width, height, r.bounds_wgs84, 24)) {
      r.resolution_m = g->resolution_m;
      r.native_zoom = g->zoom;
    }
  }
  r.compression = metadata_item(handle(ds), "COMPRESSION");
  r.interleave = metadata_item(handle(ds), "INTERLEAVE");
  r.metadata = metadata_pairs(handle(ds));
  // The raster's single data type is the first band's.
  r.data_type = r.bands.front().data_type;
  return r;
}

// --- vector half ---------------------------------------------------------------

// Whether the GeoPackage holds the R*Tree of each (table, geometry column);
// none when the file cannot be opened. The name is matched exactly: a
// pattern would let "rtree_a_b_geom" of a layer "a_b" count for a layer "a".
std::optional<std::vector<bool>> gpkg_rtrees(const std::string& path,
                                            const std::vector<std::pair<std::string, std::string>>& layers) {
  auto db = sqlite::open_untrusted(path);
  if (!db) return std::nullopt;
  // One statement is prepared and reused for every layer, reset after each step. If preparing
  // fails, every layer reports false.
  auto stmt = db->prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
  std::vector<bool> out;
  for (const auto& [table, column] : layers) {
    bool found = false;
    // A layer with no geometry column reports false without a query. The output keeps the input
    // order, so index i matches layer i.
    if (!column.empty() && stmt && stmt->bind_text(1, fmt::format("rtree_{}_{}", table, column))) {
      auto row = stmt->step();
      found = row && *row && stmt->column_int64(0) > 0;
      stmt->reset();
    }
    out.push_back(found);
  }
  return out;
}

// Swaps the source's extension for qix or sbn in both cases, so "roads.shp" checks "roads.qix",
// "roads.sbn", "roads.QIX" and "roads.SBN". Any regular file found there counts.
bool shapefile_has_index(const std::string& source) {
  for (const char* ext : {"qix", "sbn", "QIX", "SBN"}) {
    fs::path candidate(source);
    candidate.replace_extension(ext);
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return true;
  }
  return false;
}

std::optional<std::vector<InspectedLayer>> vector_half(const ResolvedVectorSource& source, bool raster_read,
                                                      std::vector<std::string>& warnings) {
  CPLErrorReset();
  auto opened = open_vector_dataset(source.path, source.drivers);
  if (!opened) {
    // When the raster half already read, a failed vector open is expected and adds no warning.
    if (!raster_read) warnings.push_back("vector: " + opened.error().text());
    return std::nullopt;
  }
  GDALDatasetH ds = handle(*opened);
  std::vector<InspectedLayer> layers;
  std::vector<std::pair<std::string, std::string>> geometry_columns;
  int count = GDALDatasetGetLayerCount(ds);
  for (int i = 0; i < count; ++i) {
    OGRLayerH layer = GDALDatasetGetLayer(ds, i);
    if (layer == nullptr) break;
    InspectedLayer l;
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    OGRSpatialReferenceH srs = nullptr;
    // Only the first geometry field sets the geometry type and coordinate system. Layers without
    // one keep "None" and no CRS.
    if (OGR_FD_GetGeomFieldCount(defn) > 0) {
      OGRGeomFieldDefnH g = OGR_FD_GetGeomFieldDefn(defn, 0);
      if (const char* type = OGRGeometryTypeToName(OGR_GFld_GetType(g))) l.geometry_type = utf8_lossy(type);
      srs = OGR_GFld_GetSpatialRef(g);
      if (srs != nullptr) {
        l.crs_name = srs_name(srs);
        l.crs_code = srs_epsg_code(srs);
        l.crs_units = srs_units(srs);
      }
    }
    const char* fid = OGR_L_GetFIDColumn(layer);
    if (fid != nullptr && *fid != '\0') l.fid_column = utf8_lossy(fid);
    OGREnvelope env;
    // The extent is forced to be computed. An envelope with a minimum above its maximum is not
    // kept, so the layer then has no bounds.
    if (OGR_L_GetExtent(layer, &env, TRUE) == OGRERR_NONE && env.MinX <= env.MaxX && env.MinY <= env.MaxY) {
      l.bounds_native = BoundingBox{env.MinX, env.MinY, env.MaxX, env.MaxY};
      if (srs != nullptr) l.bounds_wgs84 = corner_bounds_wgs84(srs, *l.bounds_native);
    }
    int fields = OGR_FD_GetFieldCount(defn);
    for (int f = 0; f < fields; ++f) {
      OGRFieldDefnH fd = OGR_FD_GetFieldDefn(defn, f);
      InspectedField field;
      field.name = utf8_lossy(OGR_Fld_GetNameRef(fd) ? OGR_Fld_GetNameRef(fd) : "");
      field.kind = utf8_lossy(OGR_GetFieldTypeName(OGR_Fld_GetType(fd)));
      if (int width = OGR_Fld_GetWidth(fd); width > 0) field.width = width;
      const char* alias = OGR_Fld_GetAlternativeNameRef(fd);
      if (alias != nullptr && *alias != '\0') field.alias = utf8_lossy(alias);
      l.fields.push_back(std::move(field));
    }
    l.name = utf8_lossy(OGR_L_GetName(layer));
    l.feature_count = OGR_L_GetFeatureCount(layer, TRUE);
    const char* geometry_column = OGR_L_GetGeometryColumn(layer);
    // Raw names, not passed through utf8_lossy, keep the bytes that the R*Tree table name is built
    // from. The list stays parallel to layers for gpkg_rtrees.
    geometry_columns.emplace_back(OGR_L_GetName(layer), geometry_column ? geometry_column : "");
    layers.push_back(std::move(l));
  }
  // A dataset with no layers gives no vector half and adds no warning.
  if (layers.empty()) return std::nullopt;

  GDALDriverH driver = GDALGetDatasetDriver(ds);
  std::string driver_name = driver ? GDALGetDriverShortName(driver) : "";
  // spatial_index is set only for shapefiles and GeoPackages and stays unset for every other
  // driver.
  if (driver_name == "ESRI Shapefile") {
    bool indexed = shapefile_has_index(source.path);
    for (auto& l : layers) l.spatial_index = indexed;
  } else if (driver_name == "GPKG") {
    if (auto found = gpkg_rtrees(source.path, geometry_columns)) {
      for (std::size_t i = 0; i < layers.size(); ++i) layers[i].spatial_index = (*found)[i];
    }
  }
  return layers;
}

std::optional<std::uint64_t> modified_ms(const fs::path& path) {
  struct stat st {};
  // The modification time is seconds × 1000 plus nanoseconds / 1000000. For example, tv_sec 1 and
  // tv_nsec 500000000 give 1500. A time before the epoch gives none.
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

}  // namespace

// --- helpers -------------------------------------------------------------------

std::optional<BoundingBox> corner_bounds_wgs84(OGRSpatialReferenceH srs, const BoundingBox& box) {
  // The clone lets the axis order be set without touching the caller's reference. Traditional
  // order keeps x as longitude and y as latitude.
  SrsPtr source(OSRClone(srs));
  SrsPtr wgs84(OSRNewSpatialReference(nullptr));
  if (!source || !wgs84 || OSRImportFromEPSG(handle(wgs84), 4326) != OGRERR_NONE) return std::nullopt;
  OSRSetAxisMappingStrategy(handle(source), OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(handle(wgs84), OAMS_TRADITIONAL_GIS_ORDER);
  TransformPtr transform(OCTNewCoordinateTransformation(handle(source), handle(wgs84)));
  if (!transform) return std::nullopt;
  // The densified edge: a box's extremes in WGS 84 may lie between corners.
  return transform_bounds(handle(transform), box);
}

std::optional<std::string> metadata_item(GDALDatasetH dataset, const char* name) {
  const char* value = GDALGetMetadataItem(dataset, name, "IMAGE_STRUCTURE");
  if (value == nullptr) return std::nullopt;
  return utf8_lossy(value);
}

std::vector<std::pair<std::string, std::string>> metadata_pairs(GDALDatasetH dataset) {
  std::vector<std::pair<std::string, std::string>> out;
  char** items = GDALGetMetadata(dataset, nullptr);
  for (int i = 0; items != nullptr && items[i] != nullptr; ++i) {
    std::string_view item(items[i]);
    auto eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    out.emplace_back(utf8_lossy(item.substr(0, eq)), utf8_lossy(item.substr(eq + 1)));
  }
  return out;
}

// With file "roads.shp" and stem "roads": "roads.dbf" and "roads.shp.xml" match, "roads.shp"
// itself does not, and "roadsx.dbf" does not because no dot follows the stem.
bool sidecar_name(std::string_view name, std::string_view file_name, std::string_view stem) {
  if (name == file_name) return false;
  auto starts_with_dot = [&](std::string_view head) {
    return name.size() > head.size() && name.starts_with(head) && name[head.size()] == '.';
  };
  return starts_with_dot(stem) || starts_with_dot(file_name);
}

std::vector<std::string> list_sidecars(const fs::path& path) {
  std::vector<std::string> out;
  // A bare file name has no parent path here, so it lists nothing rather than reading the current
  // folder.
  if (!path.has_parent_path() || !path.has_filename() || !path.has_stem()) return out;
  const std::string file_name = path.filename().string();
  const std::string stem = path.stem().string();
  std::error_code ec;
  fs::directory_iterator it(path.parent_path(), ec);
  if (ec) return out;
  // An error while advancing stops the listing and keeps the names found so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (!sidecar_name(name, file_name, stem) || !fs::is_regular_file(it->path(), type_ec)) continue;
    out.push_back(utf8_lossy(name));
  }
  std::stable_sort(out.begin(), out.end());
  return out;
}

// Uses lstat, so a link to a folder is counted by its own size and not recursed. Entries that fail
// lstat and entries with non-positive sizes add nothing.
std::uint64_t folder_size(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      total += folder_size(it->path());
    } else if (st.st_size > 0) {
      total += static_cast<std::uint64_t>(st.st_size);
    }
  }
  return total;
}

// --- JSON ------------------------------------------------------------------------

// --- the inspection ------------------------------------------------------------

Result<FileInspection> inspect_file_path(const std::string& shown, const fs::path& path) {
  struct stat st {};
  // A path holding a NUL byte cannot reach stat intact, so it is reported as not found, just as a
  // failed stat is.
  if (path.native().find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) {
    return fail(fmt::format("File not found: {}", shown));
  }
  ErrorCapture capture;
  // Keeps an extracted KMZ document until the inspection ends.
  OST_TRY(ResolvedVectorSource source, resolve_vector_source(path.string()));

  FileInspection out;
  out.raster = raster_half(source, out.warnings);
  // This is computed before vector_half runs, so the front warning can only be the raster open's.
  // Band read failures carry no "raster: " prefix and are never dropped.
  const bool raster_refused = !out.raster && !out.warnings.empty() && out.warnings.front().starts_with("raster: ");
  if (auto layers = vector_half(source, out.raster.has_value(), out.warnings)) {
    out.vector = InspectedVector{std::move(*layers)};
  }
  // A file that is only vector data is not worth a warning about rasters,
  // just as a raster's failed vector open is dropped: the refusal only
  // matters when neither half reads anything.
  if (raster_refused && out.vector) out.warnings.erase(out.warnings.begin());
  if (!out.raster && !out.vector) {
    // The fallback covers a raster with no bands whose vector half found no layers, a case where
    // neither half left a warning.
    std::string last = out.warnings.empty() ? std::string("GDAL reads neither raster bands nor vector layers from it")
                                            : out.warnings.back();
    return fail(fmt::format("Not a file Ostramere can read: {}", last));
  }
  out.kind = out.raster && out.vector ? FileKind::Both : out.raster ? FileKind::Raster : FileKind::Vector;

  {
    auto allowed = driver_list(source.drivers);
    // This third open only names the driver. It uses the raster flag when a raster half exists and
    // the vector flag otherwise, and closes at the end of the block. If it fails, driver and
    // driver_long stay empty.
    unsigned flags = (out.raster ? GDAL_OF_RASTER : GDAL_OF_VECTOR) | GDAL_OF_READONLY;
    DatasetPtr again(GDALOpenEx(source.path.c_str(), flags, source.drivers.empty() ? nullptr : allowed.data(),
                                nullptr, nullptr));
    if (GDALDriverH driver = again ? GDALGetDatasetDriver(handle(again)) : nullptr) {
      out.driver = utf8_lossy(GDALGetDriverShortName(driver));
      const char* long_name = GDALGetMetadataItem(driver, GDAL_DMD_LONGNAME, nullptr);
      out.driver_long = long_name ? utf8_lossy(long_name) : std::string();
    }
  }

  out.path = shown;
  fs::path shown_path(shown);
  out.name = shown_path.filename().string();
  out.folder = shown_path.parent_path().string();
  // A folder dataset is sized by walking its contents. A negative st_size is clamped to 0.
  out.file_size = S_ISDIR(st.st_mode) ? folder_size(path) : static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
  out.modified_ms = modified_ms(path);
  out.sidecars = list_sidecars(path);
  return out;
}

}  // namespace ostramere
