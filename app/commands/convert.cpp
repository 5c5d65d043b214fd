// Conversion commands: any-format conversion, vector clipping and combining,
// clip polygons from files.
#include "app/ipc/dispatcher.h"

namespace ostramere {

namespace {

using C = CommandClass;

struct JobRequestArgs {
  std::string job_id;
  RecordArg request;
};
struct JobOptionsArgs {
  std::string job_id;
  RecordArg options;
};
struct OptionsArgs {
  RecordArg options;
};
struct PathArgs {
  std::string path;
};

}  // namespace

std::vector<CommandDef> convert_commands() {
  return {
      make_command<JobRequestArgs>("convert_file", C::Async,
                                   {arg<&JobRequestArgs::job_id>("jobId"), arg<&JobRequestArgs::request>("request")},
                                   unbuilt<JobRequestArgs>("convert_file")),
      make_command<JobOptionsArgs>("clip_vector_layers", C::Async,
                                   {arg<&JobOptionsArgs::job_id>("jobId"), arg<&JobOptionsArgs::options>("options")},
                                   unbuilt<JobOptionsArgs>("clip_vector_layers")),
      make_command<OptionsArgs>("combine_vectors", C::Async, {arg<&OptionsArgs::options>("options")},
                                unbuilt<OptionsArgs>("combine_vectors")),
      make_command<PathArgs>("read_polygons", C::Async, {arg<&PathArgs::path>("path")},
                             unbuilt<PathArgs>("read_polygons")),
  };
}

}  // namespace ostramere
