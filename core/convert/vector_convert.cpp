/*
 * Converts chosen layers of a vector source with GDAL's vector-translate utility and stages the
 * result for the caller. convert_vector resolves and inspects the source, picks the layers and
 * chooses a plan. It checks every final target against the input files and existing folders before
 * writing. It then translates into a work folder from StagedOutputs. Afterward it gathers
 * Shapefile parts and either zips everything into the staged archive or registers each file's move
 * to its final name. Old Shapefile sidecars are retired in that second step. Moves and retirements
 * only take effect at the caller's commit.
 */
#include "core/convert/vector_convert.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/convert/output_paths.h"
#include "core/gdal/gdal_util.h"
#include "core/zip/zip_write.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// Direct writes one file at the output, Folder writes one file per layer inside the output folder,
// and Packed writes one zip or KMZ archive.
enum class Plan { Direct, Folder, Packed };

Status refuse_folder_target(const fs::path& target) {
  // A failed query leaves `ec` set and counts as no folder.
  std::error_code ec;
  if (fs::is_directory(target, ec)) return fail(fmt::format("{} is a folder", target.string()));
  return {};
}

// Whether a layer's translate left its file: a Shapefile without geometry is
// only its ".dbf". GDAL's utility can report success for a layer whose file
// its driver failed to create (a name too long for the file system).
bool layer_file_written(const fs::path& target, const std::string& driver) {
  std::error_code ec;
  if (fs::exists(target, ec)) return true;
  if (driver != "ESRI Shapefile") return false;
  fs::path table = target;
  // "roads.shp" is checked as "roads.dbf".
  table.replace_extension("dbf");
  return fs::exists(table, ec);
}

}  // namespace

// Appends to `args`, so callers put "-f" before and the layer selection after.
void vector_layer_options(const ConvertRequest& request, const std::string& driver, std::vector<std::string>& args) {
  if (request.target_crs) {
    args.push_back("-t_srs");
    args.push_back(*request.target_crs);
  }
  if (driver == "CSV") {
    args.insert(args.end(), {"-lco", "GEOMETRY=AS_WKT"});
  } else if (driver == "GPKG") {
    args.insert(args.end(), {"-lco", "FID=fid"});
  } else if (driver == "ESRI Shapefile") {
    args.insert(args.end(), {"-lco", "ENCODING=UTF-8"});
  }
}

// ["roads", "roads_2", "roads"] gives roads, roads_2, roads_3: the second "roads" skips "_2"
// because that name is taken.
std::vector<std::string> folder_mode_names(const std::vector<std::string>& layers) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const auto& layer : layers) {
    std::string base = sanitize_table_name(layer);
    std::string name = base;
    for (int k = 2; taken.contains(name); ++k) name = fmt::format("{}_{}", base, k);
    taken.insert(name);
    names.push_back(name);
  }
  return names;
}

