/*
 * Classifies addresses by their scheme, which url_scheme parses strictly and lower-cases, so the
 * window and the opener both decide on the same scheme text.
 */
#include "app/services/navigation.h"

#include "core/base/text.h"
#include "app/services/context.h"

namespace ostramere {

std::string url_scheme(std::string_view url) {
  auto colon = url.find(':');
  // No colon, or a colon first (":x"), means no scheme.
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // A scheme starts with a letter, and digits, '+', '-' and '.' may only follow it: "1x:" or
    // "-a:" gives "", which neither check accepts.
    if (!alpha && !(i > 0 && other)) return {};
    scheme += ascii_lower(c);
  }
  return scheme;
}

bool is_app_url(std::string_view url) {
  auto scheme = url_scheme(url);
  return scheme == kScheme || scheme == kAppScheme;
}

bool is_external_url(std::string_view url) {
  auto scheme = url_scheme(url);
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}  // namespace ostramere
