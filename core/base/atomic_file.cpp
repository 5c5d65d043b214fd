#include "core/base/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/fd.h"
#include "core/base/partial_files.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// Enough fresh names that only a folder full of deliberate clashes runs out.
constexpr int kNameAttempts = 16;

// Where a folder open at `fd` is, for the claim of a partial in it; empty
// when the system cannot say.
fs::path folder_path_of(int fd) {
  std::error_code ec;
  fs::path folder = fs::read_symlink(fs::path("/proc/self/fd") / std::to_string(fd), ec);
  return ec || !folder.is_absolute() ? fs::path() : folder;
}

bool is_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Makes the rename itself durable.
Status sync_folder(int folder_fd) {
  if (::fsync(folder_fd) != 0 && errno != EINVAL) return fail(CoreError::io_errno());
  return {};
}

// The folder a path names ("" is the working folder), open for reading.
Fd open_folder(const fs::path& folder) {
  return Fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Status fill_with(int fd, std::string_view bytes) {
  if (!write_all(fd, bytes.data(), bytes.size())) return fail(CoreError::io_errno());
  return {};
}

}  // namespace

Status write_atomic_at(int folder_fd, std::string_view name, const std::function<Status(int fd)>& fill,
                       mode_t mode) {
  if (!is_file_name(name)) return fail(CoreError::io("\"" + std::string(name) + "\" is not a file name"));
  const std::string target(name);
  const fs::path folder = folder_path_of(folder_fd);
  std::string part;
  PartialClaim claim;
  Fd out;
  for (int attempt = 0; attempt < kNameAttempts && !out; ++attempt) {
    part = partial_name(name);
    claim = folder.empty() ? PartialClaim() : PartialClaim(folder / part);
    out = Fd(::openat(folder_fd, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out && errno != EEXIST) return fail(CoreError::io_errno());
  }
  if (!out) return fail(CoreError::io("no free temporary name beside " + target));

  auto failed = [&](CoreError error) -> Status {
    out.reset();
    ::unlinkat(folder_fd, part.c_str(), 0);
    return fail(std::move(error));
  };
  if (auto filled = fill(out.get()); !filled) return failed(std::move(filled).error());
  if (::fsync(out.get()) != 0) return failed(CoreError::io_errno());
  if (!out.close()) return failed(CoreError::io_errno());
  if (::renameat(folder_fd, part.c_str(), folder_fd, target.c_str()) != 0) return failed(CoreError::io_errno());
  return sync_folder(folder_fd);
}

Status write_atomic(const fs::path& target, const std::function<Status(int fd)>& fill, mode_t mode) {
  Fd dir = open_folder(target.parent_path());
  if (!dir) return fail(CoreError::io_errno());
  return write_atomic_at(dir.get(), target.filename().native(), fill, mode);
}

Status write_atomic(const fs::path& target, std::string_view bytes, mode_t mode) {
  return write_atomic(target, [bytes](int fd) { return fill_with(fd, bytes); }, mode);
}

std::error_code rename_into_place(const fs::path& from, const fs::path& to) {
  {
    Fd file(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file || ::fsync(file.get()) != 0) return {errno, std::generic_category()};
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
  // The output is complete; a folder that cannot be flushed does not undo that.
  if (Fd dir = open_folder(to.parent_path())) (void)sync_folder(dir.get());
  return {};
}

}  // namespace ostramere
