// Safe unpacking of ZIP archives from outside: entry names are judged before
// anything is written, nothing is created as a link, and the size limit
// counts the bytes that actually came out of the decompressor, never the
// sizes the archive declares.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/fd.h"

struct zip;
struct zip_file;

namespace ostramere {

// One file of an archive (or the one file of a bare GeoPackage).
struct FileEntry {
  std::string path;   // the stored name with every "\" turned into "/"
  std::string kind;   // lower-case extension without the dot; empty when none
  std::uint64_t size = 0;  // uncompressed size as the archive records it
};

// The judgement of one stored entry name.
struct EntryTarget {
  // The components to write, joined with "/" (repeated separators and inner
  // "." components removed).
  std::string relative;
  bool folder = false;  // the name ends with a separator
};

// Judges an entry name the same way on every platform: "/" and "\" both
// separate; a NUL byte, a leading separator, a drive prefix ("C:x"), a "."
// first component or any ".." component makes it unsafe (none).
std::optional<EntryTarget> judge_entry_name(std::string_view stored);

// A name the archive or its manifest gives for one of its files, inside the
// folder it was unpacked into: judged as judge_entry_name judges entry names
// ("/" and "\" both separate), then its canonical form must lie at or beneath
// the canonical folder (a link never leads out) and be an existing regular
// file. None otherwise.
std::optional<std::filesystem::path> resolve_existing_within(const std::filesystem::path& root,
                                                             std::string_view relative);

// Lower-case extension of the last component of a "/"-separated path,
// without the dot; empty when the component has none or starts with its
// only dot.
std::string path_kind(std::string_view path);

// The one reader of ZIP archives from outside (survey archives, KMZ): only
// a regular file is read (never a FIFO or a device), an entry name holding a
// NUL is kept as stored (the ZIP library would turn it into a space), and an
// entry is copied counting what the decompressor gives,
// never the size the archive declares.
class ZipReader {
 public:
  struct OpenError {
    CoreError error;          // an I/O error, else an archive error in the library's words
    bool incomplete = false;  // the end record is missing or cut: a copy cut short
    std::uint64_t length = 0;  // the file's size
  };
  static std::expected<ZipReader, OpenError> open(const std::filesystem::path& zip);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  std::size_t size() const { return names_.size(); }
  // The name of entry i (the stored bytes whenever they hold a NUL).
  const std::string& stored_name(std::size_t i) const { return names_[i]; }
  // The uncompressed size the archive records for entry i, if any.
  std::optional<std::uint64_t> declared_size(std::size_t i) const;
  // Copies entry i to `fd`, at most `allowance` bytes: the count written, or
  // none when the entry holds more (the excess is never written). An archive
  // error when the entry cannot be opened, an I/O error when it cannot be
  // read or written.
  Result<std::optional<std::uint64_t>> copy_entry(std::size_t i, int fd, std::uint64_t allowance);

 private:
  struct Discard {
    void operator()(struct zip* z) const;
  };
  ZipReader() = default;
  Fd file_;
  std::unique_ptr<struct zip, Discard> archive_;
  std::vector<std::string> names_;
};

struct UnpackLimits {
  std::uint64_t max_entries = 50'000;
  std::uint64_t max_bytes = 8'589'934'592ULL;  // 8 GiB written over all entries
};

// Unpacks every entry of `zip` into the existing folder `dest`, in archive
// order, and answers the files sorted by path (stable). Failures:
// "This file is not a complete ZIP ({} bytes): ..." for a missing or cut-off
// end record, "The archive has too many entries to be a Ketlo backup" before
// anything is written, "The archive names a path outside itself ({}); it was
// not opened." for an unsafe name, the limit error "The archive expands past
// the {} limit", archive errors for entries that cannot be opened, I/O errors.
// The caller removes `dest` on failure.
Result<std::vector<FileEntry>> unpack_zip(const std::filesystem::path& zip, const std::filesystem::path& dest,
                                          const UnpackLimits& limits = {});

// "512.0 MB", "8 GB", "1.5 GB": a byte count for limit messages.
std::string format_limit_size(std::uint64_t bytes);

}  // namespace ostramere
