/*
 * Serves one file from disk as an HTTP-style answer, whole or in part. The file is opened and its
 * size taken once from fstat, the Range header is read against that size by read_byte_range, and
 * the result picks the branch: a whole body goes out through tile_response with Accept-Ranges
 * added, a range goes out as a 206 built here, and an unusable range becomes a 416. Every read
 * goes through read_exact, so a file that shrinks between fstat and the read yields a 500 rather
 * than a short body.
 */
#include "core/serve/media_response.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/fd.h"
#include "core/base/text.h"
#include "core/base/error.h"

namespace ostramere {

namespace {

// Turns an errno value into a 500 whose body is the I/O error's text.
ProtocolResponse io_failure(int err) { return text_response(500, CoreError::io(std::error_code(err, std::generic_category())).text()); }

// Reads exactly `count` bytes at `offset`; a file that got shorter is an
// error like any other.
std::optional<int> read_exact(int fd, std::uint64_t offset, std::uint64_t count, std::string& out) {
  out.resize(count);
  std::uint64_t done = 0;
  while (done < count) {
    // pread takes an explicit offset and leaves the descriptor's position alone; a short read just
    // loops for the remaining bytes.
    ssize_t n = ::pread(fd, out.data() + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Zero bytes before `count` is reached means the file ended early, reported as EIO.
    if (n == 0) return EIO;
    done += static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

}  // namespace

std::string file_extension_lower(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const auto dot = name.rfind('.');
  // "photo.JPG" gives "jpg", "a.tar.gz" gives "gz", and a name like ".hidden" gives empty because
  // its dot is at index 0.
  if (dot == std::string::npos || dot == 0) return {};
  return ascii_lower(std::string_view(name).substr(dot + 1));
}

ProtocolResponse media_file_response(const std::filesystem::path& file, std::optional<std::string_view> range) {
  const std::string mime(mime_for_extension(file_extension_lower(file)));
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return io_failure(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return io_failure(errno);
  // The size is fixed here; later growth of the file is not seen, and shrinking shows up as EIO
  // from read_exact.
  const auto size = static_cast<std::uint64_t>(st.st_size);

  auto not_satisfiable = [&] {
    return ProtocolResponse{416,
                            {{"Content-Range", "bytes */" + std::to_string(size)}, {"Access-Control-Allow-Origin", "*"}},
                            {}};
  };
  const RangeRead wanted = read_byte_range(range, size);
  if (std::holds_alternative<RangeNotSatisfiable>(wanted)) return not_satisfiable();
  if (std::holds_alternative<NoRange>(wanted)) {
    // An oversized file with no usable range also gets 416, whose Content-Range still tells the
    // client the size so it can ask for ranges.
    if (size > kMaxWholeFileBytes) return not_satisfiable();
    std::string body;
    if (auto err = read_exact(fd.get(), 0, size, body)) return io_failure(*err);
    auto r = tile_response(std::move(body), mime);
    r.headers.emplace_back("Accept-Ranges", "bytes");
    return r;
  }
  const auto [start, end] = std::get<ByteRange>(wanted);
  // Caps the answer at kMaxRangeBytes: start 0 and end 100 MiB give last 67108863, and
  // Content-Range then names that shorter span.
  const std::uint64_t last = std::min(end, start + (kMaxRangeBytes - 1));
  std::string body;
  if (auto err = read_exact(fd.get(), start, last - start + 1, body)) return io_failure(*err);
  return ProtocolResponse{206,
                          {{"Content-Type", mime},
                           {"Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(last) + "/" +
                                                 std::to_string(size)},
                           {"Accept-Ranges", "bytes"},
                           {"Cache-Control", "private, max-age=3600"},
                           {"Access-Control-Allow-Origin", "*"}},
                          std::move(body)};
}

}  // namespace ostramere
