/*
 * Turns each layer of each input into one table of a GeoPackage by running GDAL's vector
 * translation once per layer, each run after the first adding to the same file. For every layer,
 * import_layers resolves and inspects the input, picks a table name not yet used in this run, and
 * may swap the source for an in-memory VRT that builds points from coordinate columns. It then
 * chooses the coordinate-system arguments and either a plain layer selection or a SELECT * used
 * when two fields share an alias, collecting warnings as it goes. The first layer that fails ends
 * the whole import.
 */
#include "core/vector/vector_import.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include <cpl_vsi.h>
#include <fmt/format.h>
#include <ogr_api.h>

#include "core/base/uuid.h"
#include "core/gdal/gdal_util.h"
#include "core/sqlite/sqlite.h"
#include "core/vector/vectors.h"
#include "core/base/text.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// Escapes &, < and the double quote for the element text and double-quoted attributes that
// points_vrt writes; every other byte passes through unchanged.
std::string xml_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// An in-memory file holding a copy of the bytes; removed with the value.
Result<VsimemFile> vsimem_file(const std::string& name, std::string_view bytes) {
  // One extra byte holds a terminating zero after the copied bytes; the size handed to GDAL below
  // still excludes it.
  auto* copy = static_cast<GByte*>(VSIMalloc(bytes.size() + 1));
  if (copy == nullptr) return fail(CoreError::io("out of memory for " + name));
  std::memcpy(copy, bytes.data(), bytes.size());
  copy[bytes.size()] = 0;
  // TRUE hands the buffer to GDAL, which frees it when the in-memory file is removed; the handle
  // is closed at once because only the named file is needed.
  VSILFILE* f = VSIFileFromMemBuffer(name.c_str(), copy, static_cast<vsi_l_offset>(bytes.size()), TRUE);
  if (f == nullptr) {
    // GDAL did not take the buffer when it refused it, so it is freed here.
    VSIFree(copy);
    return fail(CoreError::io("cannot write the in-memory file " + name));
  }
  VSIFCloseL(f);
  return VsimemFile(name);
}

// The VRT layer keeps the source layer's name, so a later lookup by summary.name finds it in the
// VRT dataset too.
std::string points_vrt(std::string_view layer, std::string_view source, std::string_view x, std::string_view y) {
  const std::string name = xml_escape(layer);
  return fmt::format(
      "<OGRVRTDataSource><OGRVRTLayer name=\"{}\"><SrcDataSource>{}</SrcDataSource><SrcLayer>{}</SrcLayer>"
      "<GeometryType>wkbPoint</GeometryType><GeometryField encoding=\"PointFromColumns\" x=\"{}\" y=\"{}\"/>"
      "</OGRVRTLayer></OGRVRTDataSource>",
      name, xml_escape(source), name, xml_escape(x), xml_escape(y));
}

// The first alias met twice among the layer's fields (empty ones skipped).
std::optional<std::string> repeated_alias(OGRLayerH layer) {
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
  std::set<std::string> seen;
  for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
    const char* alias = OGR_Fld_GetAlternativeNameRef(OGR_FD_GetFieldDefn(defn, i));
    if (alias == nullptr || *alias == '\0') continue;
    if (!seen.insert(alias).second) return utf8_lossy(alias);
  }
  return std::nullopt;
}

Result<CombineResult> import_layers(const CombineOptions& options, const std::string& output);

// Example: MinX -10, MaxX 20, MinY 40, MaxY 60 passes; an extent in projected metres such as MaxX
// 500000 fails.
bool lonlat_extent(const OGREnvelope& e) {
  return -180.0 <= e.MinX && e.MinX <= e.MaxX && e.MaxX <= 180.0 && e.MinY >= -90.0 && e.MaxY <= 90.0;
}

}  // namespace

// Candidates are tried in list order against all columns, so the list decides: for "lon,longitude"
// and columns {"Longitude", "LON"} the answer is "LON". The last candidate is the text after the
// final comma, or the whole list when it has none.
std::optional<std::string> match_column_name(const std::vector<std::string>& columns, std::string_view candidates) {
  while (true) {
    auto comma = candidates.find(',');
    std::string_view candidate = candidates.substr(0, comma);
    for (const auto& column : columns)
      if (ascii_iequals(candidate, column)) return column;
    if (comma == std::string_view::npos) return std::nullopt;
    candidates.remove_prefix(comma + 1);
  }
}

Result<CombineResult> import_vector_source(const CombineOptions& options, const fs::path& staged) {
  if (options.inputs.empty()) return fail("Choose at least one vector file");
  if (!ascii_lower(options.output).ends_with(".gpkg")) return fail("The output must be a .gpkg file");
  OST_TRY(CombineResult result, import_layers(options, staged.string()));
  result.output = options.output;
  std::error_code ec;
  // A size that cannot be read is reported as 0 instead of failing an import already written.
  auto size = fs::file_size(staged, ec);
  result.file_size = ec ? 0 : size;
  return result;
}

