/*
 * Linear lookups and column tests over the layer records that the catalogue builds. The finders
 * scan a list in order and return a pointer into it, so the pointer stays valid only while the
 * vector is not changed. next_survey_data_layer keeps its place in a cursor the caller holds, so a
 * walk can be resumed. fid_expression turns a layer's key into SQL that readers select next to
 * t.*.
 */
#include "core/gpkg/layer_info.h"

#include <algorithm>

#include "core/base/text.h"
#include "core/sqlite/sqlite.h"

namespace ostramere {

// The first match wins, so when two sources hold a table of the same name, find_source_layer is
// needed to tell them apart.
const LayerInfo* find_layer(const std::vector<LayerInfo>& layers, std::string_view table) {
  for (const auto& l : layers)
    if (l.table == table) return &l;
  return nullptr;
}

const LayerInfo* find_source_layer(const std::vector<LayerInfo>& layers, std::string_view source,
                                   std::string_view table) {
  for (const auto& l : layers)
    if (l.source == source && l.table == table) return &l;
  return nullptr;
}

const LayerInfo* next_survey_data_layer(const std::vector<LayerInfo>& layers, std::size_t& cursor) {
  static constexpr std::array<std::string_view, 7> kLeftOut = {
      "ketlo_survey_layers", "kantorive_survey_layers", "photos", "videos", "gps_points", "destinations",
      "gps_track_line"};
  while (cursor < layers.size()) {
    // The cursor moves past every entry it looks at, skipped ones included. After it answers
    // nullptr the cursor equals layers.size(), and later calls answer nullptr at once.
    const LayerInfo& l = layers[cursor++];
    if (l.source != "survey" || l.data_type != "features") continue;
    if (std::find(kLeftOut.begin(), kLeftOut.end(), l.table) != kLeftOut.end()) continue;
    return &l;
  }
  return nullptr;
}

bool is_thumbnail_column(std::string_view name) {
  return name == "thumbnail_base64" || (name.size() >= 6 && name.ends_with("_thumb"));
}

bool has_column(const LayerTable& layer, std::string_view name) {
  return std::find(layer.columns.begin(), layer.columns.end(), name) != layer.columns.end();
}

bool is_child_items_column(const std::vector<std::string>& columns, std::string_view name) {
  if (!name.ends_with("_items")) return false;
  // "_items" is 6 bytes. For example, "photo_items" gives the stem "photo", which is then tested
  // against "photo_count" and "photo_thumb".
  std::string stem(name.substr(0, name.size() - 6));
  auto has = [&](const std::string& c) { return std::find(columns.begin(), columns.end(), c) != columns.end(); };
  return has(stem + "_count") || has(stem + "_thumb");
}

std::optional<std::string> fid_expression(const LayerTable& layer, std::string_view alias) {
  std::string prefix = alias.empty() ? "" : std::string(alias) + ".";
  // A fid_column of "rowid" marks a table without an integer key, as read_table_columns sets it.
  if (layer.fid_column == "rowid") {
    // The row id under a name that no column of the table shadows; SQLite
    // matches column names without regard to ASCII case.
    for (std::string_view alias_name : {"rowid", "_rowid_", "oid"}) {
      auto shadows = [&](const std::string& column) { return ascii_iequals(column, alias_name); };
      // For example, a table with a column "ROWID" skips the first name. With alias "t" the answer
      // is then "t._rowid_".
      if (std::none_of(layer.columns.begin(), layer.columns.end(), shadows)) return prefix + std::string(alias_name);
    }
    return std::nullopt;
  }
  // A real key column is quoted, so a name with spaces or a keyword still parses.
  return prefix + sqlite::quote_identifier(layer.fid_column);
}

}  // namespace ostramere
