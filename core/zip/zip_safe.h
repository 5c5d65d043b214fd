// Safe unpacking of ZIP archives from outside: entry names are judged before
// anything is written, nothing is created as a link, and the size limit
// counts the bytes that actually came out of the decompressor, never the
// sizes the archive declares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/zip/zip_reader.h"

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
