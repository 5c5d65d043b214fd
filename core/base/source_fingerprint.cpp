#include "core/base/source_fingerprint.h"

#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <memory>

#include <openssl/evp.h>

#include "core/base/text.h"

namespace ostramere {

namespace {

void append_le64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace

std::optional<FileStamp> file_stamp(std::string_view path) {
  std::string text(path);
  if (text.find('\0') != std::string::npos) return std::nullopt;
  struct stat st {};
  if (::stat(text.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.mtime_seconds = st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
  return stamp;
}

std::string path_text_for_hash(std::string_view path) { return utf8_lossy(path); }

std::string source_fingerprint(std::string_view path, std::uint64_t size) {
  std::string text(path);
  std::string canonical = text;
  if (text.find('\0') == std::string::npos) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
    if (resolved) canonical = resolved.get();
  }
  std::string message = path_text_for_hash(canonical);
  append_le64(message, size);
  auto stamp = file_stamp(path);
  append_le64(message, stamp ? stamp->mtime_seconds : 0);

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  if (EVP_Digest(message.data(), message.size(), digest.data(), &len, EVP_sha256(), nullptr) != 1) len = 0;
  return hex(digest.data(), len);
}

}  // namespace ostramere
