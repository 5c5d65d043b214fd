/*
 * Derives a SHA-256 hex name from a file's canonical path, size and modification second, so an
 * unchanged file hashes alike across runs and a change to any of them gives another name.
 */
#include "core/base/source_fingerprint.h"

#include <array>
#include <memory>
#include <sys/stat.h>

#include <openssl/evp.h>

#include "core/base/text.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// Lowest byte first, so the hashed bytes do not depend on the machine's byte order: 1 becomes 01
// followed by seven 00 bytes.
std::array<unsigned char, 8> little_endian(std::uint64_t v) {
  std::array<unsigned char, 8> out{};
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
  return out;
}

std::uint64_t modified_seconds(const fs::path& path) {
  struct stat st {};
  // A failed stat or a time before 1970 hashes as 0 rather than failing.
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

}  // namespace

std::string source_fingerprint(const fs::path& path, std::uint64_t file_size) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  // Falls back to the path as given when canonicalising fails, as it does for a path that no
  // longer exists.
  const std::string text = utf8_lossy((ec ? path : canonical).string());
  const auto size = little_endian(file_size);
  const auto mtime = little_endian(modified_seconds(path));

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), size.data(), size.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), mtime.data(), mtime.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
    // Only an allocation failure inside OpenSSL gets here.
    std::abort();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

}  // namespace ostramere
