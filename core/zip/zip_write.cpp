/*
 * Writes ZIP archives straight to a file descriptor in one pass. add_entry writes a local header
 * with a zero CRC and sizes, streams the pulled data through a CRC and, when asked, raw deflate,
 * then patches the header in place with pwrite and records the entry. finish builds the central
 * directory and end records from those records, so it must follow the last add. ZIP64 fields
 * appear per entry when it was added with large_file or its header lies past 4 GiB, and in the end
 * records when counts or offsets overflow. zip_files makes plain or KMZ archives under
 * write_atomic, refusing any file over 4 GiB before writing anything.
 */
#include "core/zip/zip_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <zlib.h>

#include "core/base/atomic_file.h"
#include "core/base/fd.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// MS-DOS date of 1980-01-01 (year offset 0, month 1, day 1) at 00:00:00.
constexpr std::uint16_t kDosDate = (0u << 9) | (1u << 5) | 1u;
constexpr std::uint16_t kDosTime = 0;
// The Unix mode goes in the upper 16 bits of the external attributes, where readers look for it
// when the made-by host is Unix.
constexpr std::uint32_t kRegularFile0644 = (S_IFREG | 0644u) << 16;
// The largest value a 32-bit size or offset field holds; past it the field says 0xFFFFFFFF and the
// value moves to a ZIP64 field.
constexpr std::uint64_t k32Limit = 0xFFFFFFFFull;
constexpr std::size_t kPiece = 1 << 20;
// Host 3 in the high byte of "version made by", ORed with the needed version in the low byte.
constexpr std::uint16_t kMadeByUnix = 3 << 8;
constexpr std::uint16_t kNeedsPlain = 20;
// 20 means version 2.0, enough for store and deflate; 45 means 4.5, needed once ZIP64 fields
// appear.
constexpr std::uint16_t kNeedsZip64 = 45;
// General-purpose bit 11: the name's bytes are UTF-8.
constexpr std::uint16_t kUtf8Flag = 1 << 11;
constexpr int kDeflateLevel = 6;

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Only a byte of 0x80 or above sets the flag; an all-ASCII name reads the same whether taken as CP
// 437 or UTF-8.
std::uint16_t flags_for(std::string_view name) {
  for (unsigned char c : name) {
    if (c >= 0x80) return kUtf8Flag;
  }
  return 0;
}

std::uint16_t method_code(ZipMethod m) { return m == ZipMethod::Stored ? 0 : 8; }

// The same error ends both checks: the size test before any writing in zip_files and the tests
// during add_entry.
CoreError too_large() { return CoreError::io("Large file option has not been set"); }

