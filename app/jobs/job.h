// The frame every long command runs in (file conversion, clipping, COG
// export, MBTiles tiling, combining, merging, the hand-off, bundle building,
// downloads): the job id the page chose, the progress sink that turns
// reports into window events for that id, a work folder of its own, and the
// outputs it stages (`StagedOutputs`). A job's body adds only its steps, and
// the core steps it calls write only where the job tells them (a staged
// path, a staging folder or the work folder). When the job ends, the work
// folder goes and so does every staged output that was not committed,
// whether the body succeeded, failed or threw, and at a normal end of the
// program for jobs still running. A program that is killed leaves both to
// the next start: the work folder by its lock (`remove_abandoned_work_dirs`),
// the staged outputs by the ledger of partials (`remove_abandoned_partials`).
#pragma once

#include <filesystem>
#include <type_traits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ipc/events.h"
#include "app/services/app_folders.h"
#include "core/base/error.h"
#include "core/base/staged_outputs.h"
#include "core/base/work_dir.h"
#include "core/convert/convert_request.h"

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
  AppHandle& app() const { return progress_.app(); }
  // Each report becomes a "convert:progress" event of this job, except the
  // closing ("done", 100): that one is held until the outputs are in place
  // (`run_job` sends it after the commit), so the page never hears of an
  // output that is not there yet.
  const PhaseSink& sink() const { return sink_; }
  // Empty and the job's alone; gone when the job ends.
  const std::filesystem::path& work_dir() const { return work_dir_->path(); }
  StagedOutputs& outputs() { return outputs_; }

  // `outputs().stage_file(target)`: where the steps write `target`.
  Result<std::filesystem::path> stage_output(const std::filesystem::path& target);
  // Puts the outputs staged so far in place, then sends a held ("done", 100).
  Status commit_outputs();

 private:
  Job(App app, std::string job_id, std::unique_ptr<WorkDir> work_dir);

  JobProgress progress_;
  PhaseSink sink_;
  bool done_held_ = false;
  // The staging folders end before the work folder.
  std::unique_ptr<WorkDir> work_dir_;
  StagedOutputs outputs_;
};

// Runs `steps` (a callable taking `Job&` and answering a `Result`) in a
// job's frame and commits its outputs when the steps succeed; a failure of
// the start, the steps or a commit is answered with every staging folder in
// its text replaced by the folder the user chose, with nothing of the job
// left behind. A body that wants events after its outputs are in place
// commits them itself first (`Job::commit_outputs`).
template <class Steps>
auto run_job(App app, std::string job_id, std::string_view kind, Steps&& steps,
             const std::optional<std::filesystem::path>& work_base) -> std::invoke_result_t<Steps&, Job&> {
  OST_TRY(std::unique_ptr<Job> job, Job::start(std::move(app), std::move(job_id), kind, work_base));
  auto result = steps(*job);
  if (!result) return fail(job->outputs().as_targets(result.error()));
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
