// The one writer of zip archives. Every entry carries the same fixed time
// (1980-01-01 00:00) and Unix mode 0644 and no extra field beyond ZIP64's,
// so an archive of the same content is the same archive whenever it is made.
// Entries may sit in folders ("basemaps/site.mbtiles"); files are streamed,
// never read whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace ostramere {

enum class ZipMethod { Stored, Deflate };

struct ZipEntryOptions {
  ZipMethod method = ZipMethod::Deflate;
  // ZIP64 sizes in the entry's headers whatever its size (an entry that may
  // pass 4 GiB); without it such an entry is refused, since some readers on
  // the phones take no ZIP64.
  bool large_file = false;
};

// Sees every piece of an entry's uncompressed bytes, in order, before it is
// written.
using ZipChunkObserver = std::function<void(std::string_view piece)>;

// Writes one archive into a descriptor open for writing and seeking (an
// empty, newly created file), from its current start. Entry names are taken
// as given: the caller has judged them. After a failure the archive is unusable.
class ZipWriter {
 public:
  explicit ZipWriter(int fd) : fd_(fd) {}

  // Streams `source` to its end in pieces of 1 MiB. Its size is the number
  // of bytes read. A source that cannot be opened or read fails with
  // "{path}: {reason}".
  Result<std::uint64_t> add_file(std::string_view name, const std::filesystem::path& source,
                                 const ZipEntryOptions& options, const ZipChunkObserver& observe = {});
  Status add_bytes(std::string_view name, std::string_view bytes, const ZipEntryOptions& options);
  // The central directory (ZIP64 records when the archive needs them).
  Status finish();

 private:
  struct Written {
    std::string name;
    std::uint64_t header_offset = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    ZipMethod method = ZipMethod::Deflate;
    bool large_file = false;
  };
  using Pull = std::function<Result<std::string_view>()>;  // empty view at the end

  Result<std::uint64_t> add_entry(std::string_view name, const ZipEntryOptions& options, const Pull& pull,
                                  const ZipChunkObserver& observe);
  Status write(std::string_view bytes);

  int fd_;
  std::uint64_t offset_ = 0;
  std::vector<Written> entries_;
};

// Creates `archive` (replacing a file there only when it is whole) with one
// deflated entry per file, in order, named by the file's own name, or
// "doc.kml" for every entry when `kmz`. Fails with "zip: {}" or an I/O error;
// an entry beyond 4 GiB fails with "I/O error: Large file option has not
// been set".
Status zip_files(const std::filesystem::path& archive, std::span<const std::filesystem::path> files, bool kmz);

}  // namespace ostramere
