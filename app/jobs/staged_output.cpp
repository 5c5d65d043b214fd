/*
 * Keeps one process-wide set of reserved temporary names under one mutex, so two jobs cannot stage
 * the same temporary. stage unlinks any leftover and reserves the name; commit checks that the
 * temporary is a regular file still reserved and renames it over the target. An uncommitted
 * temporary is unlinked by its owner's release or, at normal exit, by the atexit handler;
 * whichever erases the name from the set first does the unlink.
 */
#include "app/jobs/staged_output.h"

#include "core/base/atomic_file.h"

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
    // Registered inside the one-time initialiser, so the handler is installed once, on first use.
    std::atexit(remove_at_exit);
    return made;
  }();
  return *r;
}

// Reads errno itself, so it must be called right after the failing call.
CoreError io_error_at(const fs::path& path) { return CoreError::io(path.string() + ": " + std::strerror(errno)); }

}  // namespace

Result<StagedOutput> StagedOutput::stage(const fs::path& target, std::optional<fs::path> temporary) {
  fs::path temp = temporary ? *temporary : fs::path(target.string() + ".part");
  // For target /a/map.tif the default is /a/map.tif.part; a temporary in another folder, with the
  // target's own name, or with no file name is refused.
  if (temp.parent_path() != target.parent_path() || temp.filename() == target.filename() || !temp.has_filename()) {
    return fail(CoreError::message("The temporary name " + temp.string() + " is not beside " + target.string() +
                                   "."));
  }
  auto& r = reserved();
  std::lock_guard lock(r.mutex);
  if (r.temporaries.contains(temp)) {
    return fail(CoreError::message(target.string() + " is already being written by another job."));
  }
  // Done under the lock, so no other job can reserve the name between the unlink and the insert;
  // ENOENT only means nothing was left.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return fail(io_error_at(temp));
  r.temporaries.insert(temp);
  return StagedOutput(target, temp);
}

StagedOutput::StagedOutput(fs::path target, fs::path temporary)
    : target_(std::move(target)), temporary_(std::move(temporary)) {}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)), committed_(other.committed_) {
  // An empty temporary makes the source's release return early, so only the new owner removes the
  // file.
  other.temporary_.clear();
}

StagedOutput& StagedOutput::operator=(StagedOutput&& other) noexcept {
  if (this != &other) {
    // The temporary this object held is removed first, unless it was committed.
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
  // lstat does not follow links, so a link at the temporary name is refused rather than renamed
  // over the target.
  if (::lstat(temporary_.c_str(), &st) != 0) return fail(io_error_at(temporary_));
  if (!S_ISREG(st.st_mode)) {
    return fail(CoreError::io(temporary_.string() + " is not a regular file."));
  }
  auto& r = reserved();
  std::lock_guard lock(r.mutex);
  if (!r.temporaries.contains(temporary_)) {
    return fail(CoreError::io(temporary_.string() + " was removed before it was complete."));
  }
  if (std::error_code ec = rename_into_place(temporary_, target_)) {
    return fail(CoreError::io(target_.string() + ": " + ec.message()));
  }
  // Erased only after the rename succeeds; on failure the name stays reserved and release removes
  // the temporary later.
  r.temporaries.erase(temporary_);
  committed_ = true;
  return {};
}

void remove_staged_outputs() {
  auto& r = reserved();
  std::lock_guard lock(r.mutex);
  // Unlink failures are ignored; the set is emptied either way, so a later release finds nothing
  // and unlinks nothing.
  for (const auto& temp : r.temporaries) ::unlink(temp.c_str());
  r.temporaries.clear();
}

}  // namespace ostramere
