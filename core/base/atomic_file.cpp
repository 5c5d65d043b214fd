#include "core/base/atomic_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/fd.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// Makes the rename itself durable.
Status sync_folder(const fs::path& folder) {
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return fail(CoreError::io_errno());
  if (::fsync(dir.get()) != 0 && errno != EINVAL) return fail(CoreError::io_errno());
  return {};
}

// Fills the open temporary, flushes it and renames it over the target; the
// temporary is removed on any failure.
Status finish_write(Fd out, const fs::path& part, const fs::path& target, const std::function<Status(int fd)>& fill) {
  auto failed = [&](CoreError error) -> Status {
    out.reset();
    ::unlink(part.c_str());
    return fail(std::move(error));
  };
  if (auto filled = fill(out.get()); !filled) return failed(std::move(filled).error());
  if (::fsync(out.get()) != 0) return failed(CoreError::io_errno());
  if (!out.close()) return failed(CoreError::io_errno());
  if (::rename(part.c_str(), target.c_str()) != 0) return failed(CoreError::io_errno());
  return sync_folder(target.parent_path());
}

Status fill_with(int fd, std::string_view bytes) {
  if (!write_all(fd, bytes.data(), bytes.size())) return fail(CoreError::io_errno());
  return {};
}

}  // namespace

Status write_atomic(const fs::path& target, const std::function<Status(int fd)>& fill, mode_t mode) {
  fs::path part = target;
  part += ".part";
  // Only a leftover file or link goes; a folder of that name stops the write.
  struct stat st {};
  if (::lstat(part.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(part.c_str());
  Fd out(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!out) return fail(CoreError::io_errno());
  return finish_write(std::move(out), part, target, fill);
}

Status write_atomic(const fs::path& target, std::string_view bytes, mode_t mode) {
  return write_atomic(target, [bytes](int fd) { return fill_with(fd, bytes); }, mode);
}

Status write_owned_file(const fs::path& path, std::string_view bytes) {
  std::string temp = path.string() + ".XXXXXX";
  Fd out(::mkstemp(temp.data()));
  if (!out) return fail(CoreError::io_errno());
  return finish_write(std::move(out), temp, path, [bytes](int fd) { return fill_with(fd, bytes); });
}

std::error_code rename_into_place(const fs::path& from, const fs::path& to) {
  {
    Fd file(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file || ::fsync(file.get()) != 0) return {errno, std::generic_category()};
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
  (void)sync_folder(to.parent_path());
  return {};
}

}  // namespace ostramere
