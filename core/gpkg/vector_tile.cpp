#include "core/gpkg/vector_tile.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/base/text.h"
#include "core/geom/geometry.h"
#include "core/gpkg/row_query.h"
#include "core/gpkg/bbox_read.h"
#include "core/geom/simplify.h"
#include "core/gpkg/srs.h"
#include "core/geom/tile_clip.h"
#include "core/geom/tile_math.h"

namespace ostramere {

namespace tile {

namespace {
// Tolerance 1, 2, 4, ... 2^63: far past the point where every removable
// vertex is gone.
constexpr int kMaxFitPasses = 64;
}  // namespace

std::optional<Geometry> fit_tile_geometry(const Geometry& projected) {
  if (!all_finite(projected)) return std::nullopt;
  double tolerance = 1.0;
  for (int pass = 0; pass < kMaxFitPasses; ++pass, tolerance *= 2.0) {
    auto simplified = simplify_geometry(projected, tolerance);
    if (!simplified) return std::nullopt;
    auto clipped = clip_geometry_to_rect(*simplified, {kClipMin, kClipMin}, {kClipMax, kClipMax});
    if (!clipped) return std::nullopt;
    if (largest_part_vertex_count(*clipped) <= kMaxPartPoints) return clipped;
  }
  return std::nullopt;
}

TileLayerBuilder::TileLayerBuilder(std::string layer_name, const std::optional<std::vector<std::string>>& fields)
    : name_(std::move(layer_name)) {
  if (fields) filter_.emplace(fields->begin(), fields->end());
}

bool TileLayerBuilder::add(const Geometry& projected, std::int64_t fid, const mvt::PropertyMap& properties) {
  auto fitted = fit_tile_geometry(projected);
  if (!fitted) return false;
  auto commands = mvt::write_tile_geometry(*fitted);
  if (!commands) return false;
  return mvt::encode_tile_feature(tables_, filter_, std::move(*commands), fid, properties);
}

std::optional<mvt::TileCommands> TileLayerBuilder::commands_for(const Geometry& projected) {
  auto fitted = fit_tile_geometry(projected);
  if (!fitted) return std::nullopt;
  auto commands = mvt::write_tile_geometry(*fitted);
  if (!commands || commands->geometry.empty()) return std::nullopt;
  return commands;
}

void TileLayerBuilder::add(mvt::TileCommands commands, std::int64_t fid,
                           std::span<const mvt::TileProperty> properties) {
  mvt::encode_tile_feature(tables_, std::move(commands), fid, properties);
}

std::optional<BuiltTile> TileLayerBuilder::finish() const {
  if (tables_.features.empty()) return std::nullopt;
  BuiltTile built;
  built.bytes = mvt::encode_tile(tables_, name_);
  built.feature_count = tables_.features.size();
  built.byte_count = built.bytes.size();
  return built;
}

}  // namespace tile

namespace {

using NameSet = std::unordered_set<std::string, mvt::TextHash, std::equal_to<>>;

// What a column of the box read gives a feature, decided once per read.
enum class ColumnUse : std::uint8_t { Skip, Column, Json };

// One property as a row assigns it; `order` is the assigning column, so a
// later assignment of the same name wins, as in a map filled column by
// column. No value: the name is assigned nothing a tile can carry.
struct Assigned {
  std::string_view name;
  int order = 0;
  std::optional<mvt::TileValue> value;
};

// Reads a row's properties straight into tile values, in the order and with
// the values the JSON properties of the box read would give, without a JSON
// map per row. Names stay valid for the reader's life; `filter` (the
// style's fields, none: all) must outlive it.
class TilePropertyReader {
 public:
  TilePropertyReader(const LayerInfo& layer, const BboxColumns& columns, const std::optional<NameSet>& filter)
      : names_(columns.names), items_(columns.items), filter_(filter ? &*filter : nullptr) {
    use_.resize(names_.size(), ColumnUse::Skip);
    for (int i = 0; i < columns.fid_index; ++i) {
      const std::string& name = names_[static_cast<std::size_t>(i)];
      // The fid and the geometry are the feature's own, not its properties.
      if (i == columns.geometry_index || name == layer.fid_column || is_thumbnail_column(name)) continue;
      const bool json = layer.json_column && name == *layer.json_column;
      if (!json && !wanted(name)) continue;
      use_[static_cast<std::size_t>(i)] = json ? ColumnUse::Json : ColumnUse::Column;
      sorted_.push_back(i);
    }
    std::sort(sorted_.begin(), sorted_.end(), [&](int a, int b) {
      return names_[static_cast<std::size_t>(a)] < names_[static_cast<std::size_t>(b)];
    });
  }

