// The name of the folder where what is derived from one source file is kept
// between runs (raster view folders, vector cache folders): the same
// unchanged file always gives the same name, a changed one another.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace ostramere {

// SHA-256, as 64 lower-case hexadecimal characters, over the canonical path
// (links followed; the path as given when it cannot be resolved) as UTF-8
// with invalid sequences replaced, the size as 8 bytes little-endian, and
// the modification time in whole seconds since 1970 as 8 bytes little-endian
// (0 when unreadable or earlier). The caller passes the size it read itself
// (0 when unreadable). Never fails.
std::string source_fingerprint(const std::filesystem::path& path, std::uint64_t file_size);

}  // namespace ostramere
