/*
 * Checks the tile cache. cache_name_for_file builds a file name from the source path's stem and a
 * SipHash-1-3 digest. open_tile_cache opens a .tiles file under that name in a folder, and get and
 * put store tiles by layer string and z, x, y. tile_cache_bytes and clear_tile_cache_files measure
 * and empty a cache folder. Digests are checked against OpenSSL's SipHash MAC, computed in the
 * test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "core/vector/tile_cache.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// SipHash-1-3 with the zero key through OpenSSL, as a second opinion.
std::string openssl_siphash13_hex(const std::string& message) {
  // Setting the output size to 8 and the rounds to 1 and 3 selects SipHash-1-3 rather than the
  // default round counts.
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  unsigned char key[16] = {};
  size_t size = 8;
  unsigned int c_rounds = 1, d_rounds = 3;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
                         OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
                         OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds), OSSL_PARAM_construct_end()};
  EXPECT_EQ(EVP_MAC_init(ctx, key, sizeof key, params), 1);
  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  unsigned char out[8];
  size_t len = 0;
  EVP_MAC_final(ctx, out, &len, sizeof out);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  std::string hex;
  for (int i = 7; i >= 0; --i) hex += fmt::format("{:02x}", out[i]);  // the 64-bit value, little-endian bytes
  return hex;
}

std::string le64(std::uint64_t v) {
  std::string s;
  // The lowest byte comes first, matching the eight-byte size and time fields that the name hash
  // takes.
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

const std::string kVersion("\x02\x00\x00\x00", 4);

TEST(CacheNameForFile, MissingFileHashesPathMarkerAndVersion) {
  const std::string path = "/d/My Roads (2024).gpkg";
  // For a missing file the hashed bytes are the path, a marker byte and kVersion. The stem keeps
  // only letters and digits, so My Roads (2024) becomes MyRoads2024.
  EXPECT_EQ(cache_name_for_file(path), "MyRoads2024-" + openssl_siphash13_hex(path + "\xFF" + kVersion));
  // The path is hashed as given: letter case makes another name.
  EXPECT_NE(cache_name_for_file("/d/my roads (2024).gpkg").substr(12), cache_name_for_file(path).substr(12));
  // Stems longer than 40 characters are cut to 40 before the hyphen.
  const std::string long_stem(60, 'a');
  EXPECT_EQ(cache_name_for_file("/x/" + long_stem + ".shp").substr(0, 41), std::string(40, 'a') + "-");
  EXPECT_EQ(cache_name_for_file("/x/(  ).gpkg").size(), 17u);  // nothing kept: "-" and the hash
}

TEST(CacheNameForFile, ExistingFileAddsSizeAndWholeSecondsAndChangesWhenTouched) {
  TempDir tmp;
  auto file = tmp.write("roads.geojson", "0123456789");
  // The modification time carries half a second, but only whole seconds enter the hash, after the
  // path, the marker byte and the 10-byte size.
  struct timespec times[2] = {{1700000000, 500000000}, {1700000000, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  const std::string expected = openssl_siphash13_hex(file.string() + "\xFF" + le64(10) + le64(1700000000) + kVersion);
  EXPECT_EQ(cache_name_for_file(file.string()), "roads-" + expected);

  struct timespec later[2] = {{1700000100, 0}, {1700000100, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
  EXPECT_NE(cache_name_for_file(file.string()), "roads-" + expected);

  // A time before the epoch enters the hash as 0.
  struct timespec before_1970[2] = {{-100, 0}, {-100, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), before_1970, 0), 0);
  EXPECT_EQ(cache_name_for_file(file.string()),
            "roads-" + openssl_siphash13_hex(file.string() + "\xFF" + le64(10) + le64(0) + kVersion));
}

TEST(TileCache, StoresTilesAndKnownEmptyTilesAcrossReopening) {
  TempDir tmp;
  auto source = tmp.write("roads.geojson", "{}");
  auto folder = tmp / "data" / ".cache" / "tiles";
  // Without a folder there is no cache: the result is a null pointer, not an error.
  EXPECT_EQ(open_tile_cache(std::nullopt, source.string()), nullptr);
  {
    // The nested folder does not exist yet; opening the cache still succeeds and places the file
    // inside it.
    auto cache = open_tile_cache(folder, source.string());
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->path(), folder / (cache_name_for_file(source.string()) + ".tiles"));
    EXPECT_EQ(cache->get("roads", 1, 0, 0), std::nullopt);
    cache->put("roads", 1, 0, 0, std::string("\x1a\x00\x01", 3));
    // An empty tile is stored as a value of its own, and roads?name is a separate key from roads.
    cache->put("roads?name", 1, 0, 0, "");
    cache->put("roads", 1, 0, 0, "tile");  // replaces
  }
  // The earlier cache went out of scope, so reopening the same name shows that the tiles were
  // kept.
  auto again = open_tile_cache(folder, source.string());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->get("roads", 1, 0, 0), "tile");
  EXPECT_EQ(again->get("roads?name", 1, 0, 0), "");  // empty is "known empty", not a miss
  EXPECT_EQ(again->get("roads", 1, 1, 0), std::nullopt);
}

TEST(TileCache, UnusableFolderTurnsTheCacheOff) {
  TempDir tmp;
  auto blocker = tmp.write("file", "x");
  // A regular file where the folder's parent should be makes the folder unusable, and the cache is
  // turned off with a null pointer.
  EXPECT_EQ(open_tile_cache(blocker / "tiles", "/somewhere/roads.shp"), nullptr);
}

TEST(TileCacheFolder, InfoCountsEveryFileClearRemovesOnlyCacheFilesNotInUse) {
  TempDir tmp;
  auto folder = tmp / "tiles";
  EXPECT_EQ(tile_cache_bytes(folder), 0u);
  EXPECT_EQ(clear_tile_cache_files(folder), 0u);

  tmp.write("tiles/old.tiles", std::string(100, 'a'));
  tmp.write("tiles/old.tiles-wal", std::string(20, 'b'));
  tmp.write("tiles/old.tiles-shm", std::string(3, 'c'));
  tmp.write("tiles/notes.txt", std::string(7, 'd'));
  fs::create_directories(folder / "sub");
  tmp.write("tiles/sub/deep.tiles", std::string(50, 'e'));
  auto source = tmp.write("live.geojson", "{}");
  auto live = open_tile_cache(folder, source.string());
  ASSERT_NE(live, nullptr);
  live->put("t", 0, 0, 0, "x");
  const auto live_size = fs::file_size(live->path());
  auto wal = fs::path(live->path().string() + "-wal");
  // The -wal and -shm files may or may not exist after one put, so each is counted only if
  // present.
  const auto live_wal = fs::exists(wal) ? fs::file_size(wal) : 0;
  auto shm = fs::path(live->path().string() + "-shm");
  const auto live_shm = fs::exists(shm) ? fs::file_size(shm) : 0;
  const auto live_total = live_size + live_wal + live_shm;

  // tile_cache_bytes counts every file below the folder, including subfolders and other names.
  EXPECT_EQ(tile_cache_bytes(folder), 100u + 20u + 3u + 7u + live_total);
  // The answer is what was freed: the live cache's files stay and count not.
  EXPECT_EQ(clear_tile_cache_files(folder), 100u + 20u + 3u);
  EXPECT_EQ(tile_cache_bytes(folder), 7u + live_total);
  // Only .tiles files and their -wal and -shm companions at the top level are removed; notes.txt
  // and the file in sub stay.
  EXPECT_FALSE(fs::exists(folder / "old.tiles"));
  EXPECT_FALSE(fs::exists(folder / "old.tiles-wal"));
  EXPECT_FALSE(fs::exists(folder / "old.tiles-shm"));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  EXPECT_TRUE(fs::exists(folder / "sub" / "deep.tiles"));
  EXPECT_TRUE(fs::exists(live->path()));  // held by a live session
  EXPECT_EQ(live->get("t", 0, 0, 0), "x");

  auto path = live->path();
  // Once the cache is released its files are no longer in use, and the next clear frees everything
  // except notes.txt.
  live.reset();
  const auto closed_total = tile_cache_bytes(folder) - 7u;
  EXPECT_EQ(clear_tile_cache_files(folder), closed_total);
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace ostramere
