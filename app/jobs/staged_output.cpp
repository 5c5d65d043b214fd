#include "app/jobs/staged_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// The temporaries of outputs not yet committed. Never destroyed, so the exit
// handler can run after other static objects are gone.
struct Reserved {
  std::mutex mutex;
  std::set<fs::path> temporaries;
};

void remove_at_exit() { remove_staged_outputs(); }

Reserved& reserved() {
  static Reserved* r = [] {
    auto* made = new Reserved();
    std::atexit(remove_at_exit);
    return made;
  }();
  return *r;
}

CoreError io_error_at(const fs::path& path) { return CoreError::io(path.string() + ": " + std::strerror(errno)); }

Status sync_path(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(io_error_at(path));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) {
    errno = err;
    return fail(io_error_at(path));
  }
  return {};
}

}  // namespace

Result<StagedOutput> StagedOutput::stage(const fs::path& target, std::optional<fs::path> temporary) {
  fs::path temp = temporary ? *temporary : fs::path(target.string() + ".part");
  if (temp.parent_path() != target.parent_path() || temp.filename() == target.filename() || !temp.has_filename()) {
    return fail(CoreError::message("The temporary name " + temp.string() + " is not beside " + target.string() +
                                   "."));
  }
  auto& r = reserved();
  std::lock_guard lock(r.mutex);
  if (r.temporaries.contains(temp)) {
    return fail(CoreError::message(target.string() + " is already being written by another job."));
  }
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return fail(io_error_at(temp));
  r.temporaries.insert(temp);
  return StagedOutput(target, temp);
}

StagedOutput::StagedOutput(fs::path target, fs::path temporary)
    : target_(std::move(target)), temporary_(std::move(temporary)) {}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)), committed_(other.committed_) {
  other.temporary_.clear();
}

StagedOutput& StagedOutput::operator=(StagedOutput&& other) noexcept {
  if (this != &other) {
    release();
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    committed_ = other.committed_;
    other.temporary_.clear();
  }
  return *this;
}

StagedOutput::~StagedOutput() { release(); }

void StagedOutput::release() {
  if (temporary_.empty() || committed_) return;
  auto& r = reserved();
  std::lock_guard lock(r.mutex);
  // Gone from the set means the exit handler already removed it.
  if (r.temporaries.erase(temporary_) == 0) return;
  ::unlink(temporary_.c_str());
}

Status StagedOutput::commit() {
  if (committed_ || temporary_.empty()) {
    return fail(CoreError::message(target_.string() + " was already completed."));
  }
  struct stat st{};
  if (::lstat(temporary_.c_str(), &st) != 0) return fail(io_error_at(temporary_));
  if (!S_ISREG(st.st_mode)) {
    return fail(CoreError::io(temporary_.string() + " is not a regular file."));
  }
  OST_CHECK(sync_path(temporary_, O_RDONLY));
  auto& r = reserved();
  std::lock_guard lock(r.mutex);
  if (!r.temporaries.contains(temporary_)) {
    return fail(CoreError::io(temporary_.string() + " was removed before it was complete."));
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(io_error_at(target_));
  r.temporaries.erase(temporary_);
  committed_ = true;
  // The rename is only durable once the folder is; a failure here leaves a
  // complete output in place, so it is not reported as a failed job.
  fs::path folder = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  (void)sync_path(folder, O_RDONLY | O_DIRECTORY);
  return {};
}

void remove_staged_outputs() {
  auto& r = reserved();
  std::lock_guard lock(r.mutex);
  for (const auto& temp : r.temporaries) ::unlink(temp.c_str());
  r.temporaries.clear();
}

}  // namespace ostramere
