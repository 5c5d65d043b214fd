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
    : progress_(std::move(app), std::move(job_id)), work_dir_(std::move(work_dir)) {}

Job::~Job() = default;

Result<fs::path> Job::stage_output(const fs::path& target, std::optional<fs::path> temporary) {
  OST_TRY(StagedOutput staged, StagedOutput::stage(target, std::move(temporary)));
  fs::path temp = staged.temporary();
  outputs_.push_back(std::move(staged));
  return temp;
}

Status Job::commit_outputs() {
  for (auto& output : outputs_) {
    if (output.committed()) continue;
    OST_CHECK(output.commit());
  }
  return {};
}

}  // namespace ostramere
