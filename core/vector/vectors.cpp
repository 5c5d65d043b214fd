/*
 * Gathers the GDAL-facing steps used by importers and sessions: turning a path into something GDAL
 * can open (a ZIP through /vsizip/ after its door check, a KMZ by extracting its KML document into
 * a new work folder), opening it read-only as vector data with CSV column hints, summarizing its
 * layers, and running vector translation. It also builds table names, and layer-selection
 * arguments that GDAL's argument parser reads correctly. Callers resolve first, keep the resolved
 * value alive while reading, and pass its path and driver list to the open and inspect functions.
 */
#include "core/vector/vectors.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <cpl_error.h>
#include <fmt/format.h>
#include <gdal_utils.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "core/base/fd.h"
#include "core/base/text.h"
#include "core/gdal/crs_input.h"
#include "core/gdal/gdal_util.h"
#include "core/sqlite/sqlite.h"
#include "core/zip/zip_safe.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// Copies the KMZ's document into the folder as "doc.kml": "doc.kml" in any
// ASCII case first, else the first entry ending in ".kml".
Result<fs::path> extract_kmz_document(std::string_view kmz, const fs::path& folder, std::uint64_t limit) {
  auto archive = ZipReader::open(fs::path(std::string(kmz)));
  if (!archive) return fail(std::move(archive.error().error));
  std::optional<std::size_t> exact, any_kml;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    const std::string& entry_name = archive->stored_name(i);
    // An entry named doc.kml in any ASCII case wins even over an earlier .kml entry; otherwise the
    // first .kml entry is used.
    if (!exact && ascii_iequals(entry_name, "doc.kml")) exact = i;
    if (!any_kml && lower_full(entry_name).ends_with(".kml")) any_kml = i;
  }
  auto chosen = exact ? exact : any_kml;
  if (!chosen) return fail("The KMZ holds no .kml file");

  fs::path target = folder / "doc.kml";
  // O_EXCL and O_NOFOLLOW make the open fail if doc.kml already exists or is a symlink; the new
  // file is readable only by its owner.
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return fail(CoreError::io_errno());
  // copy_entry answers false, not an error, when the entry outgrows the limit.
  OST_TRY(auto copied, archive->copy_entry(*chosen, out.get(), limit));
  if (!copied) return fail("The KMZ's document is larger than 1 GB");
  // Closing is checked because a write error may only show up at close.
  if (!out.close()) return fail(CoreError::io_errno());
  return target;
}

}  // namespace

std::optional<VectorFormat> vector_format(std::string_view name) {
  // KML and KMZ share one entry; names are compared exactly, so any other spelling or driver gives
  // none.
  if (name == "KML" || name == "KMZ") return VectorFormat{"KML", "kml", true};
  if (name == "CSV") return VectorFormat{"CSV", "csv", false};
  if (name == "GPKG") return VectorFormat{"GPKG", "gpkg", true};
  if (name == "GeoJSON") return VectorFormat{"GeoJSON", "geojson", false};
  if (name == "FlatGeobuf") return VectorFormat{"FlatGeobuf", "fgb", false};
  if (name == "ESRI Shapefile") return VectorFormat{"ESRI Shapefile", "shp", false};
  return std::nullopt;
}

std::vector<std::string> vector_open_options(std::string_view path) {
  std::string lower = lower_full(path);
  // The extension is checked after full lower-casing, so "DATA.CSV" also gets the options; every
  // other file gets none.
  if (!lower.ends_with(".csv") && !lower.ends_with(".tsv") && !lower.ends_with(".psv")) return {};
  return {fmt::format("X_POSSIBLE_NAMES={}", kXPossibleNames), fmt::format("Y_POSSIBLE_NAMES={}", kYPossibleNames),
          fmt::format("GEOM_POSSIBLE_NAMES={}", kGeomPossibleNames), "KEEP_GEOM_COLUMNS=NO", "AUTODETECT_TYPE=YES"};
}

// --- sources ----------------------------------------------------------------

