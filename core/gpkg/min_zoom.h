// The lowest map zoom at which a layer is drawn: no tile at that zoom should
// carry more features than a budget. A first estimate spreads the features
// evenly over the extent; large WGS 84 layers with an R*Tree are refined from
// a sample of where their features really lie.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/geom/geometry.h"
#include "core/gpkg/layer_info.h"
#include "core/sqlite/sqlite.h"

namespace ostramere {

// 0 to 16 from the table name, the feature count and the WGS 84 extent.
std::uint8_t min_zoom_for_layer(std::string_view table, std::uint64_t count, const std::optional<geom::Bbox>& extent);

// Features per tile: 12,000 for point types, 6,000 for line types, else 2,500.
std::uint64_t tile_feature_budget(const std::optional<std::string>& geometry_type);

// The first estimate, raised by the R*Tree sample where it applies.
std::uint8_t layer_min_zoom(const sqlite::Connection& conn, const LayerInfo& layer);

}  // namespace ostramere
