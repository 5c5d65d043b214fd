// Building a bundle around one large MBTiles basemap (2 GiB by default; the
// first argument gives another size in MiB): build_bundle beside
// `sha256sum` followed by `zip -0` of the same file, the two passes a shell
// script would need for the hash and the stored entry, the two sides taking
// turns. Checks that both hashed the same bytes and that the bundle reads
// back whole with verify_bundle (past 4 GiB, 4200, through the ZIP64
// records). Prints medians, the ratio (ours / peer; the aim is at most 1.2)
// and the load.
//
//   bench_bundle_build [MiB] [--rounds N]   (defaults 2048, 3)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <sqlite3.h>

#include "core/sqlite/sqlite.h"
#include "core/bundle/bundle_build.h"
#include "core/bundle/bundle_inspect.h"
#include "bench/support/bench_util.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace ostramere;

namespace {

// Tiles of 64 KiB of random bytes (incompressible, like JPEG tiles) until
// the file holds `mib` MiB.
bool write_big_mbtiles(const std::filesystem::path& path, std::uint64_t mib) {
  auto db = sqlite::open_owned(path);
  if (!db) return false;
  if (!db->exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                "CREATE TABLE metadata (name TEXT, value TEXT);"
                "INSERT INTO metadata VALUES ('name','big'),('format','jpg'),('minzoom','0'),('maxzoom','14');"
                "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);"
                "BEGIN;")) {
    return false;
  }
  auto insert = db->prepare("INSERT INTO tiles VALUES (14, ?, ?, ?)");
  if (!insert) return false;
  std::mt19937_64 random(7);
  std::string tile(64 * 1024, '\0');
  const std::uint64_t tiles = mib * 16;
  for (std::uint64_t i = 0; i < tiles; ++i) {
    for (std::size_t j = 0; j < tile.size(); j += 8) {
      std::uint64_t v = random();
      std::memcpy(tile.data() + j, &v, 8);
    }
    if (!insert->bind_int64(1, static_cast<std::int64_t>(i % 16384)) ||
        !insert->bind_int64(2, static_cast<std::int64_t>(i / 16384))) {
      return false;
    }
    sqlite3_bind_blob(insert->get(), 3, tile.data(), static_cast<int>(tile.size()), SQLITE_STATIC);
    if (!insert->step()) return false;
    insert->reset();
  }
  return db->exec("COMMIT;").has_value();
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 && argv[1][0] != '-' ? std::strtoull(argv[1], nullptr, 10) : 2048;
  const int rounds = std::max(1, bench::int_option(argc, argv, "--rounds", 3));
  bench::begin();
  testing::TempDir tmp;
  const auto source = tmp / "big.mbtiles";
  if (!write_big_mbtiles(source, mib)) {
    std::fprintf(stderr, "writing the MBTiles failed\n");
    return 1;
  }
  std::filesystem::create_directories(tmp / "work");

  bundle::BuildPlan plan;
  plan.out_path = (tmp / "big.ketlo").string();
  plan.title = "big";
  plan.basemaps.push_back({source.string(), "Big", 0, 1.0, std::nullopt});
  // The archive is written in the work folder and put in place as the job would.
  const std::filesystem::path staged = tmp / "work" / "big.ketlo";
  bundle::BundleBuildContext context{{}, {}, tmp / "work", plan.out_path, staged, "0", {}};

  std::string ours_hash;
  testing::ProgramRun peer;
  const std::string peer_zip = (tmp / "peer.zip").string();
  auto c = bench::alternate(
      rounds,
      [&] {
        auto ours = bundle::build_bundle(plan, context);
        if (ours) std::filesystem::rename(staged, plan.out_path);
        if (!ours) {
          std::fprintf(stderr, "build_bundle failed: %s\n", ours.error().text().c_str());
          std::exit(1);
        }
        ours_hash = ours->manifest.files.at("basemaps/big.mbtiles").sha256;
      },
      [&] {
        // zip adds to an archive that is there; each run starts anew, as ours does.
        peer = testing::run_program("/bin/sh", {"-c", "rm -f '" + peer_zip + "' && sha256sum '" + source.string() +
                                                          "' && zip -0 -q -j '" + peer_zip + "' '" + source.string() + "'"});
        if (peer.exit_code != 0) {
          std::fprintf(stderr, "sha256sum or zip failed: %s\n", peer.err.c_str());
          std::exit(1);
        }
      });
  bench::print_comparison("bundle of a " + std::to_string(mib) + " MiB MBTiles", c, "sha256sum+zip");
  bench::check(peer.out.starts_with(ours_hash), "sha256sum gives the hash the manifest records");
  // Read back whole by the bundle reader (past 4 GiB through ZIP64).
  auto verified = bundle::verify_bundle(plan.out_path);
  bench::check(verified && verified->ok, "verify_bundle reads the bundle back whole");
  return bench::finish();
}
