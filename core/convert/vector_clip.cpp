/*
 * Writes chosen tables of vector sessions as layers of one staged GeoPackage in WGS 84, optionally
 * cut to a clip shape. clip_layers_to_gpkg checks the output name and reads the clip shape. It
 * then rewrites any invalid polygon of the shape with its valid form, in the shape's in-memory
 * file. After that it runs one vector_translate per entry with the arguments from
 * clip_layer_options. The first call creates the GeoPackage and every later one adds to it with
 * -update. Layer names are sanitized and made unique, and each layer's feature count is read back
 * from the written file.
 */
#include "core/convert/vector_clip.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <ogr_api.h>

#include "core/base/text.h"
#include "core/convert/output_paths.h"
#include "core/gdal/gdal_util.h"
#include "core/json/json_value.h"
#include "core/vector/vectors.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// Scales layer i of n onto 0..95; for example i=1, n=4 gives 23.75, truncated to 23. The NaN test
// covers 0/0, and the clamp keeps the cast to uint8 in range.
std::uint8_t layer_percent(std::size_t i, std::size_t n) {
  double p = static_cast<double>(i) / static_cast<double>(n) * 95.0;
  if (std::isnan(p)) p = 0;
  return static_cast<std::uint8_t>(std::trunc(std::clamp(p, 0.0, 255.0)));
}

// Inspects the whole written GeoPackage again and looks the layer up by name. It gives -1 when the
// file cannot be inspected or has no such layer.
std::int64_t written_feature_count(const std::string& gpkg, const std::string& name) {
  auto info = inspect_vector_source(gpkg);
  if (!info) return -1;
  for (const auto& layer : info->layers) {
    if (layer.name == name) return layer.feature_count;
  }
  return -1;
}

// Lets a unique_ptr own an OGR geometry and free it with OGR_G_DestroyGeometry.
struct GeometryDeleter {
  void operator()(OGRGeometryH g) const { OGR_G_DestroyGeometry(g); }
};
using GeometryPtr = std::unique_ptr<std::remove_pointer_t<OGRGeometryH>, GeometryDeleter>;

// The polygons of a repaired geometry: itself when polygonal, else the
// polygonal members of the collection it became (the lines and points where
// an outline only touched itself carry no area).
GeometryPtr polygonal_part(OGRGeometryH geometry) {
  const auto type = OGR_GT_Flatten(OGR_G_GetGeometryType(geometry));
  // Cloned so the result is owned apart from `geometry`, which the caller's pointer still owns and
  // frees.
  if (type == wkbPolygon || type == wkbMultiPolygon) return GeometryPtr(OGR_G_Clone(geometry));
  // OGR_G_AddGeometry adds a copy of each member, so the repaired collection keeps its own
  // members. A collection with no polygons yields an empty multipolygon, which the caller rejects.
  GeometryPtr out(OGR_G_CreateGeometry(wkbMultiPolygon));
  for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i) {
    OGRGeometryH member = OGR_G_GetGeometryRef(geometry, i);
    const auto member_type = OGR_GT_Flatten(OGR_G_GetGeometryType(member));
    if (member_type == wkbPolygon) {
      OGR_G_AddGeometry(out.get(), member);
    } else if (member_type == wkbMultiPolygon) {
      // A nested multipolygon is flattened into its polygons.
      for (int k = 0; k < OGR_G_GetGeometryCount(member); ++k) {
        OGR_G_AddGeometry(out.get(), OGR_G_GetGeometryRef(member, k));
      }
    }
  }
  return out;
}

// GEOS will not clip with a polygon whose outline crosses itself (a bow
// tie): each such polygon of the clip shape is replaced by its valid form,
// the same area split where the outline crosses, before any layer is cut.
Status make_clip_polygons_valid(const ClipShape& clip) {
  vsi_l_offset length = 0;
  // Reads the in-memory file without taking its buffer (FALSE), so the bytes stay with the file.
  const GByte* bytes = VSIGetMemFileBuffer(clip.path().c_str(), &length, FALSE);
  if (bytes == nullptr) return fail("The clip shape could not be read back");
  auto collection = json::parse_bounded(std::string_view(reinterpret_cast<const char*>(bytes), length));
  if (!collection || !collection->contains("features")) return fail("The clip shape could not be read back");
  ErrorCapture capture;  // GEOS explains each invalid shape; the repair answers it
  bool repaired = false;
  for (auto& feature : (*collection)["features"]) {
    GeometryPtr geometry(OGR_G_CreateGeometryFromJson(json::write(feature["geometry"]).c_str()));
    // Features whose geometry does not parse are passed over, and valid ones stay untouched.
    if (!geometry || OGR_G_IsValid(geometry.get())) continue;
    GeometryPtr valid(OGR_G_MakeValid(geometry.get()));
    GeometryPtr polygons = valid ? polygonal_part(valid.get()) : nullptr;
    // A repair that leaves no area (only lines or points, or nothing) fails the whole clip instead
    // of silently cutting less.
    if (!polygons || OGR_G_IsEmpty(polygons.get())) {
      return fail("A polygon of the clip shape crosses itself or encloses no area; draw it again");
    }
    char* text = OGR_G_ExportToJson(polygons.get());
    auto parsed = text ? json::parse_bounded(text) : std::nullopt;
    CPLFree(text);
    if (!parsed) return fail("The repaired clip shape could not be written");
    feature["geometry"] = json::sorted_members(*parsed);
    repaired = true;
  }
  // Nothing was repaired, so the in-memory file is left as it was.
  if (!repaired) return {};
  // The rewritten collection goes back under the same path, so "-clipdst" later reads the repaired
  // shape. The returned path is not needed.
  OST_TRY(std::string path, vsimem_from_bytes(clip.path(), json::write(*collection)));
  (void)path;
  return {};
}

}  // namespace

