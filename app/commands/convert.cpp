// Conversion commands: any-format conversion, vector clipping and combining,
// clip polygons from files.
#include <filesystem>

#include <fmt/format.h>

#include "app/ipc/dispatcher.h"
#include "app/jobs/job.h"
#include "app/services/gdal_env.h"
#include "app/services/paths.h"
#include "core/convert/convert_any.h"
#include "core/convert/output_paths.h"
#include "core/convert/vector_clip.h"
#include "core/gdal/gdal_probe.h"
#include "core/vector/clip_polygons.h"
#include "core/vector/vector_import.h"
#include "core/vector/vector_session.h"
#include "core/gpkg/layer_info.h"
#include "core/vector/vectors.h"

namespace ostramere {

namespace {

namespace fs = std::filesystem;

using C = CommandClass;

// The job id ties the conversion to the job that run_job starts for it.
struct ConvertFileArgs {
  std::string job_id;
  ConvertRequest request;
};
struct PathArgs {
  std::string path;
};

// The output checked for writing, and the KMZ a conversion packs into beside
// it (out.kml becomes out.kmz), which needs the same grant.
Result<CheckedPath> check_outputs(AppHandle& app, const ConvertRequest& request) {
  // The output is checked for writing before anything is converted.
  OST_TRY(CheckedPath output, ensure_writable(app.state, request.output));
  // The packed path is checked only for KMZ when zip is absent or false. Only the output's own
  // checked path is returned.
  if (request.format == "KMZ" && !request.zip.value_or(false)) {
    fs::path packed = output.path();
    packed.replace_extension("kmz");
    OST_CHECK(ensure_writable(app.state, packed.string()));
  }
  return output;
}

// The input gets a read grant and a GDAL read check, and the outputs get write checks. The request
// is then rewritten to the checked paths, so the job converts exactly what was judged.
Result<ConvertResult> convert_file(AppHandle& app, ConvertFileArgs& a) {
  OST_TRY(CheckedPath input, ensure_allowed(app.state, a.request.input));
  OST_CHECK(check_gdal_reads(app.state, input));
  OST_TRY(CheckedPath output, check_outputs(app, a.request));
  a.request.input = input.path().string();
  a.request.output = output.path().string();
  return run_job(app.shared_from_this(), a.job_id, "convert", [&](Job& job) -> Result<ConvertResult> {
    OST_TRY(ConvertResult result, convert_any(app_gdal_setup(), a.request, job.outputs(), job.sink()));
    // When the reported output is the checked path, the answer shows it as the page sent it. Any
    // other reported path is left as it is.
    if (result.output == a.request.output) result.output = output.shown();
    return result;
  });
}

struct ClipArgs {
  std::string job_id;
  VectorClipOptions options;
};

struct CombineArgs {
  CombineOptions options;
};

// The tables to write, each session looked up once and let go before the
// next, so nothing of the registry is held while GDAL works.
Result<std::vector<ClipLayerEntry>> clip_entries(AppHandle& app, const VectorClipOptions& options,
                                                 std::vector<fs::path>& session_files) {
  // session_files gathers each session's GeoPackage and source file. The caller uses them to
  // refuse an output that overlaps an input.
  std::vector<ClipLayerEntry> entries;
  for (const auto& source : options.sources) {
    auto session = get_vector_session(app.state, source.id);
    // An unknown session id fails the whole call. No partial list is returned.
    if (!session) return fail(fmt::format("vector layers {} are not open", source.id));
    session_files.push_back(session->gpkg_path);
    session_files.emplace_back(session->path);
    for (const auto& table : source.tables) {
      const LayerInfo* layer = find_layer(session->info.layers, table);
      if (layer == nullptr) return fail(fmt::format("{}: no table {}", session->info.name, table));
      // The last value is true when the layer has either a CRS name or a CRS code.
      entries.push_back({session->gpkg_path, session->info.name, table,
                         layer->crs_name.has_value() || layer->crs_code.has_value()});
    }
  }
  return entries;
}

Result<VectorOutput> clip_vector_layers(AppHandle& app, ClipArgs& a) {
  const VectorClipOptions& options = a.options;
  // The output is checked before GDAL is required and before any session is looked up.
  OST_TRY(CheckedPath output, ensure_writable(app.state, options.output));
  OST_CHECK(require_gdal(app_gdal_setup()));
  std::vector<fs::path> session_files;
  OST_TRY(std::vector<ClipLayerEntry> entries, clip_entries(app, options, session_files));
  // This happens when there are no sources, or every source lists no tables.
  if (entries.empty()) return fail("No visible vector layer to clip");
  OST_CHECK(check_gpkg_output(output.path().string()));
  // The output may be neither a session's GeoPackage nor its source file.
  for (const auto& file : session_files) OST_CHECK(refuse_input_targets(file, std::span(&output.path(), 1)));
  // GEOS support is probed once, before the job, and then passed to the clip.
  const bool geos = probe_gdal(app_gdal_setup()).geos;
  return run_job(app.shared_from_this(), a.job_id, "clip", [&](Job& job) -> Result<VectorOutput> {
    // The clip writes to the staged file, and the final output path is also passed to it.
    OST_TRY(fs::path staged, job.stage_output(output.path()));
    OST_TRY(VectorOutput result,
            clip_layers_to_gpkg(entries, output.path().string(), options.cutline, geos, staged, job.sink()));
    result.output = output.shown();
    // The final progress report of 100 is sent only after the clip succeeds.
    job.sink()("done", 100);
    return result;
  });
}

// The inputs and the output are read and written where they were judged;
// the answer names them as the page sent them.
Result<CombineResult> combine_vectors(AppHandle& app, CombineArgs& a) {
  // Each input is replaced in place by its checked path. The checked forms are kept in inputs so
  // layer sources can be mapped back afterwards.
  CombineOptions& options = a.options;
  std::vector<CheckedPath> inputs;
  for (auto& input : options.inputs) {
    OST_TRY(CheckedPath checked, ensure_allowed(app.state, input));
    OST_CHECK(check_gdal_reads(app.state, checked));
    input = checked.path().string();
    inputs.push_back(std::move(checked));
  }
  // The output is checked even when there are no inputs. The emptiness test comes after all path
  // checks.
  OST_TRY(CheckedPath output, ensure_writable(app.state, options.output));
  options.output = output.path().string();
  OST_CHECK(require_gdal(app_gdal_setup()));
  // An empty input list passes the loop above, so this is where it is refused.
  if (options.inputs.empty()) return fail("Choose at least one vector file");
  // The output may be none of the inputs.
  for (const auto& input : inputs) OST_CHECK(refuse_input_targets(input.path(), std::span(&output.path(), 1)));
  // No job id: the page follows no progress of it, but it stages like any job.
  return run_job(app.shared_from_this(), "", "combine", [&](Job& job) -> Result<CombineResult> {
    OST_TRY(fs::path staged, job.stage_output(output.path()));
    OST_TRY(CombineResult result, import_vector_source(options, staged));
    result.output = output.shown();
    for (auto& layer : result.layers) {
      for (const auto& input : inputs) {
        // A layer whose source matches no checked input keeps its source unchanged.
        if (layer.source == input.path().string()) layer.source = input.shown();
      }
    }
    return result;
  });
}

// The path needs a read grant and a GDAL read check, and GDAL must be available, before the file's
// polygons are read.
Result<ClipPolygonsResult> read_polygons(AppHandle& app, PathArgs& a) {
  OST_TRY(CheckedPath checked, ensure_allowed(app.state, a.path));
  OST_CHECK(check_gdal_reads(app.state, checked));
  OST_CHECK(require_gdal(app_gdal_setup()));
  return read_clip_polygons(checked.path().string());
}

}  // namespace

// The job id is read from the argument "jobId". combine_vectors takes only "options", since it
// runs without a job id.
std::vector<CommandDef> convert_commands() {
  return {
      make_command<ConvertFileArgs>("convert_file", C::Async,
                                    {arg<&ConvertFileArgs::job_id>("jobId"), arg<&ConvertFileArgs::request>("request")},
                                    convert_file),
      make_command<ClipArgs>("clip_vector_layers", C::Async,
                             {arg<&ClipArgs::job_id>("jobId"), arg<&ClipArgs::options>("options")}, clip_vector_layers),
      make_command<CombineArgs>("combine_vectors", C::Async, {arg<&CombineArgs::options>("options")},
                                combine_vectors),
      make_command<PathArgs>("read_polygons", C::Async, {arg<&PathArgs::path>("path")}, read_polygons),
  };
}

}  // namespace ostramere
