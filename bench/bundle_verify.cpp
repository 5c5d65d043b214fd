// Verifying a bundle whose one listed entry is a large deflated file (2 GiB
// by default; the first argument gives another size in MiB): verify_bundle
// beside `unzip -p ... | sha256sum` on the same archive, the two taking
// turns. Checks that both find the hash the manifest lists. Prints medians,
// the ratio (ours / unzip; below 1 is faster), the load, and the growth of
// our peak memory, which should stay near the 1 MiB read buffer whatever the
// entry's size.
//
//   bench_bundle_verify [MiB] [--rounds N]   (defaults 2048, 5)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>


#include <fmt/format.h>

#include "core/base/atomic_file.h"
#include "core/base/sha256.h"
#include "core/bundle/bundle_inspect.h"
#include "core/zip/zip_write.h"
#include "bench/support/bench_util.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace ostramere;

namespace {

long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 && argv[1][0] != '-' ? std::strtoull(argv[1], nullptr, 10) : 2048;
  const int rounds = std::max(1, bench::int_option(argc, argv, "--rounds", 5));
  bench::begin();
  testing::TempDir tmp;
  const auto data_path = tmp / "data.bin";
  const auto bundle_path = tmp / "big.zip";

  // Text-like data that deflates to roughly a third, written and hashed in
  // one pass.
  std::string hash_hex;
  {
    std::ofstream out(data_path, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::uint32_t state = 7;
    Sha256 digest;
    for (std::uint64_t m = 0; m < mib; ++m) {
      for (auto& c : block) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>('a' + (state >> 28));
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      digest.update(std::string_view(block.data(), block.size()));
    }
    hash_hex = digest.hex_digest();
  }
  {
    const std::string manifest = fmt::format(
        R"({{"format":"ketlo-bundle","version":1,"files":{{"datasets/big.bin":{{"sha256":"{}","size":{}}}}}}})", hash_hex,
        mib << 20);
    auto written = write_atomic(bundle_path, [&](int fd) -> Status {
      ZipWriter zip(fd);
      OST_TRY(auto size, zip.add_file("datasets/big.bin", data_path, {ZipMethod::Deflate, true}));
      (void)size;
      OST_CHECK(zip.add_bytes("manifest.json", manifest, {}));
      return zip.finish();
    });
    if (!written) {
      std::fprintf(stderr, "writing the archive failed: %s\n", written.error().text().c_str());
      return 1;
    }
  }
  std::filesystem::remove(data_path);

  const long before = peak_kib();
  bool ours_ok = true;
  testing::ProgramRun peer;
  auto c = bench::alternate(
      rounds,
      [&] {
        auto ours = bundle::verify_bundle(bundle_path.string());
        ours_ok = ours_ok && ours && ours->ok;
      },
      [&] {
        peer = testing::run_program("/bin/sh",
                                    {"-c", "unzip -p '" + bundle_path.string() + "' datasets/big.bin | sha256sum"});
      });
  const long after = peak_kib();
  bench::print_comparison("verify " + std::to_string(mib) + " MiB deflated", c, "unzip|sha256sum");
  std::printf("  our peak memory grew by %ld KiB\n", after - before);
  bench::check(ours_ok, "verify_bundle found every entry's listed hash");
  bench::check(peer.exit_code == 0 && peer.out.starts_with(hash_hex), "unzip -p | sha256sum gives the listed hash");
  return bench::finish();
}
