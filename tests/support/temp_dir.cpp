/*
 * A temporary folder made unique by mkdtemp and removed with all its contents when the TempDir is
 * destroyed, plus small helpers for writing, reading and listing files.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <cstdlib>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ostramere::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable string.
  std::string pattern = (fs::temp_directory_path() / "ostramere-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // The canonical form resolves any symlink in the temp directory's path.
  path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
  if (std::getenv("OSTRAMERE_KEEP_TEMP")) return;  // left for a look after a failure
  std::error_code ec;
  // Owner permissions are added back first, so folders that a test made unreadable or unwritable
  // can still be emptied. Errors go into ec, so the destructor never throws.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(std::string_view name, std::string_view bytes) const {
  fs::path p = path_ / name;
  // Any folders named within `name` are created first, and an existing file is truncated.
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::string read_all(const fs::path& file) {
  // If the file cannot be opened, the stream gives no characters and the result is an empty
  // string.
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::set<std::string> folder_names(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  // Lists only the folder's direct entries, by file name; a missing folder gives an empty set.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    out.insert(it->path().filename().string());
  }
  return out;
}

}  // namespace ostramere::testing
