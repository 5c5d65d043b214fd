/*
 * Each FixtureDir creates its own temporary directory with mkdtemp and removes it recursively on
 * destruction, unless OSTRAMERE_KEEP_TEMP is set; removal errors are ignored.
 */
#include "tests/support/fixture_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace ostramere::testing {

FixtureDir::FixtureDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ostramere-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

FixtureDir::~FixtureDir() {
  if (std::getenv("OSTRAMERE_KEEP_TEMP")) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace ostramere::testing
