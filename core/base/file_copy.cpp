/*
 * Copies a regular file into a new target through write_atomic, checking the source's kind on the
 * opened descriptor so the check and the read concern the same file.
 */
#include "core/base/file_copy.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/atomic_file.h"
#include "core/base/fd.h"

namespace ostramere {

Status copy_file_atomic(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and fstat below then rejects
  // it.
  Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in) {
    // O_NOFOLLOW fails with ELOOP when the last component is a link.
    if (errno == ELOOP) return fail(CoreError::io("not a regular file"));
    return fail(CoreError::io_errno());
  }
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return fail(CoreError::io_errno());
  if (!S_ISREG(st.st_mode)) return fail(CoreError::io("not a regular file"));
  return write_atomic(
      to,
      [&in](int fd) -> Status {
        char buffer[1 << 16];
        for (;;) {
          ssize_t got = ::read(in.get(), buffer, sizeof buffer);
          if (got < 0 && errno == EINTR) continue;
          if (got < 0) return fail(CoreError::io_errno());
          if (got == 0) return {};
          if (!write_all(fd, buffer, static_cast<std::size_t>(got))) return fail(CoreError::io_errno());
        }
      },
      mode);
}

}  // namespace ostramere