Result<ResolvedVectorSource> resolve_vector_source(std::string_view path, std::uint64_t kmz_limit) {
  std::string lower = lower_full(path);
  ResolvedVectorSource out;
  // A path already under /vsizip/ is not wrapped again and falls through to the plain case.
  if (lower.ends_with(".zip") && !path.starts_with("/vsizip/")) {
    // GDAL's ZIP reader reads it; the ZIP door judges it first, as it judges
    // a KMZ below.
    OST_CHECK(pass_zip_door(fs::path(std::string(path))));
    // Example: "/data/a.zip" becomes "/vsizip//data/a.zip", with no driver list.
    out.path = fmt::format("/vsizip/{}", path);
    return out;
  }
  if (lower.ends_with(".kmz")) {
    // The folder is owned from the start, so every failure below removes it.
    OST_TRY(auto folder, WorkDir::create(std::nullopt, "kmz-"));
    OST_TRY(fs::path document, extract_kmz_document(path, folder->path(), kmz_limit));
    out.path = document.string();
    out.temp_dir = std::move(folder);
    // Only the KML driver may open the extracted document.
    out.drivers = {"KML"};
    return out;
  }
  // Every other path is used as given, with no driver restriction.
  out.path = std::string(path);
  return out;
}

Result<DatasetPtr> open_vector_dataset(const std::string& path, std::span<const std::string> drivers) {
  // Virtual paths are not on disk, so only real paths get the existence check; a real path holding
  // a NUL byte counts as not found.
  if (!path.starts_with("/vsi")) {
    std::error_code ec;
    bool known = path.find('\0') == std::string::npos && fs::exists(path, ec) && !ec;
    if (!known) return fail(fmt::format("File not found: {}", path));
  }
  auto failure = [&](std::string why) { return fail(fmt::format("GDAL cannot read {} as vector data: {}", path, why)); };
  auto options = to_gdal_string_list(vector_open_options(path));
  if (!options) return std::unexpected(options.error());
  std::vector<std::string> driver_names(drivers.begin(), drivers.end());
  auto allowed = to_gdal_string_list(driver_names);
  if (!allowed) return std::unexpected(allowed.error());
  // Only a /vsi path can still hold a NUL here, since real paths with one were refused above.
  if (path.find('\0') != std::string::npos) return failure("the path has a NUL byte");
  // Clears earlier GDAL errors so a failed open leaves only its own set.
  CPLErrorReset();
  DatasetPtr ds(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                           drivers.empty() ? nullptr : allowed->data(), options->data(), nullptr));
  if (!ds) return failure(gdal_open_refusal(fs::path(path).filename().string(), "vector data"));
  return ds;
}

Result<VectorSourceInfo> inspect_vector_source(const std::string& path, std::span<const std::string> drivers) {
  OST_TRY(DatasetPtr ds, open_vector_dataset(path, drivers));
  VectorSourceInfo info;
  GDALDriverH driver = GDALGetDatasetDriver(handle(ds));
  info.driver = driver ? utf8_lossy(GDALGetDriverShortName(driver)) : std::string();
  int count = GDALDatasetGetLayerCount(handle(ds));
  for (int i = 0; i < count; ++i) {
    OGRLayerH layer = GDALDatasetGetLayer(handle(ds), i);
    if (layer == nullptr) break;
    VectorLayerSummary s;
    s.name = utf8_lossy(OGR_L_GetName(layer));
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    s.geometry_type = "None";
    // Only the first geometry field is described; a layer with none keeps "None", which the
    // importer treats as an attribute table.
    if (OGR_FD_GetGeomFieldCount(defn) > 0) {
      OGRGeomFieldDefnH g = OGR_FD_GetGeomFieldDefn(defn, 0);
      if (const char* type = OGRGeometryTypeToName(OGR_GFld_GetType(g))) s.geometry_type = utf8_lossy(type);
      if (OGRSpatialReferenceH srs = OGR_GFld_GetSpatialRef(g)) {
        s.crs_name = srs_name(srs);
        s.crs_code = srs_epsg_code(srs);
      }
    }
    int fields = OGR_FD_GetFieldCount(defn);
    for (int f = 0; f < fields; ++f) {
      const char* name = OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, f));
      // Field names stop at the first null name.
      if (name == nullptr) break;
      s.fields.push_back(utf8_lossy(name));
    }
    // TRUE asks the driver to count even when that means reading every feature; OGR may still
    // answer -1.
    s.feature_count = OGR_L_GetFeatureCount(layer, TRUE);
    info.layers.push_back(std::move(s));
  }
  if (info.layers.empty()) return fail(fmt::format("{} has no vector layers", path));
  std::error_code ec;
  // Virtual paths and unreadable sizes report 0.
  info.file_size = path.starts_with("/vsi") ? 0 : fs::file_size(path, ec);
  if (ec) info.file_size = 0;
  info.path = path;
  return info;
}

