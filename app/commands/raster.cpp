// Raster commands: raster views and their pyramids, MBTiles tiling and
// Cloud-Optimised GeoTIFF export.
#include "app/ipc/dispatcher.h"
#include "app/ipc/events.h"
#include "app/services/app_cache.h"
#include "app/services/app_folders.h"
#include "app/services/gdal_env.h"
#include "app/jobs/job.h"
#include "app/services/paths.h"
#include "core/convert/cog_export.h"
#include "core/raster/raster_pyramid.h"
#include "core/tiling/mbtiles_build.h"
#include "core/tiling/tile_estimate.h"
#include "ostramere_version.h"
#include "core/raster/raster_view.h"

namespace ostramere {

namespace {

namespace fs = std::filesystem;
using C = CommandClass;

Result<RasterInfo> open_raster(AppHandle& app, const std::string& path) {
  OST_TRY(CheckedPath source, ensure_allowed(app.state, path));
  OST_CHECK(check_gdal_reads(app.state, source));
  OST_CHECK(require_gdal(app_gdal_setup()));
  OST_TRY(fs::path cache, app_cache_folder());
  OST_TRY(std::shared_ptr<RasterView> view, open_raster_view(path, source.path(), cache / "rasters"));
  RasterInfo info = raster_info_snapshot(*view);
  insert_raster_view(app.state, info.id, std::move(view));
  return info;
}

Result<RasterInfo> prepare_raster(AppHandle& app, const std::string& id, const std::string& job_id) {
  auto view = get_raster_view(app.state, id);
  if (!view) return fail("raster not open");
  JobProgress job(app.shared_from_this(), job_id);
  std::uint8_t last_sent = 0;
  PyramidProgress progress{[&](double f) { job.progress_prepare(f, last_sent); },
                           [&] { job.finish_raster_progress(last_sent); }};
  return build_raster_pyramid(*view, progress);
}

// A raster GDAL is about to read, checked (no pipe or device beside it, and a
// virtual raster only when the user may read everything it names) and
// replaced in place by the path that was judged.
Status take_raster_input(AppHandle& app, std::string& path) {
  OST_TRY(CheckedPath checked, ensure_allowed(app.state, path));
  OST_CHECK(check_gdal_reads(app.state, checked));
  path = checked.path().string();
  return {};
}

// Every raster the options name, judged and replaced in place.
Status take_raster_inputs(AppHandle& app, std::string& input, std::optional<std::vector<std::string>>& inputs) {
  OST_CHECK(take_raster_input(app, input));
  if (inputs) {
    for (auto& entry : *inputs) OST_CHECK(take_raster_input(app, entry));
  }
  return {};
}

struct CogArgs {
  std::string job_id;
  CogOptions options;
};

// The export reads and writes the paths the allow-list answered; the answer
// still names the output as the page gave it.
Result<CogResult> export_cog(AppHandle& app, CogArgs& a) {
  CogOptions& options = a.options;
  OST_CHECK(take_raster_inputs(app, options.input_path, options.inputs));
  OST_TRY(CheckedPath output, ensure_writable(app.state, options.output_path));
  options.output_path = output.path().string();
  OST_CHECK(check_cog_paths(options));
  return run_job(app.shared_from_this(), a.job_id, "cog", [&](Job& job) -> Result<CogResult> {
    OST_TRY(fs::path staged, job.stage_output(output.path()));
    OST_TRY(CogResult result, write_cog(app_gdal_setup(), options, staged, job.sink()));
    result.output_path = output.shown();
    job.sink()("done", 100);
    return result;
  });
}

// The build on the paths the allow-list answered (links resolved); the
// answer still names the output as the page gave it.
Result<MbtilesResult> convert_raster(AppHandle& app, const std::string& job_id, ConvertOptions options) {
  OST_CHECK(take_raster_inputs(app, options.input_path, options.inputs));
  OST_TRY(CheckedPath output, ensure_writable(app.state, options.output_path));
  options.output_path = output.path().string();
  const GdalSetup setup = app_gdal_setup();
  OST_CHECK(require_gdal(setup));
  // The band folder, the VRTs and the other work files lie beside the staged
  // output: on the output's file system, which the disk check measures.
  return run_job(app.shared_from_this(), job_id, "tiling", [&](Job& job) -> Result<MbtilesResult> {
    OST_TRY(fs::path staged, job.stage_output(output.path()));
    OST_TRY(MbtilesResult result, build_mbtiles(options, setup, kProgramVersion, staged, job.sink()));
    result.output_path = output.shown();
    return result;
  });
}

struct PathArgs {
  std::string path;
};
struct IdArgs {
  std::string id;
};
struct PrepareArgs {
  std::string id;
  std::string job_id;
};
struct ConvertRasterArgs {
  std::string job_id;
  ConvertOptions options;
};
struct EstimateArgs {
  EstimateRequest request;
};

}  // namespace

std::vector<CommandDef> raster_commands() {
  return {
      make_command<PathArgs>("open_raster", C::Async, {arg<&PathArgs::path>("path")},
                             [](AppHandle& app, PathArgs& a) { return open_raster(app, a.path); }),
      make_command<PrepareArgs>("prepare_raster", C::Async,
                                {arg<&PrepareArgs::id>("id"), arg<&PrepareArgs::job_id>("jobId")},
                                [](AppHandle& app, PrepareArgs& a) { return prepare_raster(app, a.id, a.job_id); }),
      make_command<IdArgs>("close_raster", C::Sync, {arg<&IdArgs::id>("id")},
                           [](AppHandle& app, IdArgs& a) -> Result<std::nullptr_t> {
                             // The view ends with its last holder (a tile request or a build may still hold it).
                             remove_raster_view(app.state, a.id);
                             return nullptr;
                           }),
      make_command<ConvertRasterArgs>(
          "convert_raster", C::Async,
          {arg<&ConvertRasterArgs::job_id>("jobId"), arg<&ConvertRasterArgs::options>("options")},
          [](AppHandle& app, ConvertRasterArgs& a) { return convert_raster(app, a.job_id, std::move(a.options)); }),
      make_command<EstimateArgs>("estimate_tiles", C::Sync, {arg<&EstimateArgs::request>("request")},
                                 [](AppHandle&, EstimateArgs& a) -> Result<std::uint64_t> {
                                   const auto& r = a.request;
                                   return count_tiles(r.bounds, r.min_zoom, r.max_zoom);
                                 }),
      make_command<CogArgs>("export_cog", C::Async, {arg<&CogArgs::job_id>("jobId"), arg<&CogArgs::options>("options")},
                            export_cog),
  };
}

}  // namespace ostramere