namespace {

Result<CombineResult> import_layers(const CombineOptions& options, const std::string& output) {
  CombineResult result;
  result.output = options.output;
  std::set<std::string> used;

  for (const auto& input : options.inputs) {
    // The resolved source, with a KMZ's extracted folder, lives for this input's whole layer loop.
    OST_TRY(ResolvedVectorSource resolved, resolve_vector_source(input));
    OST_TRY(VectorSourceInfo info, inspect_vector_source(resolved.path, resolved.drivers));
    const std::string stem = file_stem_or_layer(input);
    const std::string base = sanitize_table_name(stem);

    for (const auto& summary : info.layers) {
      // A fresh dataset per layer, since the points VRT below may replace `source` for this layer
      // only.
      OST_TRY(DatasetPtr source, open_vector_dataset(resolved.path, resolved.drivers));

      std::string first = info.layers.size() == 1 ? base : base + "_" + sanitize_table_name(summary.name);
      std::string table = first;
      // Taken names get a counter: a second input whose stem also sanitizes to "roads" becomes
      // "roads_2", then "roads_3".
      for (int n = 2; used.contains(table); ++n) table = fmt::format("{}_{}", first, n);
      used.insert(table);

      bool has_crs = summary.crs_code.has_value() || summary.crs_name.has_value();
      bool has_geometry = summary.geometry_type != "None";

      VsimemFile vrt_file;
      if (!has_geometry) {
        auto x = match_column_name(summary.fields, kXPossibleNames);
        auto y = match_column_name(summary.fields, kYPossibleNames);
        if (x && y) {
          std::string name = fmt::format("/vsimem/ostramere-xy-{}.vrt", new_uuid_v4());
          OST_TRY(vrt_file, vsimem_file(name, points_vrt(summary.name, resolved.path, *x, *y)));
          OST_TRY(source, open_vector_dataset(name));
          result.warnings.push_back(fmt::format("{}: points from the columns {} and {}", summary.name, *x, *y));
          has_geometry = true;
          // The VRT declares no coordinate system, so the layer takes the no-CRS path below and is
          // marked WGS 84 only if its extent looks like longitude and latitude.
          has_crs = false;
        }
      }

      std::optional<std::string> alias_sql;
      OGRLayerH layer = GDALDatasetGetLayerByName(handle(source), summary.name.c_str());
      if (layer != nullptr) {
        if (auto alias = repeated_alias(layer)) {
          result.warnings.push_back(fmt::format("{}: two fields share the alias \"{}\"; copied without field aliases",
                                                summary.name, *alias));
          // Run in the source's own dialect: SQLite for a GeoPackage; OGR
          // SQL for most others, which ends the name at a double quote.
          alias_sql = "SELECT * FROM " + sqlite::quote_identifier(summary.name);
        }
      }

      std::vector<std::string> args = {"-f",  "GPKG",   "-nln",  table, "-nlt", "PROMOTE_TO_MULTI",
                                       "-lco", "FID=id", "-lco", "GEOMETRY_NAME=geom"};
      if (options.to_wgs84) {
        if (has_crs) {
          args.insert(args.end(), {"-t_srs", "EPSG:4326"});
        } else if (has_geometry) {
          OGREnvelope extent{};
          bool in_range = layer != nullptr && OGR_L_GetExtent(layer, &extent, TRUE) == OGRERR_NONE &&
                          lonlat_extent(extent);
          if (in_range) {
            args.insert(args.end(), {"-a_srs", "EPSG:4326"});
            result.warnings.push_back(fmt::format(
                "{}: no coordinate system declared; taken as WGS 84 longitude/latitude", summary.name));
          } else {
            result.warnings.push_back(fmt::format("{}: no coordinate system declared; copied as is", summary.name));
          }
        }
      }
      // The first layer written creates the file; each later one, from any input, is added to it.
      if (!result.layers.empty()) args.push_back("-update");
      if (alias_sql) {
        args.insert(args.end(), {"-sql", *alias_sql});
      } else {
        // Used only without the alias query, so the layer is selected exactly once.
        OST_TRY(auto picked, layer_selection_args(summary.name));
        args.insert(args.end(), picked.begin(), picked.end());
      }

      std::string message;
      {
        ErrorCapture capture;
        auto written = vector_translate(output, handle(source), args);
        if (!written) message = prefer_gdal_message(capture, written.error());
      }
      if (!message.empty()) {
        // GDAL's text for a duplicate alias names the gpkg_data_columns table and a UNIQUE
        // constraint; it is replaced by advice that keeps the original message in parentheses.
        if (message.find("gpkg_data_columns") != std::string::npos && message.find("UNIQUE") != std::string::npos) {
          message = fmt::format(
              "the layer {} has two fields with the same alias, which a GeoPackage cannot hold; rename one alias "
              "in the source. ({})",
              summary.name, message);
        }
        return fail(fmt::format("{}: {}", stem, message));
      }
      result.layers.push_back({input, table, summary.feature_count});
    }
  }
  return result;
}

}  // namespace

}  // namespace ostramere