  // The row's properties, ascending by name, each name once, filtered.
  void read(const sqlite::Statement& stmt, std::vector<mvt::TileProperty>& out) {
    out.clear();
    assigned_.clear();
    bool merged = false;
    for (int i : sorted_) {
      const std::string& name = names_[static_cast<std::size_t>(i)];
      const int type = stmt.column_type(i);
      if (type == SQLITE_BLOB) continue;
      if (use_[static_cast<std::size_t>(i)] == ColumnUse::Json) {
        if (type == SQLITE_TEXT) {
          json::Json parsed = json::Json::parse(stmt.column_text(i), nullptr, false);
          if (!parsed.is_discarded() && parsed.is_object()) {
            for (auto& [key, value] : parsed.items()) {
              std::string attr = "attr." + key;
              if (!wanted(attr)) continue;
              assigned_.push_back({intern(std::move(attr)), i, mvt::tile_value_of(value)});
              merged = true;
            }
            continue;
          }
        }
        // Not an object: the column stands as itself.
        if (!wanted(name)) continue;
      }
      if (type == SQLITE_TEXT && items_[static_cast<std::size_t>(i)]) {
        assigned_.push_back({name, i, mvt::tile_value_of(child_items_json(stmt.column_text(i), false))});
        continue;
      }
      assigned_.push_back({name, i, plain_value(stmt, i, type)});
    }
    if (merged) {
      std::stable_sort(assigned_.begin(), assigned_.end(), [](const Assigned& a, const Assigned& b) {
        return a.name != b.name ? a.name < b.name : a.order < b.order;
      });
    }
    for (std::size_t k = 0; k < assigned_.size(); ++k) {
      // Of one name only the last assignment stands.
      if (k + 1 < assigned_.size() && assigned_[k + 1].name == assigned_[k].name) continue;
      if (assigned_[k].value) out.push_back({assigned_[k].name, std::move(*assigned_[k].value)});
    }
  }

 private:
  bool wanted(std::string_view name) const { return !filter_ || filter_->contains(name); }

  std::string_view intern(std::string name) { return *attr_names_.insert(std::move(name)).first; }

  static std::optional<mvt::TileValue> plain_value(const sqlite::Statement& stmt, int i, int type) {
    switch (type) {
      case SQLITE_INTEGER: return mvt::TileValue{stmt.column_int64(i)};
      case SQLITE_FLOAT: {
        const double v = stmt.column_double(i);
        if (!std::isfinite(v)) return std::nullopt;
        return mvt::TileValue{v};
      }
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), i));
        return mvt::TileValue{utf8_lossy({text, text ? size : 0})};
      }
      default: return std::nullopt;
    }
  }

  std::vector<std::string> names_;
  std::vector<bool> items_;
  std::vector<ColumnUse> use_;
  std::vector<int> sorted_;
  const NameSet* filter_;
  NameSet attr_names_;
  std::vector<Assigned> assigned_;
};

}  // namespace

Result<std::optional<BuiltTile>> build_vector_tile(const Gpkg& gpkg, const LayerInfo& layer, std::uint32_t z,
                                                   std::uint32_t x, std::uint32_t y,
                                                   const std::optional<std::vector<std::string>>& fields) {
  if (z > kMaxVectorTileZoom || z < layer.min_zoom) return std::nullopt;
  // Columns and rows outside the grid hold nothing; checked before any
  // power of two is taken.
  if (!tile::tile_address_in_grid(z, x, y)) return std::nullopt;
  const auto ctx = tile::tile_context(z, x, y);
  const auto box = tile::grown_tile_box_degrees(ctx);
  OST_TRY(auto found, bbox_in_layer_system(gpkg, layer.table, box[0], box[1], box[2], box[3]));
  if (!found) return std::nullopt;

  // Only the style's fields are read off the rows (with the custom
  // attributes, which may hold some of them); the builder gets them
  // already filtered.
  std::optional<NameSet> field_set;
  if (fields) field_set.emplace(fields->begin(), fields->end());
  BboxColumnWanted wanted;
  if (field_set) wanted = [&](std::string_view column) { return field_set->contains(column); };
  tile::TileLayerBuilder builder(layer.table, std::nullopt);
  std::optional<TilePropertyReader> reader;
  std::vector<mvt::TileProperty> properties;
  const bool as_read = layer.wgs84 || !layer.mappable;
  // Moved in one transformation call for the whole tile: the rows wait with
  // their properties already in tile form.
  std::vector<geom::Geometry> geometries;
  std::vector<std::int64_t> fids;
  std::vector<std::vector<mvt::TileProperty>> waiting;

  OST_CHECK(scan_features_in_bbox(gpkg, *found->layer, found->box,
                                  [&](const sqlite::Statement& stmt, const BboxColumns& columns) -> Status {
                                    auto geometry = geom::read_gpkg_geometry(stmt.column_blob(columns.geometry_index));
                                    if (!geometry) return {};
                                    if (!reader) reader.emplace(*found->layer, columns, field_set);
                                    const std::int64_t fid = stmt.column_int64(columns.fid_index);
                                    if (as_read) {
                                      auto commands = tile::TileLayerBuilder::commands_for(
                                          tile::project_geometry_to_tile(*geometry, ctx));
                                      if (!commands) return {};
                                      reader->read(stmt, properties);
                                      builder.add(std::move(*commands), fid, properties);
                                      return {};
                                    }
                                    geometries.push_back(std::move(*geometry));
                                    fids.push_back(fid);
                                    reader->read(stmt, waiting.emplace_back());
                                    return {};
                                  },
                                  wanted));
  if (as_read) return builder.finish();

  OST_TRY(auto usable, transform_geometries_to_wgs84(gpkg.crs_table(), layer, geometries));
  for (std::size_t i = 0; i < geometries.size(); ++i) {
    if (i >= usable.size() || !usable[i]) continue;
    auto commands = tile::TileLayerBuilder::commands_for(tile::project_geometry_to_tile(geometries[i], ctx));
    if (!commands) continue;
    builder.add(std::move(*commands), fids[i], waiting[i]);
  }
  return builder.finish();
}

}  // namespace ostramere
