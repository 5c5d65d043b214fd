// Reading single entries of a ZIP archive from outside: names as the central
// directory stores them, sizes as it records them, and reads that never
// yield more bytes than the recorded size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace ostramere {

struct ZipEntryInfo {
  std::string name;  // raw bytes of the central directory (a NUL stays a NUL)
  std::uint64_t size = 0;        // uncompressed, as recorded
  std::uint64_t compressed = 0;  // as recorded
  std::uint64_t index = 0;
};

class ZipReader;

class ZipEntryReader {
 public:
  ZipEntryReader(ZipEntryReader&&) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
  ~ZipEntryReader();

  // Fills up to `buffer.size()` bytes; 0 at the end of the entry. A damaged
  // stream, a checksum mismatch or data running past the recorded size is an
  // I/O error: the caller never sees more bytes than the directory promised.
  Result<std::size_t> read(std::span<char> buffer);

 private:
  friend class ZipReader;
  struct State;
  explicit ZipEntryReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class ZipReader {
 public:
  // Opens a regular file and reads its directory. Failures: "{path}: {system
  // error}" when the file cannot be opened, an archive error otherwise.
  static Result<ZipReader> open(const std::filesystem::path& path);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // In the order of the archive directory.
  const std::vector<ZipEntryInfo>& entries() const;
  // The first entry whose raw name equals `name` byte for byte.
  const ZipEntryInfo* find(std::string_view name) const;
  // Reads the entry's local header without decompressing; an archive error
  // when it cannot be read.
  Result<void> locate(const ZipEntryInfo& entry) const;
  // Opens an entry for reading; the library's refusal (encryption, an
  // unknown method, a broken header) as an archive error.
  Result<ZipEntryReader> open_entry(const ZipEntryInfo& entry) const;

 private:
  struct State;
  explicit ZipReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Copies one entry into `folder` at the "/"-separated `relative` path (its
// pieces already judged safe): missing folders are created below `folder`
// and nothing on the way is followed as a link; the bytes go to
// "<name>.part", created exclusively, which replaces the target only when
// complete, so a failed copy leaves an earlier file whole.
Result<void> extract_entry(const ZipReader& zip, const ZipEntryInfo& entry, const std::filesystem::path& folder,
                           std::string_view relative, std::size_t chunk = 8192);

}  // namespace ostramere
