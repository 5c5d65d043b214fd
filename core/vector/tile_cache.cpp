/*
 * Keeps rendered tiles of one source file in a SQLite file with WAL journaling, named from a hash
 * of the source path, its size, its modification time and the cache format. open_tile_cache
 * creates the folder, the schema and the meta rows; any failure there logs a warning and returns
 * null, and the caller then simply has no cache. A TileCache records its file in a process-wide
 * multiset from construction to destruction, and clear_tile_cache_files consults that set so it
 * skips the files of open caches.
 */
#include "core/vector/tile_cache.h"

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "core/base/log.h"
#include "core/base/siphash.h"
#include "core/base/source_fingerprint.h"
#include "core/base/text.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// Part of the hash in cache_name_for_file, so changing it gives new file names and existing files
// are never opened under the new format.
constexpr std::uint32_t kCacheFormat = 2;

constexpr const char* kSchemaSql =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT); "
    "CREATE TABLE IF NOT EXISTS tiles (layer TEXT NOT NULL, z INTEGER NOT NULL, x INTEGER NOT NULL, "
    "y INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY (layer, z, x, y)) WITHOUT ROWID";
constexpr std::string_view kGetSql = "SELECT data FROM tiles WHERE layer = ?1 AND z = ?2 AND x = ?3 AND y = ?4";
constexpr std::string_view kPutSql = "INSERT OR REPLACE INTO tiles VALUES (?1, ?2, ?3, ?4, ?5)";

// Cache files held by open caches of this process: clearing the folder must
// not unlink a file under a live connection (Linux would let it, and the
// session would go on writing into a file nobody can reach). Never
// destroyed: a cache may close while the program ends.
struct InUse {
  std::mutex mutex;
  // A multiset, so that two caches on the same file each add a count; closing one of them still
  // leaves the file marked as in use.
  std::multiset<std::string> files;
};
InUse& in_use() {
  static InUse* set = new InUse();
  return *set;
}
// Keys are normalised lexically, so "dir/./a.tiles" and "dir/a.tiles" match; symbolic links are
// not resolved.
std::string in_use_key(const fs::path& file) { return file.lexically_normal().string(); }

std::string file_stem_text(std::string_view path) {
  auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  auto dot = name.rfind('.');
  // The dot must come after the first character, so ".hidden" keeps its whole name while
  // "a.b.gpkg" becomes "a.b".
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return utf8_lossy(name);
}

}  // namespace

std::string cache_name_for_file(std::string_view path) {
  SipHasher13 hasher;
  hasher.write(path_text_for_hash(path));
  // The separator byte ends the path text, so the bytes of the path cannot run together with the
  // size field.
  hasher.write_u8(0xFF);
  // When the file cannot be stamped, only the path and the format go into the hash.
  if (auto stamp = file_stamp(path)) {
    hasher.write_u64_le(stamp->size);
    hasher.write_u64_le(stamp->mtime_seconds);
  }
  hasher.write_u32_le(kCacheFormat);

  std::string kept;
  // Keeps at most 40 ASCII letters, digits, underscores and hyphens: "/d/My Roads.v2.gpkg" gives
  // "MyRoadsv2-" followed by 16 hex digits.
  for (char c : file_stem_text(path)) {
    if (kept.size() == 40) break;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (ok) kept.push_back(c);
  }
  return fmt::format("{}-{:016x}", kept, hasher.finish());
}

TileCache::TileCache(fs::path path, sqlite::Connection conn) : path_(std::move(path)), conn_(std::move(conn)) {
  std::lock_guard lock(in_use().mutex);
  in_use().files.insert(in_use_key(path_));
}

TileCache::~TileCache() {
  std::lock_guard lock(in_use().mutex);
  // Removes one count only, so another cache still open on the same file keeps it marked.
  auto it = in_use().files.find(in_use_key(path_));
  if (it != in_use().files.end()) in_use().files.erase(it);
}

std::optional<std::string> TileCache::get(std::string_view layer, std::uint32_t z, std::uint32_t x,
                                          std::uint32_t y) {
  // Any failure to prepare, bind or step is treated as a miss, so a broken cache only costs a
  // fresh render.
  auto stmt = conn_.prepare_cached(kGetSql);
  if (!stmt) return std::nullopt;
  if (!(*stmt)->bind_text(1, layer) || !(*stmt)->bind_int64(2, z) || !(*stmt)->bind_int64(3, x) ||
      !(*stmt)->bind_int64(4, y)) {
    return std::nullopt;
  }
  auto row = (*stmt)->step();
  if (!row || !*row) return std::nullopt;
  return std::string((*stmt)->column_blob(0));
}

