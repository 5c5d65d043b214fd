// The request one map tile of a registered web layer turns into: a WMS
// GetMap for the tile's Web Mercator box or a WMTS GetTile (key-value or
// resource template).
#pragma once

#include <cstdint>
#include <string>

#include "core/web/web_source.h"

namespace ostramere {

// A number as the BBOX parameter carries it: the shortest decimal that
// reads back as the same double, never an exponent, no decimal point when
// whole ("0" for zero).
std::string bbox_number(double value);

// The address to fetch for tile z/x/y; the address must be inside the grid.
std::string web_tile_address(const WebSource& source, std::uint32_t z, std::uint32_t x, std::uint32_t y);

}  // namespace ostramere
