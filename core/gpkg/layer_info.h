// The records that describe a GeoPackage's tables as layers, the lookups over
// a list of them, the small column tests their readers share, and the one
// JSON form of a layer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/typed_write.h"

namespace ostramere {

// A declared form field of a survey layer, matched to its column.
struct FieldInfo {
  std::string id;
  std::string column;
  std::string label;
  std::string kind;
  bool required = false;
};

inline constexpr std::array<std::string_view, 2> kMediaKinds = {"photo", "video"};

// A photo or video field with its companion columns and child table.
struct MediaField {
  std::string id;
  std::string label;
  std::string kind;  // one of kMediaKinds
  std::string column;
  std::optional<std::string> thumb_column;
  std::optional<std::string> count_column;
  std::optional<std::string> items_column;
  std::optional<std::string> child_table;
};

// What gpkg_contents, gpkg_geometry_columns and the table itself say of one
// table, read once at opening.
struct LayerTable {
  std::string source;
  std::string table;
  std::string identifier;
  std::string description;
  std::string data_type;
  std::optional<std::string> geometry_column;
  std::optional<std::string> geometry_type;
  std::uint64_t feature_count = 0;
  std::string fid_column;                 // "rowid" for a table without an integer key
  std::vector<std::string> columns;       // in table order
  std::vector<std::string> text_columns;  // without thumbnail and item-list columns
  std::optional<std::string> json_column;
  std::vector<std::string> attr_keys;     // of the JSON column, in first-seen order
  bool search_indexed = false;            // set while the GeoPackage opens
};

// The layer's coordinate system as the catalogue resolved it.
struct LayerCrs {
  std::optional<std::int64_t> srs_id;
  std::optional<std::string> crs_name;
  std::optional<std::string> crs_code;
  bool crs_geographic = true;
  std::optional<std::string> crs_units;
  bool wgs84 = true;  // stored in WGS 84 longitude and latitude: no transform
};

// Whether and where the map draws the layer.
struct LayerMap {
  std::optional<std::array<double, 4>> bounds;  // WGS 84
  std::optional<std::array<double, 4>> native_bounds;
  bool has_rtree = false;
  std::optional<std::string> rtree_table;
  bool mappable = false;
  std::optional<std::string> unmappable_reason;
  std::uint8_t min_zoom = 0;
};

// What the survey app's form adds to a layer of its own.
struct LayerForm {
  std::string display_name;
  std::optional<std::string> colour;
  std::vector<FieldInfo> fields;
  std::vector<MediaField> media_fields;
  std::optional<std::string> label_column;
  std::optional<std::string> parent_table;
};

// One table of gpkg_contents as a layer of the catalogue: the four parts
// together. A reader that needs one part takes that part alone; the JSON
// form interleaves their members in its own fixed order.
struct LayerInfo : LayerTable, LayerCrs, LayerMap, LayerForm {};

// The registry tables of the survey app, in the order they are looked for.
inline constexpr std::array<std::string_view, 2> kSurveyRegistryTables = {"ketlo_survey_layers",
                                                                          "kantorive_survey_layers"};

const LayerInfo* find_layer(const std::vector<LayerInfo>& layers, std::string_view table);
const LayerInfo* find_source_layer(const std::vector<LayerInfo>& layers, std::string_view source,
                                   std::string_view table);

// A walk over the survey's data layers in catalogue order: source "survey",
// data type "features", without the registry tables and the app's own tables
// (photos, videos, gps_points, destinations, gps_track_line). Start with
// cursor 0; each call answers the next such entry and moves the cursor past
// it, or none at the end.
const LayerInfo* next_survey_data_layer(const std::vector<LayerInfo>& layers, std::size_t& cursor);

// Whether the table has a column of that exact name.
bool has_column(const LayerTable& layer, std::string_view name);

// "thumbnail_base64", or a name of at least 6 bytes ending in "_thumb".
bool is_thumbnail_column(std::string_view name);
// A name ending in "_items" whose stem has a "{}_count" or "{}_thumb" column.
bool is_child_items_column(const std::vector<std::string>& columns, std::string_view name);

// The fid as an SQL expression on the table alias: the column quoted, or the
// real rowid for a table without an integer key. Never the first column:
// readers that use "t.*" select this expression too. None when every row-id
// alias is taken by a column (in any letter case).
std::optional<std::string> fid_expression(const LayerTable& layer, std::string_view alias);

// A field of LayerInfo that one of its parts holds: `field` names the part,
// not the layer, as the record its member belongs to.
template <auto M, class W = json::ValueWriter<json::member_type_t<M>>>
constexpr json::FieldSpec<LayerInfo> layer_field(std::string_view key) {
  json::FieldSpec<LayerInfo> f{
      key, false, nullptr, false, [](const LayerInfo& l) -> json::Json { return W::write(l.*M); }, nullptr, &W::shape};
  f.writes = true;
  return f;
}

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::FieldInfo> {
  using R = ostramere::FieldInfo;
  static constexpr std::string_view name = "FieldInfo";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::id>("id"),
      field<&R::column>("column"),
      field<&R::label>("label"),
      field<&R::kind>("kind"),
      field<&R::required>("required"),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::MediaField> {
  using R = ostramere::MediaField;
  static constexpr std::string_view name = "MediaField";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::id>("id"),
      field<&R::label>("label"),
      field<&R::kind, OneOf<ostramere::kMediaKinds>>("kind"),
      field<&R::column>("column"),
      field<&R::thumb_column>("thumb_column"),
      field<&R::count_column>("count_column"),
      field<&R::items_column>("items_column"),
      field<&R::child_table>("child_table"),
  });
};

