// A fresh folder under the system's temporary folder, removed with its
// content when the value ends.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace ostramere::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  // Writes a file (creating its parent folders) and answers its path.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

std::string read_all(const std::filesystem::path& file);

// The names of a folder's entries; none when the folder is missing.
std::set<std::string> folder_names(const std::filesystem::path& folder);

}  // namespace ostramere::testing
