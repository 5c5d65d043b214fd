#include "core/gpkg/layer_info.h"

#include <algorithm>

#include "core/sqlite/sqlite.h"

namespace ostramere {

namespace {

json::Json bounds_json(const std::optional<std::array<double, 4>>& b) {
  if (!b) return nullptr;
  json::Json a = json::Json::array();
  for (double v : *b) a.push_back(json::number_or_null(v));
  return a;
}

json::Json strings(const std::vector<std::string>& v) {
  json::Json a = json::Json::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

}  // namespace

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

bool is_child_items_column(const std::vector<std::string>& columns, std::string_view name) {
  if (!name.ends_with("_items")) return false;
  std::string stem(name.substr(0, name.size() - 6));
  auto has = [&](const std::string& c) { return std::find(columns.begin(), columns.end(), c) != columns.end(); };
  return has(stem + "_count") || has(stem + "_thumb");
}

std::optional<std::string> fid_expression(const LayerTable& layer, std::string_view alias) {
  std::string prefix = alias.empty() ? "" : std::string(alias) + ".";
  if (layer.fid_column == "rowid") {
    // The row id under a name that no column of the table shadows.
    for (std::string_view alias_name : {"rowid", "_rowid_", "oid"}) {
      if (std::find(layer.columns.begin(), layer.columns.end(), alias_name) == layer.columns.end()) {
        return prefix + std::string(alias_name);
      }
    }
    return std::nullopt;
  }
  if (!sqlite::is_valid_identifier(layer.fid_column)) return std::nullopt;
  return prefix + "\"" + layer.fid_column + "\"";
}

json::Json field_info_json(const FieldInfo& f) {
  json::Json j = json::Json::object();
  j["id"] = f.id;
  j["column"] = f.column;
  j["label"] = f.label;
  j["kind"] = f.kind;
  j["required"] = f.required;
  return j;
}

json::Json media_field_json(const MediaField& m) {
  json::Json j = json::Json::object();
  j["id"] = m.id;
  j["label"] = m.label;
  j["kind"] = m.kind;
  j["column"] = m.column;
  j["thumb_column"] = json::or_null(m.thumb_column);
  j["count_column"] = json::or_null(m.count_column);
  j["items_column"] = json::or_null(m.items_column);
  j["child_table"] = json::or_null(m.child_table);
  return j;
}

json::Json layer_info_json(const LayerInfo& l) {
  json::Json j = json::Json::object();
  j["source"] = l.source;
  j["table"] = l.table;
  j["identifier"] = l.identifier;
  j["description"] = l.description;
  j["data_type"] = l.data_type;
  j["geometry_column"] = json::or_null(l.geometry_column);
  j["geometry_type"] = json::or_null(l.geometry_type);
  j["srs_id"] = json::or_null(l.srs_id);
  j["feature_count"] = l.feature_count;
  j["bounds"] = bounds_json(l.bounds);
  j["native_bounds"] = bounds_json(l.native_bounds);
  j["crs_name"] = json::or_null(l.crs_name);
  j["crs_code"] = json::or_null(l.crs_code);
  j["crs_geographic"] = l.crs_geographic;
  j["crs_units"] = json::or_null(l.crs_units);
  j["wgs84"] = l.wgs84;
  j["unmappable_reason"] = json::or_null(l.unmappable_reason);
  j["fid_column"] = l.fid_column;
  j["has_rtree"] = l.has_rtree;
  j["rtree_table"] = json::or_null(l.rtree_table);
  j["min_zoom"] = static_cast<unsigned>(l.min_zoom);
  j["text_columns"] = strings(l.text_columns);
  j["mappable"] = l.mappable;
  j["columns"] = strings(l.columns);
  j["attr_keys"] = strings(l.attr_keys);
  j["search_indexed"] = l.search_indexed;
  j["display_name"] = l.display_name;
  j["colour"] = json::or_null(l.colour);
  j["json_column"] = json::or_null(l.json_column);
  json::Json fields = json::Json::array();
  for (const auto& f : l.fields) fields.push_back(field_info_json(f));
  j["fields"] = std::move(fields);
  json::Json media = json::Json::array();
  for (const auto& m : l.media_fields) media.push_back(media_field_json(m));
  j["media_fields"] = std::move(media);
  j["label_column"] = json::or_null(l.label_column);
  j["parent_table"] = json::or_null(l.parent_table);
  return j;
}

json::Json layer_infos_json(const std::vector<LayerInfo>& layers) {
  json::Json list = json::Json::array();
  for (const auto& l : layers) list.push_back(layer_info_json(l));
  return list;
}

}  // namespace ostramere
