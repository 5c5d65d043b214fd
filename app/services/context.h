// The application context: the fixed description of the desktop program that
// the window layer needs before it opens anything. Built once at start and
// read-only afterwards. The page holds the same values in ui/src/app/context.ts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ostramere_version.h"

namespace ostramere {

struct ProductRecord {
  std::string_view product_name = "Ostramere";
  std::string_view version = kProgramVersion;
  // Also names the application's own folders (cache, data, config).
  std::string_view identifier = "org.ostramere.desktop";
  std::string_view description = "Ostramere - the free desktop companion for Kolvintara Ketlo";
  std::string_view package_name = "ostramere";
};

struct WindowEntry {
  std::string label;
  std::string title;
  std::string url;  // relative to the application scheme's origin
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

inline constexpr std::string_view kWindowTitle = "Kolvintara Ostramere";

// The scheme the page itself is served from, and its origin.
inline constexpr std::string_view kAppScheme = "ostramere-app";
inline constexpr std::string_view kAppOrigin = "ostramere-app://localhost";
// The custom scheme of tiles, media and files.
inline constexpr std::string_view kScheme = "ostramere";
inline constexpr std::string_view kSchemeBase = "ostramere://localhost";

// Window icon: 32 x 32 pixels, RGBA, row by row.
inline constexpr int kIconSize = 32;
using WindowIcon = std::array<std::uint8_t, kIconSize * kIconSize * 4>;

struct AppContext {
  ProductRecord product;
  std::vector<WindowEntry> windows;
  std::string content_security_policy;
  WindowIcon icon{};
};

// The policy served with every page document: scripts only from the page's
// own origin, tiles and media from the custom scheme, public services over
// HTTPS, commands to the page's own scheme. `extra_source`, when given, is
// admitted wherever the custom scheme is (the test host's address).
std::string content_security_policy(std::string_view extra_source = {});

// The one context of the program: the main window entry ("main",
// "index.html", 1200 x 780, at least 900 x 600).
AppContext build_app_context();

}  // namespace ostramere
