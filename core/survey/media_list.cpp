/*
 * Builds the survey media listing by reading SQLite rows into MediaItem records in two passes:
 * first the dedicated "photos" and "videos" layers, then every layer that declares media fields
 * and has a geometry column. Each reader builds its SELECT from the columns the layer actually has
 * and puts NULL in place of absent ones. The positional reads after each step must therefore match
 * the order of the select list. Positions are first taken in the layer's own system and then
 * converted in one batch per layer by media_positions_to_wgs84, with 0, 0 standing for an item
 * that has no place. Any failing statement aborts the whole listing through OST_TRY.
 */
#include "core/survey/media_list.h"

#include "core/json/json_value.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/geom/geometry.h"
#include "core/sqlite/sql_columns.h"
#include "core/gdal/transform.h"
#include "core/sqlite/sql_text.h"
#include "core/survey/merged_media.h"

namespace ostramere {

namespace {

// The first candidate the layer has, quoted; "NULL" when it has none.
std::string role_expression(const LayerInfo& layer, std::initializer_list<std::string_view> candidates) {
  // Candidates are tried in the order given, so the first listed wins when a layer has several;
  // e.g. a photos layer with both "recorded_at" and "created_at" reads "recorded_at".
  for (auto c : candidates) {
    if (has_column(layer, c)) return sqlite::quote_identifier(c);
  }
  return "NULL";
}

// A column of the layer's row in a media read, quoted whatever its name.
std::string parent_column(std::string_view name) { return "p." + sqlite::quote_identifier(name); }

// Fits a stored sequence number into the uint32 range of MediaItem::seq; a NULL, negative or too
// large value, e.g. -1 or 5000000000, gives the fallback instead.
std::uint32_t seq_or(std::optional<std::int64_t> value, std::uint32_t fallback) {
  if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) return fallback;
  return static_cast<std::uint32_t>(*value);
}

// A present, non-empty value goes to exactly one of path or text: "photos/a.jpg" becomes the path,
// while a value that is not an archive media path is kept as text; an empty or missing value
// leaves both unset.
void set_value(MediaItem& item, const std::optional<std::string>& value) {
  if (!value || value->empty()) return;
  if (is_media_path(*value)) {
    item.path = value;
  } else {
    item.text = value;
  }
}

// Only a point gives a dedicated-table row its position; anything else, or a
// blob that does not read, leaves 0, 0.
std::pair<double, double> point_position(const std::optional<std::string>& blob) {
  if (!blob) return {0, 0};
  auto g = geom::read_gpkg_geometry(*blob);
  if (!g || g->kind != geom::Kind::Point || g->coords.empty()) return {0, 0};
  return {g->coords[0].x, g->coords[0].y};
}

// The geometry only places an item: a cell that holds no blob (a text
// written into a geometry column by another tool) leaves the item without a
// place rather than failing the whole listing.
std::optional<std::string> place_blob(const sqlite::Statement& stmt, int i) {
  // Checking the cell's type before taking the blob keeps a text or NULL cell from being read as
  // geometry bytes.
  if (stmt.column_type(i) != SQLITE_BLOB) return std::nullopt;
  return std::string(stmt.column_blob(i));
}

// Reads one dedicated photos or videos table; `photos` chooses the item kind and which time and
// path columns are preferred. Positions stay in the layer's own coordinate system until the caller
// converts them.
Result<std::vector<MediaItem>> read_dedicated_table(const Gpkg& gpkg, const LayerInfo& layer, bool photos) {
  std::vector<MediaItem> items;
  const auto fid_expr = fid_expression(layer, "");
  // Without an expression for the feature id there is nothing to identify rows by, so the table
  // yields no items rather than an error.
  if (!fid_expr) return items;
  const std::string& fid = *fid_expr;
  OST_TRY(auto conn, gpkg.read());
  // A photos table kept as attributes has no geometry, and a geometry column
  // the catalogue names may be missing from the table itself (a quoted name
  // that matches no column reads as the text 'geom'): such rows have no place.
  const std::string geometry = layer.geometry_column && has_column(layer, *layer.geometry_column)
                                   ? sqlite::quote_identifier(*layer.geometry_column)
                                   : "NULL";

  // Photos prefer the capture time and videos the recording time, each falling back to the other
  // and then to created_at; with none of the three the expression is NULL and the rows sort by fid
  // alone.
  const std::string time = photos ? role_expression(layer, {"captured_at", "recorded_at", "created_at"})
                                  : role_expression(layer, {"recorded_at", "captured_at", "created_at"});
  const std::string path = photos ? role_expression(layer, {"photo_path", "video_path"})
                                  : role_expression(layer, {"video_path", "photo_path"});
  // The select list fixes the indices read below: 0 fid, 1 geometry, 2 label, 3 description, 4
  // tags, 5 heading, 6 time, 7 path, 8 thumbnail, 9 duration, 10 file size; adding or moving a
  // role means changing both places.
  const std::string sql = "SELECT " + fid + ", " + geometry + ", " + role_expression(layer, {"name", "title"}) +
                          ", " + role_expression(layer, {"description"}) + ", " + role_expression(layer, {"tags"}) +
                          ", " + role_expression(layer, {"heading"}) + ", " + time + ", " + path + ", " +
                          role_expression(layer, {"thumbnail_base64"}) + ", " + role_expression(layer, {"duration"}) +
                          ", " + role_expression(layer, {"file_size"}) + " FROM " +
                          sqlite::quote_identifier(layer.table) + " ORDER BY " + time + ", " + fid;
  OST_TRY(auto stmt, conn->prepare(sql));
  while (true) {
    OST_TRY(bool row, stmt.step());
    if (!row) break;
    MediaItem item;
    item.kind = photos ? "photo" : "video";
    item.source = layer.source;
    item.table = layer.table;
    item.layer_name = layer.display_name;
    OST_TRY(item.fid, sqlite::read_int(stmt, 0));
    auto blob = place_blob(stmt, 1);
    OST_TRY(item.label, sqlite::read_opt_text(stmt, 2));
    OST_TRY(item.description, sqlite::read_opt_text(stmt, 3));
    OST_TRY(item.tags, sqlite::read_opt_text(stmt, 4));
    OST_TRY(item.heading, sqlite::read_opt_real(stmt, 5));
    OST_TRY(item.captured_at, sqlite::read_opt_text(stmt, 6));
    OST_TRY(item.path, sqlite::read_opt_text(stmt, 7));
    // An empty path string counts as no path, so the item does not point at a file.
    if (item.path && item.path->empty()) item.path.reset();
    OST_TRY(item.thumbnail_base64, sqlite::read_opt_text(stmt, 8));
    OST_TRY(item.duration, sqlite::read_opt_int(stmt, 9));
    OST_TRY(item.file_size, sqlite::read_opt_int(stmt, 10));
    // Dedicated tables take only a point's coordinates; other geometry types stay at 0, 0 here,
    // unlike media fields, which fall back to a centroid.
    std::tie(item.lon, item.lat) = point_position(blob);
    items.push_back(std::move(item));
  }
  return items;
}

// What the three shapes of a media field share per row.
struct FeatureContext {
  // The parent row's raw geometry blob, absent when the cell is not a blob.
  std::optional<std::string> geometry;
  std::optional<std::string> label;
  std::optional<std::string> created;
  std::optional<std::string> source;  // a merged survey's archive
};

// Reads the four context columns starting at index `first`, in the order of the context string
// built in read_media_fields: geometry, label, creation time, merge source. Empty label and source
// become absent, so an empty string never shows as a label or names a source folder.
Result<FeatureContext> read_context(const sqlite::Statement& stmt, int first) {
  FeatureContext ctx;
  ctx.geometry = place_blob(stmt, first);
  OST_TRY(ctx.label, sqlite::read_opt_text(stmt, first + 1));
  OST_TRY(ctx.created, sqlite::read_opt_text(stmt, first + 2));
  ctx.source = sqlite::sql_column_as_text(stmt, first + 3);
  if (ctx.label && ctx.label->empty()) ctx.label.reset();
  if (ctx.source && ctx.source->empty()) ctx.source.reset();
  return ctx;
}

// Fills what all media field items share; path, text and thumbnail are left to the caller because
// each shape stores them differently. The position falls back through centroid and envelope
// centre, so lines and polygons still get a place.
MediaItem field_item(const LayerInfo& layer, const MediaField& field, std::int64_t fid, std::uint32_t seq,
                     const FeatureContext& ctx) {
  MediaItem item;
  item.kind = field.kind;
  item.source = layer.source;
  item.table = layer.table;
  item.fid = fid;
  item.field = field.id;
  item.field_label = field.label;
  item.layer_name = layer.display_name;
  item.seq = seq;
  item.label = ctx.label;
  item.captured_at = ctx.created;
  item.qv_source = ctx.source;
  std::optional<std::string_view> blob;
  if (ctx.geometry) blob = *ctx.geometry;
  std::tie(item.lon, item.lat) = feature_representative_point(blob);
  return item;
}

// Expands one JSON items cell into one item per array element. Text that does not parse, or that
// parses to anything but an array, adds nothing and is no error, so one bad cell does not fail the
// listing. Example: [{"path":"photos/a.jpg"},{"seq":5,"path":"note"}] gives seq 0 with path
// photos/a.jpg, then seq 5 with text "note".
Status read_items_array(const LayerInfo& layer, const MediaField& field, std::int64_t fid, const std::string& text,
                        const FeatureContext& ctx, std::vector<MediaItem>& items) {
  auto parsed = json::parse_bounded(text);
  if (!parsed || !parsed->is_array()) return {};
  std::uint32_t index = 0;
  for (const auto& element : *parsed) {
    // The default seq is the element's index, counted over every element including those that are
    // not objects; such an element still becomes an item, only without a value or thumbnail.
    std::uint32_t seq = index;
    std::optional<std::string> value, thumb;
    if (element.is_object()) {
      // Only a whole number from 0 up names the position; anything else
      // keeps the element's place in the array.
      if (auto s = element.find("seq"); s != element.end() && s->is_number_unsigned()) {
        auto v = s->get<std::uint64_t>();
        if (v <= std::numeric_limits<std::uint32_t>::max()) seq = static_cast<std::uint32_t>(v);
      }
      if (auto p = element.find("path"); p != element.end() && p->is_string()) value = p->get<std::string>();
      if (auto t = element.find("thumb"); t != element.end() && t->is_string()) thumb = t->get<std::string>();
    }
    MediaItem item = field_item(layer, field, fid, seq, ctx);
    set_value(item, value);
    item.thumbnail_base64 = std::move(thumb);
    items.push_back(std::move(item));
    ++index;
  }
  return {};
}

// Reads every media field of one layer; its caller passes only layers that have a geometry column,
// which the dereference below relies on. Each field is read through the first shape it has: a
// child table, else a JSON items column, else the field's own column.
Result<std::vector<MediaItem>> read_media_fields(const Gpkg& gpkg, const LayerInfo& layer) {
  std::vector<MediaItem> items;
  OST_TRY(auto conn, gpkg.read());
  const std::string& geometry = *layer.geometry_column;
  // The "p" prefix ties the fid to the parent alias, which the child-table join needs because both
  // tables are in scope there.
  const auto fid_expr = fid_expression(layer, "p");
  if (!fid_expr) return items;
  const std::string& fid = *fid_expr;
  const std::string table = sqlite::quote_identifier(layer.table);
  const std::string geom = has_column(layer, geometry) ? parent_column(geometry) : "NULL";
  // The cast lets a numeric label column still read as a string.
  const std::string label = layer.label_column ? "CAST(" + parent_column(*layer.label_column) + " AS TEXT)" : "NULL";
  const std::string created = has_column(layer, "created_at") ? parent_column("created_at") : "NULL";
  // Only a merged GeoPackage has the source column; elsewhere the context reads NULL and items
  // carry no qv_source.
  const std::string source = has_column(layer, kMergeSourceColumn) ? parent_column(kMergeSourceColumn) : "NULL";
  // What every row reads after its own values: the place, label, time and source.
  const std::string context = geom + ", " + label + ", " + created + ", " + source;

  for (const auto& field : layer.media_fields) {
    if (field.child_table) {
      const std::string child = sqlite::quote_identifier(*field.child_table);
      // One item per child row, ordered by feature and then seq; the inner join drops child rows
      // whose feature_id matches no parent feature, and a NULL or out-of-range seq becomes 0.
      OST_TRY(auto stmt, conn->prepare("SELECT c.feature_id, c.seq, c.path, c.thumbnail_base64, " + context +
                                       " FROM " + child + " c JOIN " + table + " p ON " + fid +
                                       " = c.feature_id ORDER BY c.feature_id, c.seq"));
      while (true) {
        OST_TRY(bool row, stmt.step());
        if (!row) break;
        OST_TRY(auto feature, sqlite::read_int(stmt, 0));
        OST_TRY(auto seq, sqlite::read_opt_int(stmt, 1));
        OST_TRY(auto value, sqlite::read_opt_text(stmt, 2));
        OST_TRY(auto thumb, sqlite::read_opt_text(stmt, 3));
        OST_TRY(auto ctx, read_context(stmt, 4));
        MediaItem item = field_item(layer, field, feature, seq_or(seq, 0), ctx);
        set_value(item, value);
        item.thumbnail_base64 = std::move(thumb);
        items.push_back(std::move(item));
      }
    } else if (field.items_column) {
      const std::string column = parent_column(*field.items_column);
      OST_TRY(auto stmt, conn->prepare("SELECT " + fid + ", " + column + ", " + context + " FROM " + table +
                                       " p WHERE " + column + " IS NOT NULL ORDER BY " + fid));
      while (true) {
        OST_TRY(bool row, stmt.step());
        if (!row) break;
        OST_TRY(auto feature, sqlite::read_int(stmt, 0));
        // The WHERE clause keeps out NULL cells, so the items text is read as required.
        OST_TRY(auto text, sqlite::read_text(stmt, 1));
        OST_TRY(auto ctx, read_context(stmt, 2));
        OST_CHECK(read_items_array(layer, field, feature, text, ctx, items));
      }
    } else {
      // This shape holds one file per feature: seq is always 0, and an empty cell is skipped
      // before any further column is read.
      const std::string column = parent_column(field.column);
      const std::string thumb = field.thumb_column ? parent_column(*field.thumb_column) : "NULL";
      OST_TRY(auto stmt, conn->prepare("SELECT " + fid + ", " + column + ", " + thumb + ", " + context + " FROM " +
                                       table + " p WHERE " + column + " IS NOT NULL ORDER BY " + fid));
      while (true) {
        OST_TRY(bool row, stmt.step());
        if (!row) break;
        OST_TRY(auto feature, sqlite::read_int(stmt, 0));
        OST_TRY(auto value, sqlite::read_text(stmt, 1));
        if (value.empty()) continue;
        OST_TRY(auto thumbnail, sqlite::read_opt_text(stmt, 2));
        OST_TRY(auto ctx, read_context(stmt, 3));
        MediaItem item = field_item(layer, field, feature, 0, ctx);
        set_value(item, value);
        item.thumbnail_base64 = std::move(thumbnail);
        items.push_back(std::move(item));
      }
    }
  }
  return items;
}

}  // namespace

