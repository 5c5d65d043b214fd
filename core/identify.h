// Reading a layer's features inside a box through its R*Tree: the shared
// read behind map identify and vector tiles.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/geometry.h"
#include "core/gpkg.h"
#include "core/json_write.h"
#include "core/layer_info.h"

namespace ostramere {

// Rows past this many are not read by one box query.
inline constexpr std::int64_t kBboxRowLimit = 250000;

// One row found by a box query: its GeoPackage geometry blob (in the
// layer's own coordinate system), fid and properties ordered by name.
struct BboxFeature {
  std::string geometry;
  std::int64_t fid = 0;
  std::map<std::string, json::Json> properties;
};

// The features of `table` whose R*Tree entry meets a WGS 84 box (min lon,
// min lat, max lon, max lat). For a layer in another system the box is
// carried into it and widened by 2% on each side; a box that does not
// carry over finds nothing. Thumbnail columns are left out; media item
// lists lose their "thumb" members unless `keep_item_thumbnails`.
Result<std::vector<BboxFeature>> features_in_bbox(const Gpkg& gpkg, std::string_view table, double minx,
                                                  double miny, double maxx, double maxy,
                                                  bool keep_item_thumbnails);

// The read itself, on a box already in the layer's coordinate system. The
// fid is selected on its own (the rowid for a table without an integer key).
Result<std::vector<BboxFeature>> query_features_in_bbox(const Gpkg& gpkg, std::string_view table,
                                                        std::string_view rtree_table,
                                                        std::string_view fid_column,
                                                        std::string_view geometry_column, const geom::Bbox& box,
                                                        const LayerInfo& layer, bool keep_item_thumbnails);

}  // namespace ostramere
