// The frame every long command runs in (file conversion, tiling, merging,
// bundle building): the job id the page chose, the progress sink that turns
// reports into window events for that id, a work folder of its own, and the
// outputs it writes under temporary names. A job's body adds only its steps:
// when the job ends, the work folder goes and so does every output that was
// not committed, whether the body succeeded, failed or threw, and at a normal
// end of the program for jobs still running. A program that is killed leaves
// its work folder to the next start (`remove_abandoned_work_folders`).
#pragma once

#include <filesystem>
#include <type_traits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/events.h"
#include "app/jobs/staged_output.h"
#include "app/services/app_folders.h"
#include "core/base/error.h"
#include "core/base/work_dir.h"

namespace ostramere {

class Job {
 public:
  // Starts a job. Its work folder is "<kind>-XXXXXX" in `work_base` (the
  // jobs folder of the local data folder by default; the system's temporary
  // folder when there is none). Fails only when the folder cannot be made.
  static Result<std::unique_ptr<Job>> start(App app, std::string job_id, std::string_view kind);
  static Result<std::unique_ptr<Job>> start(App app, std::string job_id, std::string_view kind,
                                            const std::optional<std::filesystem::path>& work_base);

  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job();

  const std::string& id() const { return progress_.job_id(); }
  const JobProgress& progress() const { return progress_; }
  // Empty and the job's alone; gone when the job ends.
  const std::filesystem::path& work_dir() const { return work_dir_->path(); }

  // Reserves the temporary name of an output (see `StagedOutput::stage`) and
  // answers it; the job's steps write there and never at the target.
  Result<std::filesystem::path> stage_output(const std::filesystem::path& target,
                                             std::optional<std::filesystem::path> temporary = std::nullopt);
  // Moves every staged output not yet committed to its target, in the order
  // they were staged; the first failure stops and is answered.
  Status commit_outputs();

 private:
  Job(App app, std::string job_id, std::unique_ptr<WorkDir> work_dir);

  JobProgress progress_;
  // Outputs end before the work folder, which they may refer to.
  std::unique_ptr<WorkDir> work_dir_;
  std::vector<StagedOutput> outputs_;
};

// Runs `steps` (a callable taking `Job&` and answering a `Result`) in a
// job's frame and commits its outputs when the steps succeed; a failure of
// the start, the steps or a commit is answered as it is, with nothing of the
// job left behind. The steps send their own progress; a body that wants its
// last event after the outputs are in place commits them itself first
// (`Job::commit_outputs`).
template <class Steps>
auto run_job(App app, std::string job_id, std::string_view kind, Steps&& steps,
             const std::optional<std::filesystem::path>& work_base) -> std::invoke_result_t<Steps&, Job&> {
  OST_TRY(std::unique_ptr<Job> job, Job::start(std::move(app), std::move(job_id), kind, work_base));
  auto result = steps(*job);
  if (!result) return result;
  OST_CHECK(job->commit_outputs());
  return result;
}

// The same with the work folder in the jobs folder.
template <class Steps>
auto run_job(App app, std::string job_id, std::string_view kind, Steps&& steps)
    -> std::invoke_result_t<Steps&, Job&> {
  return run_job(std::move(app), std::move(job_id), kind, std::forward<Steps>(steps), jobs_dir());
}

}  // namespace ostramere
