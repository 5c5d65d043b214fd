// The front-end files compiled into the executable, each Brotli-compressed.
// The definition is generated at build time from ui/dist (or from a small
// placeholder page when the front end is not built).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace ostramere {

struct AssetEntry {
  std::string_view path;  // starts with "/"
  const unsigned char* data;
  std::size_t size;
};

// Sorted by path.
std::span<const AssetEntry> asset_table();

}  // namespace ostramere
