// Private work folders: made with mkdtemp (always new, never shared between
// two users), removed with everything in them when their owner ends, and
// removed at a normal end of the program for owners that are still alive.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/base/error.h"

namespace ostramere {

class WorkDir {
 public:
  // Creates "<base>/<prefix>XXXXXX" (six random letters and digits); the base
  // folder and its missing parents are created first and a relative base is
  // taken against the current folder. Without a base the system's temporary
  // folder is used. Failures are I/O errors.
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

// Removes every work folder whose owner is still alive (the program's normal
// end runs this by itself; exposed for tests and explicit shutdown).
void remove_live_work_dirs();

}  // namespace ostramere