// Raw deflate (no zlib header), as zip entries hold it.
class Deflater {
 public:
  Deflater() {
    // A negative window size asks zlib for raw deflate with a 2^15 window; 8 is zlib's default
    // memory level.
    ok_ = deflateInit2(&zs_, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() { deflateEnd(&zs_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  bool ok() const { return ok_; }

  // Compresses `in` (the last piece when `finish`), handing every full
  // output buffer to `out`.
  template <class Out>
  Status feed(std::string_view in, bool finish, Out&& out) {
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    // It repeats while the output buffer came back full, since zlib may hold more, and when
    // finishing until Z_STREAM_END, so the final block reaches out; without finish, room left in
    // the buffer means all input was taken.
    do {
      zs_.next_out = buffer_.data();
      zs_.avail_out = static_cast<uInt>(buffer_.size());
      rc = deflate(&zs_, finish ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_ERROR) return fail(CoreError::archive("deflate failed"));
      std::size_t produced = buffer_.size() - zs_.avail_out;
      if (produced > 0) OST_CHECK(out(std::string_view(reinterpret_cast<const char*>(buffer_.data()), produced)));
    } while (zs_.avail_out == 0 || (finish && rc != Z_STREAM_END));
    return {};
  }

 private:
  z_stream zs_{};
  bool ok_ = false;
  // 256 KiB of output per hand-off; each full buffer becomes one write.
  std::array<Bytef, 256 * 1024> buffer_{};
};

}  // namespace

// Every archive byte passes through here, so offset_ is always the position of the next byte and
// serves as each header's offset; the pwrite patches in add_entry rewrite bytes already counted
// and leave it alone.
Status ZipWriter::write(std::string_view bytes) {
  if (!write_all(fd_, bytes.data(), bytes.size())) return fail(CoreError::io_errno());
  offset_ += bytes.size();
  return {};
}

Result<std::uint64_t> ZipWriter::add_entry(std::string_view name, const ZipEntryOptions& options, const Pull& pull,
                                           const ZipChunkObserver& observe) {
  // The name length field is 16 bits, so 65535 bytes is the longest name.
  if (name.size() > 0xFFFF) return fail(CoreError::archive(fmt::format("entry name too long: {}", name)));
  // The header offset is the current offset_, since the local header is written there next.
  Written entry{std::string(name), offset_, 0, 0, 0, options.method, options.large_file};
  const std::uint16_t flags = flags_for(name);
  std::string header;
  put32(header, 0x04034b50);
  put16(header, options.large_file ? kNeedsZip64 : kNeedsPlain);
  put16(header, flags);
  put16(header, method_code(options.method));
  put16(header, kDosTime);
  put16(header, kDosDate);
  put32(header, 0);  // crc, sizes: filled in once the data is written
  // With large_file the 32-bit sizes stay 0xFFFFFFFF, telling readers to take them from the ZIP64
  // extra field; the later patch then rewrites only the CRC here.
  put32(header, options.large_file ? 0xFFFFFFFFu : 0);
  put32(header, options.large_file ? 0xFFFFFFFFu : 0);
  put16(header, static_cast<std::uint16_t>(name.size()));
  // 20 is the extra field's 2-byte id and 2-byte length plus two 8-byte sizes, matching the block
  // appended below.
  put16(header, options.large_file ? 20 : 0);
  header.append(name);
  if (options.large_file) {
    // ZIP64 extra field (id 1) of 16 bytes: uncompressed, then compressed size, both zero until
    // patched.
    put16(header, 0x0001);
    put16(header, 16);
    put64(header, 0);
    put64(header, 0);
  }
  OST_CHECK(write(header));

  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t size = 0;
  // The compressed size is taken from how far offset_ moved since here, which fits stored and
  // deflated data alike.
  const std::uint64_t data_start = offset_;
  auto write_out = [this](std::string_view bytes) { return write(bytes); };
  std::optional<Deflater> deflater;
  if (options.method == ZipMethod::Deflate) {
    deflater.emplace();
    if (!deflater->ok()) return fail(CoreError::archive("deflate could not start"));
  }
  while (true) {
    OST_TRY(std::string_view piece, pull());
    // An empty piece ends the entry, so a Pull must not answer an empty view before its data is
    // done.
    if (piece.empty()) break;
    // The observer sees the uncompressed bytes, before they are compressed or written.
    if (observe) observe(piece);
    // crc32 takes at most 4 GiB a call; pieces are 1 MiB or one memory entry.
    for (std::size_t done = 0; done < piece.size();) {
      std::size_t n = std::min<std::size_t>(piece.size() - done, 1u << 30);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data() + done), static_cast<uInt>(n));
      done += n;
    }
    size += piece.size();
    // Checked before this piece is written, so the piece that carries the size past 4 GiB never
    // reaches the file.
    if (!options.large_file && size > k32Limit) return fail(too_large());
    if (deflater) {
      // Fed in slices of at most 1 GiB because zlib's avail_in is a uInt.
      for (std::size_t done = 0; done < piece.size();) {
        std::size_t n = std::min<std::size_t>(piece.size() - done, 1u << 30);
        OST_CHECK(deflater->feed(piece.substr(done, n), false, write_out));
        done += n;
      }
    } else {
      OST_CHECK(write(piece));
    }
  }
  // The finishing call flushes what deflate still holds and ends the stream; that output also
  // moves offset_, so it counts in the compressed size.
  if (deflater) OST_CHECK(deflater->feed({}, true, write_out));
  entry.crc = static_cast<std::uint32_t>(crc);
  entry.size = size;
  entry.compressed = offset_ - data_start;
  // Checked again because deflate output can be larger than its input, as for data that does not
  // compress.
  if (!options.large_file && entry.compressed > k32Limit) return fail(too_large());

  std::string fix;
  put32(fix, entry.crc);
  if (!options.large_file) {
    put32(fix, static_cast<std::uint32_t>(entry.compressed));
    put32(fix, static_cast<std::uint32_t>(entry.size));
  }
  // 14 skips signature (4), two versions (2 each... no) flags (2), method (2), time (2) and date
  // (2) to reach the CRC; without large_file the two 32-bit sizes follow it in the same write.
  if (::pwrite(fd_, fix.data(), fix.size(), static_cast<off_t>(entry.header_offset + 14)) !=
      static_cast<ssize_t>(fix.size())) {
    return fail(CoreError::io_errno());
  }
  if (options.large_file) {
    std::string sizes;
    put64(sizes, entry.size);
    put64(sizes, entry.compressed);
    // 30 is the local header's fixed part; after the name come the extra field's id and length (4
    // bytes), so this reaches the first 8-byte size: for "a.txt" at offset 0 it is 30 + 5 + 4 =
    // 39.
    const std::uint64_t at = entry.header_offset + 30 + name.size() + 4;
    if (::pwrite(fd_, sizes.data(), sizes.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(sizes.size())) {
      return fail(CoreError::io_errno());
    }
  }
  // Recorded only once the header is patched, so an entry that failed never reaches the central
  // directory.
  entries_.push_back(std::move(entry));
  return size;
}

Result<std::uint64_t> ZipWriter::add_file(std::string_view name, const fs::path& source,
                                          const ZipEntryOptions& options, const ZipChunkObserver& observe) {
  auto source_error = [&] { return CoreError::message(fmt::format("{}: {}", source.string(), std::strerror(errno))); };
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return fail(source_error());
  std::string buffer(kPiece, '\0');
  Pull pull = [&]() -> Result<std::string_view> {
    std::size_t filled = 0;
    // Fill the piece whole (short reads continued) so hashing and writing
    // see 1 MiB at a time.
    while (filled < buffer.size()) {
      ssize_t got = ::read(in.get(), buffer.data() + filled, buffer.size() - filled);
      if (got < 0) {
        if (errno == EINTR) continue;
        return fail(source_error());
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    return std::string_view(buffer.data(), filled);
  };
  return add_entry(name, options, pull, observe);
}

Status ZipWriter::add_bytes(std::string_view name, std::string_view bytes, const ZipEntryOptions& options) {
  bool given = false;
  Pull pull = [&]() -> Result<std::string_view> {
    if (given) return std::string_view();
    given = true;
    return bytes;
  };
  OST_CHECK(add_entry(name, options, pull, {}));
  return {};
}

Status ZipWriter::finish() {
  const std::uint64_t directory_start = offset_;
  std::string directory;
  for (const auto& e : entries_) {
    const bool sizes64 = e.large_file;
    // A header past 4 GiB needs ZIP64 for its offset even when its sizes fit 32 bits.
    const bool offset64 = e.header_offset > k32Limit;
    std::string extra;
    if (sizes64 || offset64) {
      std::string values;
      // Values follow the fixed ZIP64 order, sizes before offset, and only those whose 32-bit
      // fields say 0xFFFFFFFF are present.
      if (sizes64) {
        put64(values, e.size);
        put64(values, e.compressed);
      }
      if (offset64) put64(values, e.header_offset);
      put16(extra, 0x0001);
      put16(extra, static_cast<std::uint16_t>(values.size()));
      extra += values;
    }
    const std::uint16_t needs = (sizes64 || offset64) ? kNeedsZip64 : kNeedsPlain;
    put32(directory, 0x02014b50);
    put16(directory, kMadeByUnix | needs);
    put16(directory, needs);
    put16(directory, flags_for(e.name));
    put16(directory, method_code(e.method));
    put16(directory, kDosTime);
    put16(directory, kDosDate);
    put32(directory, e.crc);
    put32(directory, sizes64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.compressed));
    put32(directory, sizes64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.size));
    put16(directory, static_cast<std::uint16_t>(e.name.size()));
    put16(directory, static_cast<std::uint16_t>(extra.size()));
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    // A regular file with mode 0644, read by readers on Unix.
    put32(directory, kRegularFile0644);
    put32(directory, offset64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.header_offset));
    directory += e.name;
    directory += extra;
  }
  OST_CHECK(write(directory));
  const std::uint64_t count = entries_.size();
  const std::uint64_t directory_size = directory.size();
  // The ZIP64 end records are added when a field of the plain end record would overflow: for 70000
  // entries the 16-bit counts below say 0xFFFF and readers take the counts from the ZIP64 record.
  const bool zip64 = count > 0xFFFF || directory_start > k32Limit || directory_size > k32Limit;
  std::string end;
  if (zip64) {
    // Where the ZIP64 end record starts; the locator written after it must point here.
    const std::uint64_t record_at = offset_;
    put32(end, 0x06064b50);
    // 44 is the record's length after this signature and size field: 2 + 2 + 4 + 4 + 8 + 8 + 8 +
    // 8.
    put64(end, 44);
    put16(end, kMadeByUnix | kNeedsZip64);
    put16(end, kNeedsZip64);
    put32(end, 0);
    put32(end, 0);
    put64(end, count);
    put64(end, count);
    put64(end, directory_size);
    put64(end, directory_start);
    // The locator: disk 0, the ZIP64 record's offset, one disk in total.
    put32(end, 0x07064b50);
    put32(end, 0);
    put64(end, record_at);
    put32(end, 1);
  }
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, zip64 ? 0xFFFF : static_cast<std::uint16_t>(count));
  put16(end, zip64 ? 0xFFFF : static_cast<std::uint16_t>(count));
  put32(end, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directory_size));
  put32(end, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directory_start));
  // No archive comment follows.
  put16(end, 0);
  return write(end);
}

