// Low-level pieces of the ZIP reader kept apart from its class: the raw
// central-directory walk, the library's error words, and creation below a
// folder descriptor that never follows a link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zip.h>

#include "core/base/error.h"
#include "core/base/fd.h"

namespace ostramere::zip_io {

struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The library's text for one of its error codes.
std::string zip_code_text(int code);

// One record of the central directory as it is stored.
struct CentralRecord {
  std::string name;                // raw bytes: a NUL stays a NUL
  std::uint64_t local_offset = 0;  // where the entry's local header starts
};

// The records exactly as the central directory stores them. The ZIP library
// turns a NUL inside a name into a space, which would let such a name pass a
// judgement, and keeps the local header's offset to itself; so both are read
// here, in the library's entry order, one header at a time (an offset from
// the ZIP64 extra field where the header defers to it). None when the end
// record or the directory cannot be walked.
std::optional<std::vector<CentralRecord>> raw_central_directory(int fd, std::uint64_t length);

// The entry count the end record gives, read before any directory entry is:
// none when no end record can be found.
std::optional<std::uint64_t> central_entry_count(int fd, std::uint64_t length);

// Opens (creating when asked) one folder below `parent`, never through a link.
Result<Fd> open_child_dir(int parent, const std::string& name, bool create);

}  // namespace ostramere::zip_io
