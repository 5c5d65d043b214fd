// An output written under a temporary name beside its target and moved to
// the target by one rename when it is whole. Until then the target keeps its
// old content; a staged output that is never committed (a failed job, or a
// program that ends normally with the job still running) is removed.
#pragma once

#include <filesystem>
#include <optional>

#include "core/base/error.h"

namespace ostramere {

class StagedOutput {
 public:
  // Reserves `temporary` for `target` (default: the target's name followed by
  // ".part"). Preconditions: the caller has checked that it may write the
  // target (`ensure_writable`) and that it is no input of the job.
  // The temporary must sit in the target's folder, so the final rename never
  // crosses a file system. A file or link left at the temporary name by an
  // earlier run is removed (a link itself, never what it points to); the
  // writer creates the file. Fails when another job of this program has the
  // same temporary name reserved: "{} is already being written by another job.".
  static Result<StagedOutput> stage(const std::filesystem::path& target,
                                    std::optional<std::filesystem::path> temporary = std::nullopt);

  StagedOutput(StagedOutput&& other) noexcept;
  StagedOutput& operator=(StagedOutput&& other) noexcept;
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;
  ~StagedOutput();

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporary() const { return temporary_; }
  bool committed() const { return committed_; }

  // Flushes the temporary file to disk, renames it over the target (an old
  // target is replaced only now) and flushes the folder. Fails when the
  // temporary file is missing or is not a regular file; the target is then
  // left as it was. Committing twice fails.
  Status commit();

 private:
  StagedOutput(std::filesystem::path target, std::filesystem::path temporary);
  void release();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool committed_ = false;
};

// Removes the temporaries of every output still staged (the program's normal
// end runs this by itself; exposed for tests).
void remove_staged_outputs();

}  // namespace ostramere
