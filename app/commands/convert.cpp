// Conversion commands: any-format conversion, vector clipping and combining,
// clip polygons from files.
#include <filesystem>

#include "app/ipc/dispatcher.h"
#include "app/jobs/job.h"
#include "app/services/gdal_env.h"
#include "app/services/paths.h"
#include "core/convert/convert_any.h"
#include "core/vector/vectors.h"

namespace ostramere {

namespace {

using C = CommandClass;

struct ConvertFileArgs {
  std::string job_id;
  ConvertRequest request;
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

// The paths a conversion may write beside `output`: the KMZ it packs into
// (out.kml becomes out.kmz) needs the same grant as the output itself.
Status check_outputs(AppHandle& app, const ConvertRequest& request) {
  OST_CHECK(ensure_writable(app.state, request.output));
  if (request.format == "KMZ" && !request.zip.value_or(false)) {
    std::filesystem::path packed(request.output);
    packed.replace_extension("kmz");
    OST_CHECK(ensure_writable(app.state, packed.string()));
  }
  return {};
}

Result<Json> convert_file(AppHandle& app, ConvertFileArgs& a) {
  OST_TRY(std::filesystem::path input, ensure_allowed(app.state, a.request.input));
  OST_CHECK(check_gdal_reads(app.state, input, a.request.input));
  OST_CHECK(check_outputs(app, a.request));
  return run_job(app.shared_from_this(), a.job_id, "convert", [&](Job& job) -> Result<Json> {
    const JobProgress& progress = job.progress();
    PhaseSink sink = [&progress](const std::string& phase, std::uint8_t percent) {
      progress.forward_progress(phase, percent);
    };
    OST_TRY(ConvertResult result, convert_any(app_gdal_setup(), a.request, sink));
    return convert_result_json(result);
  });
}

}  // namespace

std::vector<CommandDef> convert_commands() {
  return {
      make_command<ConvertFileArgs>("convert_file", C::Async,
                                    {arg<&ConvertFileArgs::job_id>("jobId"), arg<&ConvertFileArgs::request>("request")},
                                    convert_file),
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
