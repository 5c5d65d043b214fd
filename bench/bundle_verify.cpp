// Verifying a bundle whose one listed entry is a large deflated file (2 GiB
// by default; the first argument gives another size in MiB): verify_bundle
// beside `unzip -p ... | sha256sum` on the same archive. Prints the ratio
// (ours / unzip; below 1 is faster) and the growth of our peak memory, which
// should stay near the 1 MiB read buffer whatever the entry's size.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <zip.h>

#include <fmt/format.h>

#include "core/bundle/bundle_inspect.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace ostramere;
using Clock = std::chrono::steady_clock;

namespace {

long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2048;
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
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    for (std::uint64_t m = 0; m < mib; ++m) {
      for (auto& c : block) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>('a' + (state >> 28));
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      EVP_DigestUpdate(ctx, block.data(), block.size());
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, digest, &len);
    EVP_MD_CTX_free(ctx);
    for (unsigned int i = 0; i < len; ++i) hash_hex += fmt::format("{:02x}", digest[i]);
  }
  {
    int err = 0;
    zip_t* za = zip_open(bundle_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    const std::string manifest = fmt::format(
        R"({{"format":"ketlo-bundle","version":1,"files":{{"datasets/big.bin":{{"sha256":"{}","size":{}}}}}}})", hash_hex,
        mib << 20);
    zip_source_t* src = zip_source_file(za, data_path.c_str(), 0, -1);
    zip_int64_t idx = zip_file_add(za, "datasets/big.bin", src, 0);
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
    zip_source_t* msrc = zip_source_buffer(za, manifest.data(), manifest.size(), 0);
    zip_file_add(za, "manifest.json", msrc, 0);
    if (zip_close(za) != 0) {
      std::fprintf(stderr, "writing the archive failed\n");
      return 1;
    }
  }
  std::filesystem::remove(data_path);

  const long before = peak_kib();
  auto t0 = Clock::now();
  auto ours = bundle::verify_bundle(bundle_path.string());
  const double ours_s = std::chrono::duration<double>(Clock::now() - t0).count();
  const long after = peak_kib();
  if (!ours || !ours->ok) {
    std::fprintf(stderr, "verify_bundle did not pass: %s\n", ours ? ours->mismatch->c_str() : ours.error().text().c_str());
    return 1;
  }
  t0 = Clock::now();
  auto peer = testing::run_program("/bin/sh", {"-c", "unzip -p '" + bundle_path.string() + "' datasets/big.bin | sha256sum"});
  const double peer_s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (peer.exit_code != 0 || !peer.out.starts_with(hash_hex)) {
    std::fprintf(stderr, "unzip -p | sha256sum disagreed: %s\n", peer.out.c_str());
    return 1;
  }
  std::printf("verify %llu MiB deflated: ours %.2f s, unzip -p | sha256sum %.2f s, ratio %.2f; peak memory +%ld KiB\n",
              static_cast<unsigned long long>(mib), ours_s, peer_s, ours_s / peer_s, after - before);
  return 0;
}
