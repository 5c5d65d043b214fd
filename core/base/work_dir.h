// Private work folders: always new, never shared between two users, removed
// with everything in them when their owner ends, and removed at a normal end
// of the program for owners that are still alive.
//
// Each folder "<name>" has a lock file "<name>.lock" beside it, made before
// the folder and locked (flock) for the folder's whole life. A program that
// was killed leaves both behind with the lock free, so a later start can tell
// its folders from those of a program still running and remove only them.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/base/error.h"

namespace ostramere {

class WorkDir {
 public:
  // Creates "<base>/<prefix>XXXXXX" (six random letters and digits) and its
  // lock file; the base folder and its missing parents are created first and
  // a relative base is taken against the current folder. Without a base the
  // default base is used (`set_default_work_base`), else the system's
  // temporary folder. Both are created exclusively, never through a link.
  // Failures are I/O errors.
  static Result<std::unique_ptr<WorkDir>> create(const std::optional<std::filesystem::path>& base,
                                                 const std::string& prefix);

  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit WorkDir(std::filesystem::path path);
  std::filesystem::path path_;
};

// Where work folders without a base of their own go from now on: a folder
// the start sweeps (`remove_abandoned_work_dirs`), so that a killed run's
// are removed too, which the system's temporary folder never does.
void set_default_work_base(std::filesystem::path base);

// Removes every work folder whose owner is still alive (the program's normal
// end runs this by itself; exposed for tests and explicit shutdown).
void remove_live_work_dirs();

// Removes the work folders directly under `base` whose lock is free (their
// program ended without removing them), with their lock files, and lock files
// left without a folder. A folder without a lock file beside it is never
// touched: it is not a work folder. Answers how many folders were removed;
// a base that cannot be listed counts none.
std::size_t remove_abandoned_work_dirs(const std::filesystem::path& base);
// The same, handing each abandoned folder to `before_removal` (its lock
// held, so no other start works on it) before it goes.
std::size_t remove_abandoned_work_dirs(const std::filesystem::path& base,
                                       const std::function<void(const std::filesystem::path&)>& before_removal);

}  // namespace ostramere
