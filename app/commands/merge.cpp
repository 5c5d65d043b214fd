// Merge and hand-off commands: the merge preview, merging survey archives
// into one GeoPackage, and the hand-off of an open survey to other formats.
#include <filesystem>
#include <optional>

#include "app/ipc/dispatcher.h"
#include "app/jobs/job.h"
#include "app/services/app_cache.h"
#include "app/services/gdal_env.h"
#include "app/services/paths.h"
#include "core/archive/work_folder_text.h"
#include "core/convert/handoff.h"
#include "core/convert/merge_preview.h"
#include "core/convert/merge_surveys.h"

namespace ostramere {

namespace {

namespace fs = std::filesystem;
using C = CommandClass;

// The picked archives exactly as the page sent them; checked_sources judges each one against the
// grants.
struct SourcesArgs {
  std::vector<std::string> sources;
};
// The job id is the one run_job starts the merge under; the request carries the output path, the
// sources and the merge settings.
struct MergeArgs {
  std::string job_id;
  MergeRequest request;
};
// The request names the open backup to hand off and the output it is written to.
struct HandoffArgs {
  std::string job_id;
  HandoffRequest request;
};

// "merge" in the local application-data folder, created and allowed; none
// when that folder cannot be resolved or made (the archives then unpack in
// the system's temporary folder).
std::optional<fs::path> merge_work_dir(AppHandle& app) {
  // With no cache folder there is no work folder, and the caller receives none.
  auto cache = app_cache_folder();
  if (!cache) return std::nullopt;
  fs::path folder = *cache / "merge";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::nullopt;
  // The folder joins the grants before it is handed out, so the work inside it passes the same
  // path rules as the user's files.
  allow_dir(app.state, folder);
  return folder;
}

// Every path must pass ensure_allowed, and the first refused one fails the whole list; each
// MergeSource keeps the page's text beside the checked path.
Result<std::vector<MergeSource>> checked_sources(AppHandle& app, const std::vector<std::string>& paths) {
  std::vector<MergeSource> sources;
  for (const auto& path : paths) {
    OST_TRY(CheckedPath checked, ensure_allowed(app.state, path));
    sources.push_back({path, checked.path()});
  }
  return sources;
}

Result<MergePreview> merge_preview(AppHandle& app, SourcesArgs& a) {
  OST_TRY(auto sources, checked_sources(app, a.sources));
  auto preview = preview_merge(sources, merge_work_dir(app));
  // A failure passes through without_work_folder before it reaches the page, the same as in
  // merge_surveys.
  if (!preview) return fail(without_work_folder(preview.error()));
  return preview;
}

Result<MergeResult> merge_surveys(AppHandle& app, MergeArgs& a) {
  // The output and all sources are judged before run_job, so a refused path fails the command and
  // no job starts.
  OST_TRY(CheckedPath out, ensure_writable(app.state, a.request.out_path));
  OST_TRY(auto sources, checked_sources(app, a.request.sources));
  // The archives unpack in the job's own work folder.
  return run_job(app.shared_from_this(), a.job_id, "merge", [&](Job& job) -> Result<MergeResult> {
    MergeHooks hooks;
    hooks.progress = job.sink();
    // A media folder the merge asks to write is accepted only when the grants let the user write
    // there; otherwise its refusal stops the merge.
    hooks.approve_media_folder = [&app](const fs::path& folder) -> Status {
      OST_CHECK(ensure_writable(app.state, folder.string()));
      return {};
    };
    auto result = merge_survey_archives(app_gdal_setup(), a.request, sources, out.path(), job.work_dir(),
                                        job.outputs(), hooks);
    if (!result) return fail(without_work_folder(result.error()));
    return result;
  });
}

Result<HandoffResult> handoff_survey(AppHandle& app, HandoffArgs& a) {
  OST_TRY(CheckedPath output, ensure_writable(app.state, a.request.output));
  // The backup is looked up before the job starts; an id with no open backup fails at once.
  auto backup = get_backup(app.state, a.request.backup_id);
  if (!backup) return fail("Backup is not open");
  return run_job(app.shared_from_this(), a.job_id, "handoff", [&](Job& job) -> Result<HandoffResult> {
    return handoff_export(app_gdal_setup(), *backup, a.request, output.path(), job.outputs(), job.sink());
  });
}

}  // namespace

std::vector<CommandDef> merge_commands() {
  return {
      make_command<SourcesArgs>("merge_preview", C::Async, {arg<&SourcesArgs::sources>("sources")}, merge_preview),
      make_command<MergeArgs>("merge_surveys", C::Async,
                              {arg<&MergeArgs::job_id>("jobId"), arg<&MergeArgs::request>("request")}, merge_surveys),
      make_command<HandoffArgs>("handoff_survey", C::Async,
                                {arg<&HandoffArgs::job_id>("jobId"), arg<&HandoffArgs::request>("request")},
                                handoff_survey),
  };
}

}  // namespace ostramere
