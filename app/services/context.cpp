/*
 * Builds the fixed application context: one main window entry, the content security policy, and a
 * window icon drawn pixel by pixel into an RGBA array.
 */
#include "app/services/context.h"

#include <cmath>

namespace ostramere {

std::string content_security_policy(std::string_view extra_source) {
  // The extra source goes in with a leading space after each "ostramere:" entry (img-src,
  // media-src, connect-src), so an empty one adds nothing.
  std::string extra = extra_source.empty() ? std::string() : " " + std::string(extra_source);
  std::string app = std::string(kAppScheme) + ":";
  return "default-src 'self'; img-src 'self' data: blob: ostramere:" + extra +
         " https:; media-src 'self' blob: ostramere:" + extra +
         "; style-src 'self' 'unsafe-inline'; script-src 'self'; worker-src 'self' blob:; connect-src 'self' " + app +
         " ostramere:" + extra +
         " https:; base-uri 'none'; form-action 'none'; object-src 'none'; frame-ancestors 'none'";
}

namespace {

// A teal disc with a light ring: drawn rather than stored, it needs no file.
WindowIcon draw_icon() {
  WindowIcon px{};
  // For a 32-pixel grid the centre is 15.5, between the two middle pixels, so the disc comes out
  // symmetric.
  const double c = (kIconSize - 1) / 2.0;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      double d = std::hypot(x - c, y - c);
      // Four bytes per pixel, row by row: pixel x=2, y=1 starts at (1*32+2)*4 = 136.
      std::uint8_t* p = &px[static_cast<std::size_t>((y * kIconSize + x) * 4)];
      // px starts zeroed, so a skipped pixel stays fully transparent.
      if (d > 15.5) continue;  // transparent corner
      // Distances between 12 and 14 form the light ring; the rest of the disc, out to 15.5, is
      // teal.
      bool ring = d > 12.0 && d < 14.0;
      p[0] = ring ? 0xE6 : 0x04;
      p[1] = ring ? 0xF2 : 0x42;
      p[2] = ring ? 0xF0 : 0x4E;
      p[3] = 0xFF;
    }
  }
  return px;
}

}  // namespace

AppContext build_app_context() {
  AppContext ctx;
  ctx.windows.push_back(WindowEntry{"main", "Ostramere", "index.html", 1200, 780, 900, 600});
  ctx.content_security_policy = content_security_policy();
  ctx.icon = draw_icon();
  return ctx;
}

}  // namespace ostramere
