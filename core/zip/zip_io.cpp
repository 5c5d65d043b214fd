#include "core/zip/zip_io.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>

namespace ostramere::zip_io {

namespace {

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint64_t le64(const unsigned char* p) { return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32; }

// Where the central directory lies, as the end record (classic or ZIP64)
// says. `count` is never more than the directory's bytes can hold.
struct CentralDirectory {
  std::uint64_t count = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The candidates from the last end-record signature backwards, each checked
// by `accept`; the first it takes wins.
template <class Accept>
auto find_central_directory(int fd, std::uint64_t length, Accept accept) -> decltype(accept(CentralDirectory{})) {
  constexpr std::uint64_t kEocd = 22;
  if (length < kEocd) return std::nullopt;
  const std::uint64_t tail_len = std::min<std::uint64_t>(length, kEocd + 65'535 + 20);
  std::vector<unsigned char> tail(tail_len);
  if (!pread_all(fd, tail.data(), tail.size(), length - tail_len)) return std::nullopt;
  for (std::size_t i = tail.size() - kEocd + 1; i-- > 0;) {
    const unsigned char* e = tail.data() + i;
    if (le32(e) != 0x06054b50) continue;
    const std::uint64_t eocd_at = length - tail_len + i;
    CentralDirectory cd{le16(e + 10), le32(e + 16), le32(e + 12)};
    if (cd.count == 0xFFFF || cd.size == 0xFFFFFFFF || cd.offset == 0xFFFFFFFF) {
      // ZIP64: the locator sits just before the classic record.
      if (eocd_at < 20) continue;
      unsigned char loc[20];
      if (!pread_all(fd, loc, sizeof loc, eocd_at - 20) || le32(loc) != 0x07064b50) continue;
      const std::uint64_t z64_at = le64(loc + 8);
      unsigned char rec[56];
      if (z64_at > length || length - z64_at < sizeof rec || !pread_all(fd, rec, sizeof rec, z64_at) ||
          le32(rec) != 0x06064b50) {
        continue;
      }
      cd = {le64(rec + 32), le64(rec + 48), le64(rec + 40)};
    }
    if (cd.offset > length || cd.size > length - cd.offset) continue;
    // Every header has at least 46 bytes: a count beyond that cannot be real.
    if (cd.count > cd.size / 46) continue;
    if (auto accepted = accept(cd)) return accepted;
  }
  return std::nullopt;
}

// The local header's offset from a central header's ZIP64 extra field,
// which holds, in this order, the uncompressed size, the compressed size and
// the offset, each only when the header's own field is all ones.
std::optional<std::uint64_t> zip64_local_offset(std::string_view extra, const unsigned char* header) {
  const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
  std::size_t left = extra.size();
  while (left >= 4) {
    const std::uint16_t id = le16(p);
    const std::size_t size = le16(p + 2);
    if (size > left - 4) return std::nullopt;
    if (id == 0x0001) {
      std::size_t at = 0;
      if (le32(header + 24) == 0xFFFFFFFF) at += 8;
      if (le32(header + 20) == 0xFFFFFFFF) at += 8;
      if (size < at + 8) return std::nullopt;
      return le64(p + 4 + at);
    }
    p += 4 + size;
    left -= 4 + size;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> central_entry_count(int fd, std::uint64_t length) {
  return find_central_directory(fd, length, [](const CentralDirectory& cd) { return std::optional(cd.count); });
}

std::optional<std::vector<CentralRecord>> raw_central_directory(int fd, std::uint64_t length) {
  using Records = std::optional<std::vector<CentralRecord>>;
  return find_central_directory(fd, length, [fd](const CentralDirectory& cd) -> Records {
    std::vector<CentralRecord> records;
    records.reserve(static_cast<std::size_t>(cd.count));
    std::uint64_t pos = cd.offset;
    const std::uint64_t end = cd.offset + cd.size;
    for (std::uint64_t k = 0; k < cd.count; ++k) {
      unsigned char header[46];
      if (end - pos < sizeof header || !pread_all(fd, header, sizeof header, pos) || le32(header) != 0x02014b50) {
        return std::nullopt;
      }
      const std::size_t name_len = le16(header + 28);
      const std::size_t extra_len = le16(header + 30);
      const std::uint64_t rest = std::uint64_t(extra_len) + le16(header + 32);
      if (end - pos - sizeof header < name_len + rest) return std::nullopt;
      CentralRecord record;
      record.local_offset = le32(header + 42);
      // The name and its extra field are read together: the field is only
      // wanted when the offset defers to ZIP64.
      const bool zip64_offset = record.local_offset == 0xFFFFFFFF;
      std::string stored(name_len + (zip64_offset ? extra_len : 0), '\0');
      if (!stored.empty() && !pread_all(fd, stored.data(), stored.size(), pos + sizeof header)) return std::nullopt;
      if (zip64_offset) {
        auto offset = zip64_local_offset(std::string_view(stored).substr(name_len), header);
        if (!offset) return std::nullopt;
        record.local_offset = *offset;
      }
      stored.resize(name_len);
      record.name = std::move(stored);
      records.push_back(std::move(record));
      pos += sizeof header + name_len + rest;
    }
    return records;
  });
}

std::string zip_code_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

Result<Fd> open_child_dir(int parent, const std::string& name, bool create) {
  if (create && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return fail(CoreError::io_errno());
  Fd fd = open_folder_at(parent, name.c_str());
  if (!fd) return fail(CoreError::io_errno());
  return fd;
}

}  // namespace ostramere::zip_io
