// Core writers run as a job runs them: at a staged path, placed over the
// target only when they succeed (the staging folder goes either way), and
// the search for partials a run left behind.
#pragma once

#include <filesystem>
#include <vector>

#include "core/base/error.h"
#include "core/base/staged_outputs.h"

namespace ostramere::testing {

// `write(staged)` answers a Result; on success the staged file is committed
// over `target`, on failure the error names the target, not the staging.
template <class Write>
auto write_staged(const std::filesystem::path& target, Write&& write) -> decltype(write(std::filesystem::path())) {
  StagedOutputs outputs;
  auto staged = outputs.stage_file(target);
  if (!staged) return std::unexpected(staged.error());
  auto result = write(*staged);
  if (!result) return std::unexpected(outputs.as_targets(result.error()));
  if (auto committed = outputs.commit(); !committed) return std::unexpected(committed.error());
  return result;
}

// Every file or folder under `folder` (at any depth) that bears a partial's
// name: "<name>.ostramere.<token>.partial" or a download's "<name>.partial".
std::vector<std::filesystem::path> partial_leftovers(const std::filesystem::path& folder);

}  // namespace ostramere::testing
