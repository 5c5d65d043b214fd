/*
 * Makes a job's work folder and progress forwarder, and holds back the closing ("done", 100)
 * report until commit_outputs has put the staged outputs in place.
 */
#include "app/jobs/job.h"

namespace ostramere {

namespace fs = std::filesystem;

Result<std::unique_ptr<Job>> Job::start(App app, std::string job_id, std::string_view kind) {
  return start(std::move(app), std::move(job_id), kind, jobs_dir());
}

Result<std::unique_ptr<Job>> Job::start(App app, std::string job_id, std::string_view kind,
                                        const std::optional<fs::path>& work_base) {
  OST_TRY(std::unique_ptr<WorkDir> work, WorkDir::create(work_base, std::string(kind) + "-"));
  return std::unique_ptr<Job>(new Job(std::move(app), std::move(job_id), std::move(work)));
}

Job::Job(App app, std::string job_id, std::unique_ptr<WorkDir> work_dir)
    : progress_(std::move(app), std::move(job_id)), work_dir_(std::move(work_dir)) {
  // Captures `this`; the job cannot be copied, and the sink is a member, so it lives exactly as
  // long as the job.
  sink_ = [this](const std::string& phase, std::uint8_t percent) {
    if (phase == "done" && percent == 100) {
      done_held_ = true;
      return;
    }
    progress_.forward_progress(phase, percent);
  };
}

Job::~Job() = default;

Result<fs::path> Job::stage_output(const fs::path& target) { return outputs_.stage_file(target); }

Status Job::commit_outputs() {
  OST_CHECK(outputs_.commit());
  // std::exchange clears the flag, so a held "done" is forwarded once even when commit_outputs is
  // called again.
  if (std::exchange(done_held_, false)) progress_.forward_progress("done", 100);
  return {};
}

}  // namespace ostramere
