// Raster commands: raster views and their pyramids, MBTiles tiling and
// Cloud-Optimised GeoTIFF export.
#include "app/ipc/dispatcher.h"

namespace ostramere {

namespace {

using C = CommandClass;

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
      make_command<PathArgs>("open_raster", C::Async, {arg<&PathArgs::path>("path")}, unbuilt<PathArgs>("open_raster")),
      make_command<PrepareArgs>("prepare_raster", C::Async,
                                {arg<&PrepareArgs::id>("id"), arg<&PrepareArgs::job_id>("jobId")},
                                unbuilt<PrepareArgs>("prepare_raster")),
      make_command<IdArgs>("close_raster", C::Sync, {arg<&IdArgs::id>("id")}, unbuilt<IdArgs>("close_raster")),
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
