// The one owner of a POSIX file descriptor, and the loops that read and
// write all of a buffer through one (EINTR retried, short counts continued).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace ostramere {

// Owns a file descriptor: closed when it ends. -1 holds none.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  void reset();
  // Closes now and answers whether close succeeded (a write error of a
  // network file system can first show here); errno tells why not.
  bool close();

 private:
  int fd_;
};

// Opens the folder `name` inside the open folder `parent` for walking, never
// through a link: none (errno set) when it is a link, no folder, or absent.
Fd open_folder_at(int parent, const char* name);

// Writes all n bytes; false with errno set on failure.
bool write_all(int fd, const void* data, std::size_t n);

// Reads exactly n bytes at offset; false at an error or an early end.
bool pread_all(int fd, void* data, std::size_t n, std::uint64_t offset);

}  // namespace ostramere