// --- names ------------------------------------------------------------------

std::string sanitize_table_name(std::string_view name) {
  std::string out;
  bool pending_separator = false;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) {
      // Set only once something is kept and used only before the next kept character, so leading
      // and trailing separators vanish and each run of them gives one underscore.
      pending_separator = !out.empty();
      continue;
    }
    if (pending_separator) out += '_';
    pending_separator = false;
    out += ascii_lower(c);
  }
  // "" or "!!!" give "layer".
  if (out.empty()) return "layer";
  // Example: "2019 Roads--Main!" gives "2019_roads_main", then "l_2019_roads_main" because it
  // starts with a digit.
  if (out[0] >= '0' && out[0] <= '9') return "l_" + out;
  return out;
}

std::string file_stem_or_layer(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A path ending in a separator, or naming . or .., has no file part to use.
  if (file.empty() || file == "." || file == "..") return "layer";
  auto dot = file.rfind('.');
  // Example: "/data/roads.v2.shp" gives "roads.v2"; a leading dot is no extension, so ".hidden"
  // stays whole.
  std::string_view stem = dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot);
  return utf8_lossy(stem);
}

Result<std::vector<std::string>> layer_selection_args(std::string_view layer) {
  if (layer.find('\0') != std::string_view::npos) return fail(fmt::format("argument has a NUL byte: {}", layer));
  // A name not starting with "-" goes through as a positional layer argument; one starting with it
  // would be read as an option, so it is selected by SQL instead.
  if (!layer.starts_with("-")) return std::vector<std::string>{std::string(layer)};
  // OGR SQL ends a quoted name at a double quote and treats a backslash before
  // one as an escape; a name with either cannot be quoted reliably. A name
  // without them quotes the same in OGR SQL as in SQLite.
  if (layer.find_first_of("\"\\") != std::string_view::npos) {
    return fail(fmt::format(
        "The layer {} cannot be read by name: it begins with \"-\" and holds a quote or a backslash. "
        "Rename the layer and try again",
        layer));
  }
  // OGRSQL is forced so the query reads the same whatever the source's default dialect.
  return std::vector<std::string>{"-dialect", "OGRSQL", "-sql", "SELECT * FROM " + sqlite::quote_identifier(layer)};
}

std::expected<void, std::string> vector_translate(const std::string& destination, GDALDatasetH source,
                                                  std::span<const std::string> args) {
  auto list = to_gdal_string_list(args);
  if (!list) return std::unexpected(list.error().text());
  if (destination.find('\0') != std::string::npos) return std::unexpected("bad destination path");
  GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(list->data(), nullptr);
  // Null options means GDAL rejected the argument list.
  if (options == nullptr) return std::unexpected("invalid ogr2ogr options");
  int usage_error = FALSE;
  GDALDatasetH sources[] = {source};
  // A null destination dataset leaves the arguments to decide whether the file is created or
  // updated; exactly one source dataset is passed.
  GDALDatasetH out = GDALVectorTranslate(destination.c_str(), nullptr, 1, sources, options, &usage_error);
  // Freed before either outcome is reported, so every path past its creation releases it.
  GDALVectorTranslateOptionsFree(options);
  if (out != nullptr) {
    // Closing the result flushes and releases it; success carries no value.
    GDALClose(out);
    return {};
  }
  // A usage error is told apart from a run that produced no dataset.
  if (usage_error) return std::unexpected("ogr2ogr usage error");
  return std::unexpected("GDALVectorTranslate wrote nothing");
}

}  // namespace ostramere