// All 33 keys in order, absent values as null.
template <>
struct ostramere::json::RecordSpec<ostramere::LayerInfo> {
  using R = ostramere::LayerInfo;
  static constexpr std::string_view name = "LayerInfo";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      ostramere::layer_field<&R::source>("source"),
      ostramere::layer_field<&R::table>("table"),
      ostramere::layer_field<&R::identifier>("identifier"),
      ostramere::layer_field<&R::description>("description"),
      ostramere::layer_field<&R::data_type>("data_type"),
      ostramere::layer_field<&R::geometry_column>("geometry_column"),
      ostramere::layer_field<&R::geometry_type>("geometry_type"),
      ostramere::layer_field<&R::srs_id>("srs_id"),
      ostramere::layer_field<&R::feature_count>("feature_count"),
      ostramere::layer_field<&R::bounds>("bounds"),
      ostramere::layer_field<&R::native_bounds>("native_bounds"),
      ostramere::layer_field<&R::crs_name>("crs_name"),
      ostramere::layer_field<&R::crs_code>("crs_code"),
      ostramere::layer_field<&R::crs_geographic>("crs_geographic"),
      ostramere::layer_field<&R::crs_units>("crs_units"),
      ostramere::layer_field<&R::wgs84>("wgs84"),
      ostramere::layer_field<&R::unmappable_reason>("unmappable_reason"),
      ostramere::layer_field<&R::fid_column>("fid_column"),
      ostramere::layer_field<&R::has_rtree>("has_rtree"),
      ostramere::layer_field<&R::rtree_table>("rtree_table"),
      ostramere::layer_field<&R::min_zoom>("min_zoom"),
      ostramere::layer_field<&R::text_columns>("text_columns"),
      ostramere::layer_field<&R::mappable>("mappable"),
      ostramere::layer_field<&R::columns>("columns"),
      ostramere::layer_field<&R::attr_keys>("attr_keys"),
      ostramere::layer_field<&R::search_indexed>("search_indexed"),
      ostramere::layer_field<&R::display_name>("display_name"),
      ostramere::layer_field<&R::colour>("colour"),
      ostramere::layer_field<&R::json_column>("json_column"),
      ostramere::layer_field<&R::fields>("fields"),
      ostramere::layer_field<&R::media_fields>("media_fields"),
      ostramere::layer_field<&R::label_column>("label_column"),
      ostramere::layer_field<&R::parent_table>("parent_table"),
  });
};
