// A private folder for one test's fixtures (mkdtemp), removed when it ends
// unless OSTRAMERE_KEEP_TEMP is set.
#pragma once

#include <filesystem>
#include <string_view>

namespace ostramere::testing {

class FixtureDir {
 public:
  FixtureDir();
  ~FixtureDir();
  FixtureDir(const FixtureDir&) = delete;
  FixtureDir& operator=(const FixtureDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace ostramere::testing