void TileCache::put(std::string_view layer, std::uint32_t z, std::uint32_t x, std::uint32_t y,
                    std::string_view data) {
  auto stmt = conn_.prepare_cached(kPutSql);
  if (!stmt) return;
  if (!(*stmt)->bind_text(1, layer) || !(*stmt)->bind_int64(2, z) || !(*stmt)->bind_int64(3, x) ||
      !(*stmt)->bind_int64(4, y)) {
    return;
  }
  // Bound as a blob, also when empty: NOT NULL holds for a known empty tile.
  if (sqlite3_bind_blob((*stmt)->get(), 5, data.empty() ? "" : data.data(), static_cast<int>(data.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    return;
  }
  (void)(*stmt)->step();
}

std::unique_ptr<TileCache> open_tile_cache(const std::optional<fs::path>& folder, std::string_view source_path) {
  if (!folder) return nullptr;
  auto attempt = [&]() -> Result<std::unique_ptr<TileCache>> {
    std::error_code ec;
    // An existing folder is not an error for create_directories; only a real failure disables the
    // cache.
    fs::create_directories(*folder, ec);
    if (ec) return fail(CoreError::io(ec.message()));
    fs::path file = *folder / (cache_name_for_file(source_path) + ".tiles");
    OST_TRY(auto conn, sqlite::open_owned(file));
    OST_CHECK(conn.exec(kSchemaSql));
    // Both meta rows are rewritten on every open, recording the source path and the format number.
    for (auto [key, value] : {std::pair<std::string_view, std::string>{"source", utf8_lossy(source_path)},
                              std::pair<std::string_view, std::string>{"format", std::to_string(kCacheFormat)}}) {
      OST_TRY(auto stmt, conn.prepare(fmt::format("INSERT OR REPLACE INTO meta VALUES ('{}', ?1)", key)));
      OST_CHECK(stmt.bind_text(1, value));
      OST_TRY(bool row, stmt.step());
      (void)row;
    }
    return std::unique_ptr<TileCache>(new TileCache(std::move(file), std::move(conn)));
  };
  auto cache = attempt();
  if (!cache) {
    log::get("ostramere_core::vector_view")->warn("tile cache off for {}: {}", source_path, cache.error().text());
    return nullptr;
  }
  return std::move(*cache);
}

// Expects the same spelling as the cache was opened with, up to lexical normalisation.
bool tile_cache_in_use(const fs::path& file) {
  std::lock_guard lock(in_use().mutex);
  return in_use().files.contains(in_use_key(file));
}

std::uint64_t tile_cache_bytes(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  for (const auto& entry : it) {
    std::error_code e;
    // Counts only regular files directly inside the folder, without following symbolic links or
    // entering subfolders.
    if (!entry.is_symlink(e) && !e && entry.is_regular_file(e) && !e) {
      auto size = entry.file_size(e);
      if (!e) total += size;
    }
  }
  return total;
}

std::uint64_t clear_tile_cache_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::vector<std::pair<fs::path, std::string>> doomed;  // (entry, the cache file it belongs to)
  // Every entry is listed before any is removed, because the standard leaves it unspecified
  // whether a directory iterator sees changes made during iteration.
  for (const auto& entry : it) {
    std::string name = entry.path().filename().string();
    std::string owner;
    if (name.size() >= 6 && name.ends_with(".tiles")) owner = name;
    else if (name.size() >= 10 && (name.ends_with(".tiles-wal") || name.ends_with(".tiles-shm")))
      owner = name.substr(0, name.size() - 4);
    else continue;
    doomed.emplace_back(entry.path(), owner);
  }
  // Only what is really removed is counted, so the answer is the space freed.
  std::uint64_t freed = 0;
  for (const auto& [file, owner] : doomed) {
    if (tile_cache_in_use(folder / owner)) continue;
    std::error_code e;
    const auto status = fs::symlink_status(file, e);
    // The size comes from the link status, so a symbolic link counts as 0 bytes freed.
    const std::uintmax_t size = !e && fs::is_regular_file(status) ? fs::file_size(file, e) : 0;
    if (fs::remove(file, e) && !e) freed += size;
  }
  return freed;
}

}  // namespace ostramere
