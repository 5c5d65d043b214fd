// The on-disk cache of built vector tiles: one SQLite file per source file
// in the data folder's ".cache/tiles", named after the source's path, size
// and modification time, so that a changed source starts with an empty
// cache and an unchanged one finds its tiles again after a restart. An
// empty stored tile means "known to hold no feature".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/sqlite/sqlite.h"

namespace ostramere {

// The stem's ASCII letters, digits, "_" and "-" (at most 40), "-", and 16
// hex digits of a SipHash-1-3 (zero key) of the path text, 0xFF, the size
// and modification time (when the file can be stat'ed) and the format 2.
std::string cache_name_for_file(std::string_view path);

class TileCache {
 public:
  TileCache(const TileCache&) = delete;
  TileCache& operator=(const TileCache&) = delete;
  ~TileCache();

  const std::filesystem::path& path() const { return path_; }
  // The stored bytes (possibly empty: a known empty tile); none for no row
  // and for any error.
  std::optional<std::string> get(std::string_view layer, std::uint32_t z, std::uint32_t x, std::uint32_t y);
  // Errors are ignored: the row is simply not kept.
  void put(std::string_view layer, std::uint32_t z, std::uint32_t x, std::uint32_t y, std::string_view data);

 private:
  friend std::unique_ptr<TileCache> open_tile_cache(const std::optional<std::filesystem::path>& folder,
                                                    std::string_view source_path);
  TileCache(std::filesystem::path path, sqlite::Connection conn);
  std::filesystem::path path_;
  sqlite::Connection conn_;
};

// "{cache_name_for_file}.tiles" in the folder (created with its parents),
// write-ahead journal, the meta rows written. None without a folder, and
// none after the warning "tile cache off for {}: {}" when a step fails.
// The owner locks it for each get or put (the connection has no mutex).
std::unique_ptr<TileCache> open_tile_cache(const std::optional<std::filesystem::path>& folder,
                                           std::string_view source_path);

// Whether an open TileCache of this process holds the file (the cache
// file itself; its "-wal" and "-shm" companions go with it).
bool tile_cache_in_use(const std::filesystem::path& file);

// The sum of the sizes of the regular files directly in the folder; 0 when
// it cannot be listed.
std::uint64_t tile_cache_bytes(const std::filesystem::path& folder);

// Removes the ".tiles", ".tiles-wal" and ".tiles-shm" files directly in
// the folder, except those of caches open in this process, and answers the
// sum of the sizes of the files it removed.
std::uint64_t clear_tile_cache_files(const std::filesystem::path& folder);

}  // namespace ostramere