// Example: "photos/tree-1.jpg" and "videos/a.mp4" qualify; "images/a.jpg" does not.
bool is_media_path(std::string_view value) {
  return value.size() > 6 &&
         (value.starts_with("photos/") || value.starts_with("photos_original/") || value.starts_with("videos/"));
}

// Fallbacks in order: a point's first coordinate, then the geometry's centroid, then the envelope
// centre read straight from the blob header, which still works when the full geometry does not
// parse.
std::pair<double, double> feature_representative_point(std::optional<std::string_view> blob) {
  if (!blob) return {0, 0};
  if (auto g = geom::read_gpkg_geometry(*blob)) {
    if (g->kind == geom::Kind::Point && !g->coords.empty()) return {g->coords[0].x, g->coords[0].y};
    if (auto c = geom::centroid(*g)) return {c->x, c->y};
  }
  if (auto centre = geom::gpkg_blob_envelope_center(*blob)) return *centre;
  return {0, 0};
}

Status media_positions_to_wgs84(const Gpkg& gpkg, const LayerInfo& layer, std::vector<MediaItem>& items) {
  // Items already in WGS 84, or an empty list, need no transform.
  if (items.empty() || layer.wgs84) return {};
  std::vector<double> xs, ys;
  xs.reserve(items.size());
  ys.reserve(items.size());
  for (const auto& item : items) {
    xs.push_back(item.lon);
    ys.push_back(item.lat);
  }
  // All coordinates are transformed as one batch; when the layer's system cannot be resolved or
  // the transform reports failure, `moved` is false and every item of the layer ends at 0, 0.
  const bool moved = gpkg.crs_table().with_crs(layer.srs_id, [&](const ResolvedCrs* crs) {
    return crs != nullptr && transform_coords(crs->to_wgs84_handle(), xs, ys);
  });
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Metres or feet of a system we cannot move would land somewhere
    // arbitrary on the map: such an item has no known position.
    bool usable = moved && std::isfinite(xs[i]) && std::isfinite(ys[i]);
    // 0, 0 is the listing's marker for no known position, the same value the readers give an
    // unplaced item.
    items[i].lon = usable ? xs[i] : 0;
    items[i].lat = usable ? ys[i] : 0;
  }
  return {};
}

// The result holds the dedicated photos table first, then the dedicated videos table, then each
// layer's media fields in catalogue order. A layer without a geometry column is skipped for media
// fields.
Result<std::vector<MediaItem>> list_survey_media(const Gpkg& gpkg) {
  std::vector<MediaItem> result;
  for (bool photos : {true, false}) {
    // A survey without a dedicated table simply contributes nothing for that kind.
    const LayerInfo* layer = find_layer(gpkg.layers(), photos ? "photos" : "videos");
    if (!layer) continue;
    OST_TRY(auto items, read_dedicated_table(gpkg, *layer, photos));
    OST_CHECK(media_positions_to_wgs84(gpkg, *layer, items));
    std::move(items.begin(), items.end(), std::back_inserter(result));
  }
  for (const auto& layer : gpkg.layers()) {
    if (layer.media_fields.empty() || !layer.geometry_column) continue;
    OST_TRY(auto items, read_media_fields(gpkg, layer));
    OST_CHECK(media_positions_to_wgs84(gpkg, layer, items));
    std::move(items.begin(), items.end(), std::back_inserter(result));
  }
  return result;
}

}  // namespace ostramere
