// The one reader of ZIP archives from outside (survey archives, KMZ,
// bundles): only a regular file is read (never a FIFO or a device), entry
// names are taken from the central directory's own bytes where the ZIP
// library would hide a NUL, entries whose data overlap are refused, and no
// read ever yields more than a recorded size or an allowance the caller sets.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/fd.h"

struct zip;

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
  // stream, a checksum mismatch, data running past the recorded size or
  // ending before it is an I/O error: the caller never sees more bytes than
  // the directory promised, and never takes fewer for the whole entry.
  Result<std::size_t> read(std::span<char> buffer);
  // After read failed: whether the data ended before the recorded size, and
  // how many bytes it held.
  bool ended_short() const;
  std::uint64_t delivered() const;

 private:
  friend class ZipReader;
  struct State;
  explicit ZipEntryReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class ZipReader {
 public:
  struct OpenError {
    // An I/O error, an archive error in the library's words, or the sentence
    // "The archive holds two entries whose data overlap: {} and {}".
    CoreError error;
    bool incomplete = false;  // the end record is missing or cut: a copy cut short
    std::uint64_t length = 0;  // the file's size
    // The system's errno when the file itself could not be opened or
    // examined (EISDIR for a folder), so a caller can name the path; 0 when
    // the archive is at fault.
    int system_error = 0;
    // The end record counts more entries than the caller allows.
    bool too_many_entries = false;
  };
  // With `max_entries`, an archive whose end record counts more entries is
  // refused before its directory is read, so its size costs no memory.
  static std::expected<ZipReader, OpenError> open(const std::filesystem::path& zip,
                                                  std::optional<std::uint64_t> max_entries = std::nullopt);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // By position, as survey archives and KMZ files are walked.
  std::size_t size() const { return names_.size(); }
  // The library's name of entry i (decoded from CP 437 when the archive does
  // not say UTF-8), or the stored bytes whenever they hold a NUL.
  const std::string& stored_name(std::size_t i) const { return names_[i]; }
  // The uncompressed size the archive records for entry i, if any.
  std::optional<std::uint64_t> declared_size(std::size_t i) const;
  // Copies entry i to `fd`, at most `allowance` bytes: the count written, or
  // none when the entry holds more (the excess is never written). An archive
  // error when the entry cannot be opened, an I/O error when it cannot be
  // read or written.
  Result<std::optional<std::uint64_t>> copy_entry(std::size_t i, int fd, std::uint64_t allowance);

  // By raw name, as bundles are read: in the order of the archive directory.
  const std::vector<ZipEntryInfo>& entries() const { return entries_; }
  // The first entry whose raw name equals `name` byte for byte.
  const ZipEntryInfo* find(std::string_view name) const;
  // Reads the entry's local header without decompressing; an archive error
  // when it cannot be read.
  Result<void> locate(const ZipEntryInfo& entry) const;
  // Opens an entry for reading; the library's refusal (encryption, an
  // unknown method, a broken header) as an archive error.
  Result<ZipEntryReader> open_entry(const ZipEntryInfo& entry) const;

 private:
  struct Discard {
    void operator()(struct zip* z) const;
  };
  ZipReader() = default;
  Fd file_;
  std::unique_ptr<struct zip, Discard> archive_;
  std::vector<std::string> names_;
  std::vector<ZipEntryInfo> entries_;
};

// Whether a reader that finds ZIP archives by their name or their first
// bytes, as GDAL does, reads the file at `path` as one: a regular file named
// ".zip" (opened through /vsizip/), ".kmz", ".shz", ".xlsx", ".xlsm" or
// ".ods" (in any case; the drivers of those kinds open them through
// /vsizip/), or one that begins with a ZIP local header. Links are followed,
// as such a reader follows them.
bool read_as_zip(const std::filesystem::path& path);

// The ZIP door for an archive that a reader of its own is about to read
// (GDAL's ZIP reader refuses none of what this reader refuses): it must open
// as `ZipReader::open` opens it, and a refusal is that open's error as it
// words it ("The archive holds two entries whose data overlap: {} and {}",
// the library's archive error, an I/O error).
Status pass_zip_door(const std::filesystem::path& zip);

// Copies one entry into `folder` at the "/"-separated `relative` path (its
// pieces already judged safe): missing folders are created below `folder`
// and nothing on the way is followed as a link; the bytes go through
// write_atomic_at in the entry's folder, so the target is replaced only when
// the copy is complete and a failed copy leaves an earlier file whole.
Result<void> extract_entry(const ZipReader& zip, const ZipEntryInfo& entry, const std::filesystem::path& folder,
                           std::string_view relative, std::size_t chunk = 8192);

}  // namespace ostramere
