#include "core/base/text.h"

#include <cstdint>

#include <fmt/format.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace ostramere {

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool ok = len != 0 && i + len <= bytes.size();
    std::uint32_t cp = ok ? (len == 1 ? c : (c & (0xFF >> (len + 1)))) : 0;
    for (std::size_t k = 1; ok && k < len; ++k) {
      auto d = static_cast<unsigned char>(bytes[i + k]);
      if ((d & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (ok && len > 1) {
      static const std::uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= min[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string_view trim_white(std::string_view s) {
  auto is_space_at = [&](int32_t i, int32_t& next) {
    UChar32 c;
    next = i;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), next, static_cast<int32_t>(s.size()), c);
    return c >= 0 && u_isUWhiteSpace(c);
  };
  int32_t begin = 0, next = 0;
  while (begin < static_cast<int32_t>(s.size()) && is_space_at(begin, next)) begin = next;
  int32_t end = static_cast<int32_t>(s.size());
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return s.substr(begin, end - begin);
}

std::string format_size(std::uint64_t bytes) {
  constexpr std::uint64_t kGiB = 1073741824;
  if (bytes < kGiB) return fmt::format("{} MB", bytes / 1048576);
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / static_cast<double>(kGiB));
}

}  // namespace ostramere
