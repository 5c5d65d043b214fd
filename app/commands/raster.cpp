// Raster commands: raster views and their pyramids, MBTiles tiling and
// Cloud-Optimised GeoTIFF export.
#include "app/ipc/dispatcher.h"
#include "app/ipc/events.h"
#include "app/services/app_cache.h"
#include "app/services/app_folders.h"
#include "app/services/gdal_env.h"
#include "app/services/paths.h"
#include "core/raster/raster_pyramid.h"
#include "core/raster/raster_view.h"

namespace ostramere {

namespace {

namespace fs = std::filesystem;
using C = CommandClass;

Result<Json> open_raster(AppHandle& app, const std::string& path) {
  OST_TRY(fs::path source, ensure_allowed(app.state, path));
  OST_CHECK(check_gdal_reads(app.state, source, path));
  OST_CHECK(require_gdal(app_gdal_setup()));
  OST_TRY(fs::path cache, app_cache_folder());
  OST_TRY(std::shared_ptr<RasterView> view, open_raster_view(path, source, cache / "rasters"));
  RasterInfo info = raster_info_snapshot(*view);
  insert_raster_view(app.state, info.id, std::move(view));
  return to_json(info);
}

Result<Json> prepare_raster(AppHandle& app, const std::string& id, const std::string& job_id) {
  auto view = get_raster_view(app.state, id);
  if (!view) return fail("raster not open");
  JobProgress job(app.shared_from_this(), job_id);
  std::uint8_t last_sent = 0;
  PyramidProgress progress{[&](double f) { job.progress_prepare(f, last_sent); },
                           [&] { job.finish_raster_progress(last_sent); }};
  OST_TRY(RasterInfo info, build_raster_pyramid(*view, progress));
  return to_json(info);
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
struct JobOptionsArgs {
  std::string job_id;
  RecordArg options;
};
struct EstimateArgs {
  RecordArg request;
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
                           [](AppHandle& app, IdArgs& a) -> Result<Json> {
                             // The view ends with its last holder (a tile request or a build may still hold it).
                             remove_raster_view(app.state, a.id);
                             return Json(nullptr);
                           }),
      make_command<JobOptionsArgs>("convert_raster", C::Async,
                                   {arg<&JobOptionsArgs::job_id>("jobId"), arg<&JobOptionsArgs::options>("options")},
                                   unbuilt<JobOptionsArgs>("convert_raster")),
      make_command<EstimateArgs>("estimate_tiles", C::Sync, {arg<&EstimateArgs::request>("request")},
                                 unbuilt<EstimateArgs>("estimate_tiles")),
      make_command<JobOptionsArgs>("export_cog", C::Async,
                                   {arg<&JobOptionsArgs::job_id>("jobId"), arg<&JobOptionsArgs::options>("options")},
                                   unbuilt<JobOptionsArgs>("export_cog")),
  };
}

}  // namespace ostramere
