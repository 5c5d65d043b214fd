/*
 * Walks a folder tree and collects every entry whose name is a partial, either by is_partial_name
 * or by a plain ".partial" ending.
 */
#include "tests/support/staged.h"

#include "core/base/partial_files.h"

namespace ostramere::testing {

namespace fs = std::filesystem;

std::vector<fs::path> partial_leftovers(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A folder that cannot be opened, or an error partway through, ends the walk with what was found
  // so far instead of throwing.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (is_partial_name(name) || name.ends_with(".partial")) out.push_back(it->path());
  }
  return out;
}

}  // namespace ostramere::testing
