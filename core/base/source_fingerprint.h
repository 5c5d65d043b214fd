// Names for what is derived from a source file and kept between runs (a
// raster view's folder, a vector file's cache GeoPackage): the same
// unchanged file finds its folder again, a changed one gets a new folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostramere {

// Size and modification time of a file, links followed; the time in whole
// seconds since 1970 (0 for a time before). None when stat() fails.
struct FileStamp {
  std::uint64_t size = 0;
  std::uint64_t mtime_seconds = 0;
};
std::optional<FileStamp> file_stamp(std::string_view path);

// The path as text for hashing: invalid UTF-8 sequences become U+FFFD.
std::string path_text_for_hash(std::string_view path);

// SHA-256, as 64 lower-case hex digits, of the canonical path (the path as
// given when it cannot be canonicalised), the size as 8 bytes little-endian
// and the modification time as 8 bytes little-endian (0 when unknown).
std::string source_fingerprint(std::string_view path, std::uint64_t size);
inline std::string source_fingerprint(const std::string& path, std::uint64_t size) {
  return source_fingerprint(std::string_view(path), size);
}
inline std::string source_fingerprint(const std::filesystem::path& path, std::uint64_t size) {
  return source_fingerprint(std::string_view(path.native()), size);
}

}  // namespace ostramere
