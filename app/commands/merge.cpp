// Merge and hand-off commands.
#include "app/ipc/dispatcher.h"

namespace ostramere {

namespace {

using C = CommandClass;

struct SourcesArgs {
  std::vector<std::string> sources;
};
struct JobRequestArgs {
  std::string job_id;
  RecordArg request;
};

}  // namespace

std::vector<CommandDef> merge_commands() {
  return {
      make_command<SourcesArgs>("merge_preview", C::Async, {arg<&SourcesArgs::sources>("sources")},
                                unbuilt<SourcesArgs>("merge_preview")),
      make_command<JobRequestArgs>("merge_surveys", C::Async,
                                   {arg<&JobRequestArgs::job_id>("jobId"), arg<&JobRequestArgs::request>("request")},
                                   unbuilt<JobRequestArgs>("merge_surveys")),
      make_command<JobRequestArgs>("handoff_survey", C::Async,
                                   {arg<&JobRequestArgs::job_id>("jobId"), arg<&JobRequestArgs::request>("request")},
                                   unbuilt<JobRequestArgs>("handoff_survey")),
  };
}

}  // namespace ostramere
