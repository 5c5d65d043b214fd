/*
 * Turns percent-escaped text into its bytes, then into UTF-8 text.
 */
#include "core/protocol.h"

#include "core/text.h"

namespace ostramere {

namespace {

// Gives the value of one hexadecimal digit in either case, or -1, which leaves the "%" as written.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the "%": "a%4" at the end stays "a%4".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_digit(text[i + 1]);
      int lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return utf8_lossy(bytes);
}

}  // namespace ostramere