Status check_gpkg_output(const std::string& output) {
  const std::string lower = ascii_lower(output);
  // ".gpkg" alone (five characters) passes, and "Out.GPKG" passes once lower-cased.
  if (lower.size() <= 4 || !lower.ends_with(".gpkg")) return fail("The output must be a .gpkg file");
  const fs::path path(output);
  // A path ending in a separator has no file name and is refused.
  if (!path.has_filename()) return fail("Output folder does not exist");
  const fs::path parent = path.parent_path();
  // A bare file name has an empty parent, which means the current folder, and is not checked.
  if (!parent.empty()) {
    std::error_code ec;
    if (!fs::is_directory(parent, ec)) return fail("Output folder does not exist");
  }
  return {};
}

Result<std::vector<std::string>> clip_layer_options(const ClipLayerEntry& entry, const std::string& name,
                                                    const ClipShape* clip, bool geos, bool update,
                                                    std::vector<std::string>& warnings) {
  // PROMOTE_TO_MULTI lets single and multi geometries of one table share a layer type. The FID
  // column is named "id" and the geometry column "geom".
  std::vector<std::string> args{"-f",   "GPKG",   "-nln", name, "-nlt", "PROMOTE_TO_MULTI",
                                "-lco", "FID=id", "-lco", "GEOMETRY_NAME=geom"};
  // Without GEOS GDAL cannot repair geometries; a plain copy still works.
  if (geos) args.emplace_back("-makevalid");
  if (entry.has_crs) {
    args.insert(args.end(), {"-t_srs", "EPSG:4326"});
  } else {
    warnings.push_back(fmt::format("{}: no coordinate system declared; taken as WGS 84", entry.table));
  }
  if (clip != nullptr) {
    args.emplace_back("-spat");
    // The four bbox values at nine decimals first narrow the features to the box; "-clipdst" then
    // cuts them to the shape itself.
    for (double v : clip->bbox) args.push_back(fmt::format("{:.9f}", v));
    // Without a declared system the box is read in the layer's own coordinates, which are taken as
    // WGS 84.
    if (entry.has_crs) args.insert(args.end(), {"-spat_srs", "EPSG:4326"});
    args.insert(args.end(), {"-clipdst", clip->path()});
  }
  if (update) args.emplace_back("-update");
  OST_TRY(std::vector<std::string> pick, layer_selection_args(entry.table));
  args.insert(args.end(), pick.begin(), pick.end());
  return args;
}

Result<VectorOutput> clip_layers_to_gpkg(const std::vector<ClipLayerEntry>& entries, const std::string& output,
                                         const std::optional<json::RawJson>& cutline, bool geos,
                                         const fs::path& staged, const PhaseSink& sink) {
  // An empty list fails before the output is even checked.
  if (entries.empty()) return fail("No visible vector layer to clip");
  OST_CHECK(check_gpkg_output(output));
  OST_TRY(std::optional<json::Json> shape, read_clip_shape(cutline));
  if (shape) {
    // GEOS is required only when a clip shape is given; a plain copy works without it.
    if (!geos) return fail("This GDAL build has no GEOS; clipping vector layers needs it");
  }
  auto report = [&sink](const char* phase, std::uint8_t percent) {
    if (sink) sink(phase, percent);
  };
  report("inspect", 0);
  std::optional<ClipShape> clip;
  if (shape) {
    OST_TRY(ClipShape parsed, parse_clip_shape(*shape, kWorldClipLimit));
    // The repair happens once, before any layer is cut, so every layer is clipped by the same
    // valid shape.
    OST_CHECK(make_clip_polygons_valid(parsed));
    clip.emplace(std::move(parsed));
  }

  VectorOutput result;
  result.output = output;
  std::set<std::string> used;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ClipLayerEntry& entry = entries[i];
    report("layers", layer_percent(i, entries.size()));
    OST_TRY(DatasetPtr source, open_vector_dataset(entry.gpkg_path.string()));
    const std::string base = sanitize_table_name(entry.table);
    std::string name = base;
    // Two tables both named "roads" become layers "roads" and "roads_2".
    for (int n = 2; used.contains(name); ++n) name = fmt::format("{}_{}", base, n);
    used.insert(name);
    OST_TRY(std::vector<std::string> args, clip_layer_options(entry, name, clip ? &*clip : nullptr, geos,
                                                              !result.layers.empty(), result.warnings));
    std::string message;
    {
      // A capture scoped to one call makes the failure message that layer's own.
      ErrorCapture capture;
      auto written = vector_translate(staged.string(), handle(source), args);
      if (!written) message = prefer_gdal_message(capture, written.error());
    }
    if (!message.empty()) {
      // The failure names the session and table, so with many entries the user sees which one
      // broke.
      return fail(fmt::format("{} \u203a {}: {}", entry.session_name, entry.table, message));
    }
    result.layers.push_back({entry.session_name, name, written_feature_count(staged.string(), name)});
  }
  std::error_code ec;
  const auto size = fs::file_size(staged, ec);
  // The size falls back to 0 when the staged file cannot be measured.
  result.file_size = ec ? 0 : size;
  return result;
}

}  // namespace ostramere
