/*
 * Replaces a whole file by writing to a uniquely named sibling and renaming it over the target, so
 * the swap stays within one folder.
 */
#include "core/base/owned_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <fmt/format.h>

namespace ostramere {

namespace fs = std::filesystem;

namespace {

CoreError io_error_at(const fs::path& path, int error) {
  return CoreError::io(fmt::format("{}: {}", path.string(), std::generic_category().message(error)));
}

}  // namespace

Status write_owned_file(const fs::path& path, std::string bytes) {
  // mkstemp creates the file with O_EXCL, so a link planted under the
  // temporary name is never followed.
  std::string temp = path.string() + ".XXXXXX";
  // mkstemp fills in the six X's and creates the file with mode 0600, which the renamed file
  // keeps.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(io_error_at(path, errno));
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Frees the buffer before close and rename.
  bytes = std::string();
  // A close error counts only when the writes succeeded, so the first error is the one reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return fail(io_error_at(path, error));
  }
  return {};
}

}  // namespace ostramere
