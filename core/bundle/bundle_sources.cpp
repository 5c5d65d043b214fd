// Basemaps and datasets: the file entries of a bundle. An MBTiles the user
// chose goes in as it is; a dataset is one table of an open vector layer set
// written into its own GeoPackage in WGS 84, clipped to the plan's shape.
#include <fmt/format.h>

#include "core/base/text.h"
#include "core/bundle/bundle_steps.h"
#include "core/convert/clip_shape.h"
#include "core/gdal/gdal_probe.h"
#include "core/gdal/gdal_util.h"
#include "core/sqlite/read_budget.h"
#include "core/sqlite/sql_columns.h"
#include "core/sqlite/sqlite.h"
#include "core/tiling/mbtiles_build.h"
#include "core/vector/vectors.h"

namespace ostramere::bundle {

namespace fs = std::filesystem;

namespace {

// An optional "+" and ASCII digits, at most 255; anything else is 0.
std::uint8_t metadata_zoom(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Examples: "+12" gives 12, "007" gives 7, "256" gives 0, and "1234" is refused by length alone.
  if (text.empty() || text.size() > 3) return 0;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value > 255 ? 0 : static_cast<std::uint8_t>(value);
}

// The text is split on commas, and pieces that parse_number_text rejects are skipped; exactly four
// numbers must remain.
std::optional<Bounds> metadata_bounds(std::string_view text) {
  std::vector<double> numbers;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    std::string_view piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (auto n = parse_number_text(piece)) numbers.push_back(*n);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (numbers.size() != 4) return std::nullopt;
  // The metadata lists the four numbers in MBTiles order (left, bottom, right, top), while Bounds
  // starts with north. So "-10,40,5,50" gives north 50, south 40, east 5 and west -10.
  return Bounds{numbers[3], numbers[1], numbers[2], numbers[0]};
}

// The basemap's record from the MBTiles file's own metadata table, read
// read-only and hardened like any file from outside.
Status read_basemap_metadata(const fs::path& file, BasemapEntry& entry) {
  OST_TRY(sqlite::Connection db, sqlite::open_untrusted(file));
  // The read budget is set on the connection before any query runs.
  OST_CHECK(sqlite::set_read_budget(db));
  OST_TRY(sqlite::Statement stmt, db.prepare("SELECT name, value FROM metadata"));
  while (true) {
    // Rows come in any order. A repeated name overwrites the earlier value, unknown names are
    // ignored, and a missing key leaves the entry's default.
    OST_TRY(bool row, stmt.step());
    if (!row) break;
    OST_TRY(std::string name, sqlite::read_text(stmt, 0));
    OST_TRY(std::string value, sqlite::read_text(stmt, 1));
    if (name == "minzoom") {
      entry.min_zoom = metadata_zoom(value);
    } else if (name == "maxzoom") {
      entry.max_zoom = metadata_zoom(value);
    } else if (name == "format") {
      // "jpeg" is stored as "jpg"; any other format is kept as written.
      entry.format = value == "jpeg" ? std::string("jpg") : value;
    } else if (name == "bounds") {
      entry.bounds = metadata_bounds(value);
    }
  }
  return {};
}

// The tests run in order on the upper-cased declared type: "MULTIPOINT" gives point,
// "MULTILINESTRING" gives line and "MULTIPOLYGON" gives polygon. No type, or one like "GEOMETRY",
// gives mixed.
std::string derived_geometry_type(const std::optional<std::string>& declared) {
  std::string upper = declared ? ascii_upper(*declared) : std::string();
  if (upper.find("POINT") != std::string::npos) return "point";
  if (upper.find("LINE") != std::string::npos) return "line";
  if (upper.find("POLYGON") != std::string::npos) return "polygon";
  return "mixed";
}

// The count is read back from the written GeoPackage, so it reflects clipping. It is -1 when the
// file cannot be inspected or lacks the layer.
std::int64_t written_feature_count(const fs::path& output, const std::string& layer) {
  auto info = inspect_vector_source(output.string());
  if (!info) return -1;
  for (const auto& summary : info->layers) {
    if (summary.name == layer) return summary.feature_count;
  }
  return -1;
}

}  // namespace

Status refuse_option_like_table(const VectorLayersSnapshot& snapshot, const std::string& table) {
  // The table name is passed last in the translate arguments, where a leading "-" would be taken
  // as an option.
  if (!table.empty() && table.front() == '-') {
    return fail(fmt::format("{} \u203a {}: a layer whose name begins with \"-\" cannot be copied", snapshot.name,
                            table));
  }
  return {};
}

std::vector<std::string> dataset_translate_args(const std::string& output_layer, const std::string& table,
                                                bool has_crs, const std::optional<DatasetClip>& clip) {
  // These arguments select GeoPackage output under the sanitized layer name, promote geometries to
  // multi types, name the FID column "id" and the geometry column "geom", and repair invalid
  // geometries.
  std::vector<std::string> args = {"-f",   "GPKG",   "-nln",           output_layer,           "-nlt",
                                    "PROMOTE_TO_MULTI", "-lco", "FID=id", "-lco", "GEOMETRY_NAME=geom",
                                    "-makevalid"};
  if (has_crs) {
    // A layer is reprojected to WGS 84 only when it has a CRS to reproject from.
    args.insert(args.end(), {"-t_srs", "EPSG:4326"});
  }
  if (clip) {
    // The bounding box is written at nine decimals; its coordinates are declared as WGS 84 only
    // when reprojection also applies. The cutline file then clips in output coordinates.
    args.push_back("-spat");
    for (double v : clip->bbox) args.push_back(fmt::format("{:.9f}", v));
    if (has_crs) args.insert(args.end(), {"-spat_srs", "EPSG:4326"});
    args.insert(args.end(), {"-clipdst", clip->cutline_path});
  }
  args.push_back(table);
  return args;
}

Status add_basemaps(const BuildPlan& plan, const BundleBuildContext& context, BuildState& state) {
  for (const PlanBasemap& basemap : plan.basemaps) {
    // Each basemap takes the next progress slot; with slot_count 4, slot 1 starts at 1*90/4 = 22
    // percent.
    const std::size_t k = state.next_slot++;
    report(context, "basemap", state.slot_start(k));
    // The entry name is claimed in the build's taken set before any conversion runs.
    std::string entry = unique_entry_path("basemaps", basemap.name, "mbtiles", state.taken);
    fs::path file = basemap.source_path;
    // Only a file ending in ".mbtiles" (any case) with no conversion options is copied as it is.
    // Any other source, or an MBTiles with options, is rebuilt through GDAL.
    if (!(ascii_lower(basemap.source_path).ends_with(".mbtiles") && !basemap.convert)) {
      OST_CHECK(require_gdal(context.gdal));
      if (!basemap.convert) {
        return fail(fmt::format("{}: no conversion options for a raster that is not an MBTiles", basemap.name));
      }
      ConvertOptions options = *basemap.convert;
      options.input_path = basemap.source_path;
      options.output_path = (context.work_dir / work_file_name(entry)).string();
      options.name = basemap.name;
      // The plan's cutline applies only when the basemap's own options have none.
      if (!options.cutline) options.cutline = plan.cutline;
      // The sink reports tiling phases within this basemap's share of progress.
      PhaseSink tiling = basemap_sink({[&context](const std::string& phase, std::uint8_t percent) {
                                         report(context, phase, percent);
                                       },
                                       basemap.name, state.slot_start(k), state.slot_span(k)});
      OST_CHECK(build_mbtiles(options, context.gdal, context.app_version, options.output_path, tiling));
      // From here on the archive takes the converted work file instead of the source.
      file = options.output_path;
    }
    BasemapEntry record;
    record.file = entry;
    record.name = basemap.name;
    record.opacity = basemap.opacity;
    record.order = basemap.order;
    // Metadata is read from the file that enters the archive, so zooms, format and bounds describe
    // what ships.
    OST_CHECK(read_basemap_metadata(file, record));
    state.manifest.basemaps.push_back(std::move(record));
    state.files.push_back({std::move(entry), std::move(file)});
  }
  return {};
}

Status add_datasets(const BuildPlan& plan, const BundleBuildContext& context, BuildState& state) {
  for (const PlanDataset& dataset : plan.datasets) {
    const std::size_t k = state.next_slot++;
    report(context, "dataset " + dataset.name, state.slot_start(k));
    OST_CHECK(require_gdal(context.gdal));
    // The session callback supplies the layer facts and path of the vector source this dataset
    // names.
    OST_TRY(VectorLayersSnapshot snapshot, context.sessions(dataset.session_id));
    const VectorLayerFacts* layer = nullptr;
    for (const auto& candidate : snapshot.layers) {
      if (candidate.name == dataset.table) {
        layer = &candidate;
        break;
      }
    }
    if (layer == nullptr) return fail(fmt::format("{}: no table {}", snapshot.name, dataset.table));
    OST_CHECK(refuse_option_like_table(snapshot, dataset.table));
    std::string entry = unique_entry_path("datasets", dataset.name, "gpkg", state.taken);
    const fs::path output = context.work_dir / work_file_name(entry);

    // The in-memory cutline lives until this dataset's translation ends.
    ClipShape shape;
    std::optional<DatasetClip> clip;
    // When the plan has no cutline, clip stays empty and the GEOS check is skipped.
    OST_TRY(std::optional<json::Json> cutline, read_clip_shape(plan.cutline));
    if (cutline) {
      if (!probe_gdal(context.gdal).geos) {
        return fail("This GDAL build has no GEOS; clipping vector layers needs it");
      }
      OST_TRY(shape, parse_clip_shape(*cutline, kWorldClipLimit));
      clip = DatasetClip{shape.bbox, shape.path()};
    }

    OST_TRY(DatasetPtr source, open_vector_dataset(snapshot.path));
    // The sanitized name is used only for the output layer; the original table name still selects
    // the source layer.
    const std::string output_layer = sanitize_table_name(dataset.table);
    const auto args = dataset_translate_args(output_layer, dataset.table, layer->has_crs, clip);
    {
      // The capture covers only the translate call; the braces end it before the source is
      // released.
      ErrorCapture capture;
      auto translated = vector_translate(output.string(), source.get(), args);
      // GDAL can report a failure and still finish: a text column "id" is left
      // out beside the FID column of that name. A dataset missing what its
      // table holds is no success.
      if (!translated || !capture.messages().empty()) {
        // When translation itself failed, its error is offered alongside the captured messages;
        // otherwise an empty text is passed.
        return fail(fmt::format("{} \u203a {}: {}", snapshot.name, dataset.table,
                                prefer_gdal_message(capture, translated ? std::string() : translated.error())));
      }
    }
    // The source dataset is closed before the next dataset opens.
    source.reset();

    // The record starts from the plan's style fields, and the lines below overwrite the identity
    // fields.
    DatasetEntry record = dataset.style;
    record.file = entry;
    record.table = output_layer;
    record.name = dataset.name;
    // A geometry type from the plan wins; an empty one falls back to the type derived from the
    // layer's declaration.
    record.geometry_type =
        dataset.geometry_type.empty() ? derived_geometry_type(layer->geometry_type) : dataset.geometry_type;
    // The count may be -1, which is written as a value rather than left absent.
    record.feature_count = written_feature_count(output, output_layer);
    record.order = dataset.order;
    state.manifest.datasets.push_back(std::move(record));
    state.files.push_back({std::move(entry), output});
  }
  return {};
}

}  // namespace ostramere::bundle
