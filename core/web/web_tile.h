// The request one map tile of a registered web layer turns into: a WMS
// GetMap for the tile's Web Mercator box or a WMTS GetTile (key-value or
// resource template).
#pragma once

#include <cstdint>
#include <string>

#include "core/base/error.h"

#include "core/web/web_source.h"

namespace ostramere {

// A number as the BBOX parameter carries it: the shortest decimal that
// reads back as the same double, never an exponent, no decimal point when
// whole ("0" for zero).
std::string bbox_number(double value);

// The longest tile address a web layer may ask for, in bytes; servers
// refuse far shorter ones, and a template repeating a long value must not
// cost more than this to expand.
inline constexpr std::size_t kWebAddressLimit = 8192;

// The address to fetch for tile z/x/y; the address must be inside the grid.
// Fails, without building it, when it would be longer than kWebAddressLimit.
Result<std::string> web_tile_address(const WebSource& source, std::uint32_t z, std::uint32_t x, std::uint32_t y);

// Whether every tile of the grid has an address within the limit: each
// zoom level with its widest row and column numbers.
Status check_web_tile_addresses(const WebSource& source);

}  // namespace ostramere