Result<ConvertResult> convert_vector(const ConvertRequest& request, const VectorFormat& format,
                                     StagedOutputs& outputs, const PhaseSink& sink) {
  const bool kmz = request.format == "KMZ";
  const bool zip = request.zip.value_or(false);
  const fs::path output(request.output);

  OST_TRY(ResolvedVectorSource source, resolve_vector_source(request.input));
  OST_TRY(VectorSourceInfo info, inspect_vector_source(source.path, source.drivers));

  std::vector<const VectorLayerSummary*> chosen;
  for (const auto& layer : info.layers) {
    // With no list every layer is chosen. Listed names the source lacks are ignored; a list
    // matching none ends in "No layer chosen".
    if (!request.layers || std::find(request.layers->begin(), request.layers->end(), layer.name) !=
                               request.layers->end()) {
      chosen.push_back(&layer);
    }
  }
  if (chosen.empty()) return fail("No layer chosen");
  const std::size_t n = chosen.size();

  Plan plan;
  std::error_code ec;
  if (format.multi_layer) {
    // A multi-layer format always writes one file; it is packed when a zip is asked for or the
    // format is KMZ.
    plan = (zip || kmz) ? Plan::Packed : Plan::Direct;
  } else if (zip) {
    // A single-layer format with zip is packed even for one layer.
    plan = Plan::Packed;
  } else {
    // A path ending in a separator names a folder, made when the files land.
    plan = (n == 1 && output.has_filename() && !fs::is_directory(output, ec)) ? Plan::Direct : Plan::Folder;
  }

  // Where the files end up, checked before anything is written.
  fs::path packed;
  fs::path final_folder;
  std::vector<std::string> file_names;  // of each target, in the work folder and at its place
  if (plan == Plan::Packed) {
    packed = output;
    // KMZ without zip forces the extension, so "out.kml" becomes "out.kmz". With zip the output
    // name is kept as given.
    if (kmz && !zip) packed.replace_extension("kmz");
    OST_TRY(final_folder, output_folder_of(packed));
    OST_CHECK(refuse_folder_target(packed));
    std::vector<fs::path> targets{packed};
    OST_CHECK(refuse_input_targets(request.input, targets));
    if (format.multi_layer) {
      // The one file inside the archive takes its stem from the input for KMZ and from the output
      // for a zip.
      std::string stem = kmz ? file_stem_or_layer(request.input) : file_stem_or_layer(request.output);
      file_names.push_back(fmt::format("{}.{}", stem, format.extension));
    }
  } else if (plan == Plan::Direct) {
    OST_TRY(final_folder, output_folder_of(output));
    OST_CHECK(refuse_folder_target(output));
    // The output and its companion files must not be files of the input.
    OST_CHECK(refuse_input_targets(request.input, input_files(output)));
    file_names.push_back(output.filename().string());
  } else {
    final_folder = output;
  }
  // Each layer gets its own file name when files go to a folder or into the archive of a
  // single-layer format.
  if (plan == Plan::Folder || (plan == Plan::Packed && !format.multi_layer)) {
    std::vector<std::string> layer_names;
    for (const auto* layer : chosen) layer_names.push_back(layer->name);
    for (auto& name : folder_mode_names(layer_names)) file_names.push_back(fmt::format("{}.{}", name, format.extension));
  }
  if (plan == Plan::Folder) {
    std::vector<fs::path> targets;
    for (const auto& name : file_names) {
      // Every file of every per-layer target is checked against the input before anything is
      // written.
      auto files = input_files(final_folder / name);
      targets.insert(targets.end(), files.begin(), files.end());
    }
    OST_CHECK(refuse_input_targets(request.input, targets));
    for (const auto& name : file_names) OST_CHECK(refuse_folder_target(final_folder / name));
  }
  // The files are written under their own names in a staging folder: GDAL
  // names sidecars after them, and a Shapefile or CSV driver given another
  // extension would make a folder.
  fs::path work;
  fs::path packed_staged;
  if (plan == Plan::Packed) {
    OST_TRY(packed_staged, outputs.stage_file(packed));
    // The staged archive's folder serves as the work folder, so the layer files and the archive
    // sit together.
    work = packed_staged.parent_path();
  } else if (plan == Plan::Direct) {
    OST_TRY(work, outputs.stage_beside(output));
  } else {
    OST_TRY(work, outputs.stage_folder(output));
  }

  ConvertResult result;
  result.output = request.output;
  std::vector<fs::path> written;  // in the work folder
  {
    ErrorCapture capture;
    if (format.multi_layer) {
      const fs::path target = work / file_names.front();
      if (sink) sink("write", 2);
      OST_TRY(DatasetPtr dataset, open_vector_dataset(source.path, source.drivers));
      std::vector<std::vector<std::string>> selections;
      bool plain = true;
      for (const auto* layer : chosen) {
        OST_TRY(auto selection, layer_selection_args(layer->name));
        // Plain only if every selection is a single argument; then one run writes all layers.
        plain = plain && selection.size() == 1;
        selections.push_back(std::move(selection));
      }
      std::vector<std::vector<std::string>> runs;
      if (plain) {
        std::vector<std::string> args{"-f", format.driver};
        vector_layer_options(request, format.driver, args);
        for (const auto& s : selections) args.push_back(s.front());
        runs.push_back(std::move(args));
      } else {
        // A name GDAL's utility would read as an option is selected by a
        // query, one layer per run, each run adding to the same file.
        for (std::size_t i = 0; i < n; ++i) {
          std::vector<std::string> args{"-f", format.driver};
          // The first run creates the file, and each later one adds its layer.
          if (i > 0) args.push_back("-update");
          args.insert(args.end(), {"-nln", chosen[i]->name});
          vector_layer_options(request, format.driver, args);
          args.insert(args.end(), selections[i].begin(), selections[i].end());
          runs.push_back(std::move(args));
        }
      }
      for (const auto& args : runs) {
        auto done = vector_translate(target.string(), handle(dataset), args);
        // Any failed run aborts the whole conversion.
        if (!done) return fail(prefer_gdal_message(capture, done.error()));
      }
      written.push_back(target);
      // Feature counts come from the earlier inspection, not from the written file.
      for (const auto* layer : chosen) result.layers.push_back({layer->name, layer->feature_count, ""});
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        const auto& layer = *chosen[i];
        // With n=3 the steps report 2, 32 and 62, leaving 94 for after the loop.
        if (sink) sink("write", static_cast<std::uint8_t>(i * 90 / n + 2));
        // The source is opened again for each layer.
        OST_TRY(DatasetPtr dataset, open_vector_dataset(source.path, source.drivers));
        const fs::path target = work / file_names[i];
        // A Shapefile's layer takes the target file's stem, so the layer name matches its .shp;
        // other drivers take the sanitized layer name.
        std::string new_name = format.driver == "ESRI Shapefile" ? file_stem_or_layer(target.string())
                                                                 : sanitize_table_name(layer.name);
        std::vector<std::string> args{"-f", format.driver, "-nln", new_name};
        vector_layer_options(request, format.driver, args);
        OST_TRY(auto selection, layer_selection_args(layer.name));
        args.insert(args.end(), selection.begin(), selection.end());
        auto done = vector_translate(target.string(), handle(dataset), args);
        if (!done) return fail(fmt::format("{}: {}", layer.name, prefer_gdal_message(capture, done.error())));
        // Success from the utility is not enough; see layer_file_written.
        if (!layer_file_written(target, format.driver)) {
          // Returns empty when nothing was captured, and then the message has no parentheses.
          const std::string why = prefer_gdal_message(capture, "");
          return fail(fmt::format("{}: GDAL wrote no file for this layer{}", layer.name,
                                  why.empty() ? std::string() : " (" + why + ")"));
        }
        written.push_back(target);
        result.layers.push_back({layer.name, layer.feature_count, ""});
      }
    }
  }
  if (sink) sink("write", 94);

  std::vector<fs::path> staged_files;
  for (const auto& target : written) {
    if (format.driver == "ESRI Shapefile") {
      // Only parts that exist are gathered; a layer without geometry may have no .shp or .shx.
      for (const char* ext : {"shp", "shx", "dbf", "prj", "cpg"}) {
        fs::path p = target;
        p.replace_extension(ext);
        if (fs::exists(p, ec)) staged_files.push_back(p);
      }
    } else {
      staged_files.push_back(target);
    }
  }

  if (plan == Plan::Packed) {
    // The staged file list is zipped into the staged archive, with `kmz` passed to zip_files.
    OST_CHECK(zip_files(packed_staged, staged_files, kmz));
    result.output = packed.string();
    result.files = {packed.string()};
    // Sizes are measured on staged files, because the moves wait for the caller's commit.
    result.file_size = total_file_size(std::vector<std::string>{packed_staged.string()});
    for (auto& layer : result.layers) layer.file = packed.string();
  } else {
    // The old sidecars of a Shapefile target belong to the file being
    // replaced; they go with it, once the new files are complete.
    std::vector<std::string> staged_names;
    for (const auto& file : written) {
      // Each written Shapefile retires the sidecars at its final place: the output itself in
      // Direct, else the same name in the folder.
      if (format.driver != "ESRI Shapefile") continue;
      fs::path old = plan == Plan::Direct ? output : final_folder / file.filename();
      for (auto& side : shapefile_sidecars(old)) outputs.retire(std::move(side));
    }
    for (const auto& file : staged_files) {
      // In Direct each Shapefile part takes the output's name with its own extension, so "out.shp"
      // brings "out.dbf" and "out.prj".
      fs::path to = plan == Plan::Direct && staged_files.size() == 1 ? output : final_folder / file.filename();
      if (plan == Plan::Direct && format.driver == "ESRI Shapefile") {
        to = output;
        to.replace_extension(file.extension());
      }
      outputs.place(file, to);
      staged_names.push_back(file.string());
      result.files.push_back(to.string());
    }
    result.file_size = total_file_size(staged_names);
    for (std::size_t i = 0; i < result.layers.size(); ++i) {
      // In a multi-layer format every layer points at the one written file.
      const fs::path& target = format.multi_layer ? written.front() : written[i];
      fs::path placed = plan == Plan::Direct ? output : final_folder / target.filename();
      result.layers[i].file = placed.string();
    }
  }

  // One warning covers all layers, and only when no target system was asked for and some layer had
  // neither a system name nor a code.
  if (!request.target_crs &&
      std::any_of(chosen.begin(), chosen.end(), [](const auto* l) { return !l->crs_name && !l->crs_code; })) {
    result.warnings.emplace_back("A layer had no coordinate system; it was copied as it is");
  }
  return result;
}

}  // namespace ostramere