Status zip_files(const fs::path& archive_path, std::span<const fs::path> files, bool kmz) {
  // Sizes first, so nothing is written for an archive that cannot be made:
  // these archives go to readers that take no ZIP64.
  for (const auto& file : files) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec) return fail(CoreError::io(fmt::format("cannot read {}: {}", file.string(), ec.message())));
    // Only the source sizes are checked here; add_entry still answers too_large while writing if a
    // file grew or its deflated output passes 4 GiB.
    if (size > k32Limit) return fail(too_large());
  }
  // A later file of the same name takes the earlier one's place.
  std::vector<std::pair<std::string, fs::path>> entries;
  for (const auto& file : files) {
    // In a KMZ every file is named doc.kml, so the replacement rule below leaves only the last
    // file given in the archive.
    std::string name = kmz ? std::string("doc.kml") : file.filename().string();
    auto same = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; });
    if (same != entries.end()) {
      same->second = file;
    } else {
      entries.emplace_back(std::move(name), file);
    }
  }
  // The writer works on the descriptor write_atomic hands over, and finish runs only after every
  // file was added.
  return write_atomic(archive_path, [&](int fd) -> Status {
    ZipWriter writer(fd);
    for (const auto& [name, file] : entries) {
      auto added = writer.add_file(name, file, {});
      if (!added) {
        const CoreError& e = added.error();
        // A Message error can come only from add_file's source_error, which holds the path and the
        // system's reason; it is reworded here as an I/O error.
        if (e.kind() == CoreError::Kind::Message) {
          return fail(CoreError::io(fmt::format("cannot open {}", e.detail())));
        }
        return fail(e);
      }
    }
    return writer.finish();
  });
}

}  // namespace ostramere
