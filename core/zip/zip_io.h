// Low-level pieces shared by the ZIP readers and writers of this folder: an
// owned descriptor, the raw central-directory walk, and creation below a
// folder descriptor that never follows a link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>
#include <zip.h>

#include "core/base/error.h"

namespace ostramere::zip_io {

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The library's text for one of its error codes.
std::string zip_code_text(int code);

// The entry names exactly as the central directory stores them. The ZIP
// library turns a NUL inside a name into a space, which would let such a
// name pass a judgement; so the raw bytes are read here, in the library's
// entry order, one header at a time. None when the end record or the
// directory cannot be walked.
std::optional<std::vector<std::string>> raw_central_names(int fd, std::uint64_t length);

// Opens (creating when asked) one folder below `parent`, never through a link.
Result<Fd> open_child_dir(int parent, const std::string& name, bool create);

// Writes every byte, retrying interrupted writes; false on any failure or a
// write that takes nothing.
bool write_all(int fd, const char* data, std::size_t n);

}  // namespace ostramere::zip_io
