/*
 * Reads the survey registry that describes each survey layer and uses it to enrich the layer
 * catalogue with display names, colours, declared form fields, label columns and media fields,
 * including their thumbnail, count, items and child-table columns. list_survey_layers reads the
 * registry once, and a SurveyEnricher keeps it and applies enrich_layer to each layer. Only after
 * every layer is enriched does assign_parent_tables link child media tables to their owners.
 * Registry and sampling queries that fail are treated as absent data rather than errors.
 */
#include "core/survey/survey_registry.h"

#include "core/json/json_value.h"
#include <algorithm>
#include <cstdio>
#include <set>

#include "core/base/text.h"

namespace ostramere {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool contains(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// A missing or unparsable definition becomes JSON null, which the colour and form readers treat as
// no definition.
json::Json parse_definition(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  auto parsed = json::parse_bounded(*text);
  if (!parsed) return nullptr;
  return std::move(*parsed);
}

// The form is read only from a definition that parsed as a JSON object, so
// the two readings never disagree on what the text holds.
std::optional<forms::RegistryForm> definition_form(const json::Json& definition,
                                                   const std::optional<std::string>& text) {
  if (!definition.is_object() || !text) return std::nullopt;
  return forms::read_registry_form(*text);
}

bool is_media_kind(std::string_view kind) { return kind == "photo" || kind == "video"; }

// The kind of an undeclared media column from its first value.
std::string sample_media_kind(const sqlite::Connection& conn, const std::string& table, const std::string& column) {
  // Looks at a single non-NULL value; a failing query or a non-text value gives "photo". A value
  // starting "videos/" or ending ".mp4" in any case, e.g. "clips/A.MP4", counts as video.
  const std::string c = sqlite::quote_identifier(column);
  auto stmt = conn.prepare("SELECT " + c + " FROM " + sqlite::quote_identifier(table) + " WHERE " + c +
                           " IS NOT NULL LIMIT 1");
  if (!stmt) return "photo";
  auto row = stmt->step();
  if (!row || !*row || stmt->column_type(0) != SQLITE_TEXT) return "photo";
  std::string value = stmt->column_text(0);
  std::string lower = ascii_lower(value);
  if ((value.size() > 6 && value.starts_with("videos/")) || (lower.size() > 3 && lower.ends_with(".mp4"))) {
    return "video";
  }
  return "photo";
}

// The column of a declared field: the first of its candidates that the
// table has and no earlier field took (the id and its sanitized name, media
// fields trying the id first, then the sanitized name with _2 to _9).
std::optional<std::string> claim_column(const std::vector<std::string>& columns, const std::string& id, bool media,
                                        std::set<std::string>& claimed) {
  // Example: id "Photo 1" as a media field tries "Photo 1", "photo_1", then "photo_1_2" to
  // "photo_1_9"; a non-media field tries "photo_1" first. `claimed` keeps two fields whose ids
  // sanitize alike from sharing one column.
  const std::string s = sanitize_column_name(id);
  std::vector<std::string> candidates = media ? std::vector<std::string>{id, s} : std::vector<std::string>{s, id};
  for (int n = 2; n <= 9; ++n) candidates.push_back(s + "_" + std::to_string(n));
  for (const auto& c : candidates) {
    if (contains(columns, c) && !claimed.contains(c)) {
      claimed.insert(c);
      return c;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<SurveyLayerDef> list_survey_layers(const sqlite::Connection& conn) {
  std::vector<SurveyLayerDef> out;
  // Only the first registry table that prepares is read: a table missing from the file is passed
  // over by the continue, and the break after the loop stops at the first one found.
  for (auto table : kSurveyRegistryTables) {
    // The two names are our own constants, not taken from the file.
    auto stmt = conn.prepare("SELECT table_slug, name, geometry_type, definition FROM " + std::string(table));
    if (!stmt) continue;
    while (true) {
      auto row = stmt->step();
      // A step error ends the reading quietly and keeps the rows already read.
      if (!row || !*row) break;
      // A row without a text slug cannot match a table and is skipped.
      if (stmt->column_type(0) != SQLITE_TEXT) continue;
      SurveyLayerDef def;
      def.table_slug = stmt->column_text(0);
      def.name = stmt->column_text(1);
      def.geometry_type = stmt->column_text(2);
      const std::optional<std::string> text = stmt->column_text_or_null(3);
      def.definition = parse_definition(text);
      def.colour = registry_colour(def.definition);
      def.form = definition_form(def.definition, text);
      out.push_back(std::move(def));
    }
    break;
  }
  return out;
}

// Accepts "colour" or "color", as a non-negative integer or a hex string, and returns lowercase
// "#rrggbb". Example: the integer 16746496 gives "#ff8800", and the string "#FF112233" has eight
// digits whose first two are dropped, giving "#112233".
std::optional<std::string> registry_colour(const json::Json& definition) {
  if (!definition.is_object()) return std::nullopt;
  auto it = definition.find("colour");
  if (it == definition.end()) it = definition.find("color");
  if (it == definition.end()) return std::nullopt;
  const json::Json& v = *it;
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
    // Only the low 24 bits are kept, so an integer that also holds an alpha byte still gives its
    // RGB part.
    auto n = v.get<std::uint64_t>() & 0xFFFFFFu;
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(n));
    return std::string(buf);
  }
  if (!v.is_string()) return std::nullopt;
  std::string_view text = v.get_ref<const std::string&>();
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Leading '#' characters have all been removed at this point; eight digits are read as AARRGGBB
  // and lose the alpha pair, and any length other than 6 or 8 is rejected.
  if (text.size() == 8) {
    text.remove_prefix(2);  // AARRGGBB
  } else if (text.size() != 6) {
    return std::nullopt;
  }
  // Only a real colour counts: "orange" is six letters but no colour.
  if (!std::all_of(text.begin(), text.end(), is_hex)) return std::nullopt;
  std::string out = "#";
  for (char c : text) out.push_back(ascii_lower(c));
  return out;
}

// Maps the registry's short and long type codes, in any case, to field kinds; an absent type is
// "text" and an unknown one passes through lowercased rather than being lost.
std::string field_kind(const std::optional<std::string>& type) {
  if (!type) return "text";
  const std::string& raw = *type;
  const std::string upper = ascii_upper(raw);
  static const std::pair<std::string_view, std::string_view> kKinds[] = {
      {"C", "checkbox"}, {"CHECKBOX", "checkbox"}, {"D", "date"},        {"DATE", "date"},
      {"DT", "datetime"}, {"DATETIME", "datetime"}, {"N", "numeric"},    {"NUMBER", "numeric"},
      {"NUMERIC", "numeric"}, {"O", "options"},    {"OPTIONS", "options"}, {"P", "photo"},
      {"PHOTO", "photo"}, {"R", "rating"},         {"RATING", "rating"},  {"T", "text"},
      {"TEXT", "text"},   {"TA", "textarea"},      {"TEXTAREA", "textarea"}, {"TM", "time"},
      {"TIME", "time"},   {"V", "video"},          {"VIDEO", "video"}};
  for (const auto& [code, kind] : kKinds)
    if (upper == code) return std::string(kind);
  return ascii_lower(raw);
}

// Lowercases, keeps ASCII letters and digits, turns each run of other characters into one
// underscore, then trims underscores from both ends. Example: "Tree Height (m)" gives
// "tree_height_m", "2nd visit" gives "f_2nd_visit", and "---" gives "field".
std::string sanitize_column_name(std::string_view id) {
  std::string out;
  bool in_run = false;
  for (char c : id) {
    char l = ascii_lower(c);
    bool keep = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9');
    if (keep) {
      out.push_back(l);
      in_run = false;
    } else if (!in_run) {
      out.push_back('_');
      in_run = true;
    }
  }
  auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return "field";
  out = out.substr(first, out.find_last_not_of('_') - first + 1);
  if (out.front() >= '0' && out.front() <= '9') out = "f_" + out;
  return out;
}

// Sibling columns are found by suffix on the field's column, e.g. column "photo" with
// "photo_thumb" and "photo_count" gets both. The child table is named from the layer table and
// field id, "trees__photo" for table "trees", and is set only when sqlite_master lists it; a
// failed lookup leaves it unset.
MediaField find_media_columns(const sqlite::Connection& conn, const std::string& table,
                              const std::vector<std::string>& columns, const std::string& id,
                              const std::string& column, const std::string& label, const std::string& kind) {
  MediaField m;
  m.id = id;
  m.label = label;
  m.kind = kind;
  m.column = column;
  if (contains(columns, column + "_thumb")) m.thumb_column = column + "_thumb";
  if (contains(columns, column + "_count")) m.count_column = column + "_count";
  if (contains(columns, column + "_items")) m.items_column = column + "_items";
  const std::string child = table + "__" + id;
  auto stmt = conn.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (stmt && stmt->bind_text(1, child)) {
    auto row = stmt->step();
    if (row && *row && stmt->column_int64(0) > 0) m.child_table = child;
  }
  return m;
}

// Finds the layer's registry row by slug; a layer without one still gets a display name, a label
// column and any undeclared media fields.
void enrich_layer(const sqlite::Connection& conn, const std::vector<SurveyLayerDef>& registry, LayerInfo& layer) {
  const std::string& t = layer.table;
  const std::vector<std::string>& cols = layer.columns;
  const SurveyLayerDef* row = nullptr;
  for (const auto& def : registry) {
    if (def.table_slug == t) {
      row = &def;
      break;
    }
  }
  // Display name precedence: registry name, else the layer identifier, else the table name.
  if (row && !row->name.empty()) {
    layer.display_name = row->name;
  } else if (!layer.identifier.empty()) {
    layer.display_name = layer.identifier;
  } else {
    layer.display_name = t;
  }
  layer.colour = row ? row->colour : std::nullopt;

  std::optional<std::string> form_label_column;
  std::optional<std::string> first_text_column;
  bool fields_declare_name = false;
  if (row && row->form) {
    const forms::RegistryForm& form = *row->form;
    std::set<std::string> claimed;
    // A field whose candidate columns are all missing or already claimed is left out entirely, so
    // fields and media_fields name only existing columns.
    for (const auto& field : form.fields) {
      const std::string& id = field.id;
      if (id == "name") fields_declare_name = true;
      const std::string kind = field_kind(field.type);
      const std::string label = field.label && !field.label->empty() ? *field.label : id;
      const bool media = is_media_kind(kind);
      const std::optional<std::string> column = claim_column(cols, id, media, claimed);
      if (!column) continue;
      if (media) {
        layer.media_fields.push_back(find_media_columns(conn, t, cols, id, *column, label, kind));
      } else if (kind == "text" && !first_text_column) {
        first_text_column = *column;
      }
      // A media field is never taken as the label column, even when the form names it.
      if (form.label_field == id && !media) form_label_column = *column;
      layer.fields.push_back(FieldInfo{id, *column, label, kind, field.required});
    }
  }
  // "name" declared as a field id anywhere in the form keeps the plain column
  // "name" from being taken as the label by default.
  if (form_label_column) {
    // Label precedence: the form's label field, then a plain "name" column on a registered layer
    // whose form has no "name" field, then the first text field, then "name", then "title".
    layer.label_column = form_label_column;
  } else if (row && contains(cols, "name") && !fields_declare_name) {
    layer.label_column = "name";
  } else if (first_text_column) {
    layer.label_column = first_text_column;
  } else if (contains(cols, "name")) {
    layer.label_column = "name";
  } else if (contains(cols, "title")) {
    layer.label_column = "title";
  }

  // Finds media columns that no form declares: a column with a "_thumb" or "_count" sibling that
  // is not itself a thumbnail, count or child items column and not already a media field. Its kind
  // comes from sampling one value.
  for (const auto& c : cols) {
    bool already = std::any_of(layer.media_fields.begin(), layer.media_fields.end(),
                               [&](const MediaField& m) { return m.column == c; });
    if (already || is_thumbnail_column(c) || is_child_items_column(cols, c) || c.ends_with("_count")) continue;
    if (!contains(cols, c + "_thumb") && !contains(cols, c + "_count")) continue;
    std::string kind = sample_media_kind(conn, t, c);
    // An undeclared column serves as its own id and label.
    layer.media_fields.push_back(find_media_columns(conn, t, cols, c, c, c, kind));
  }
}

// Marks each child media table's layer with the table of the layer that owns it. This runs after
// every layer is enriched because a child table may come before its owner in the catalogue. When
// two owners name the same child, the first pair found wins.
void assign_parent_tables(std::vector<LayerInfo>& layers) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& l : layers)
    for (const auto& m : l.media_fields)
      if (m.child_table) pairs.emplace_back(*m.child_table, l.table);
  for (auto& l : layers) {
    for (const auto& [child, owner] : pairs) {
      if (l.table == child) {
        l.parent_table = owner;
        break;
      }
    }
  }
}

// Lists (column, label) pairs whose values are required: required non-media fields first, then
// media fields whose id matches a required field, so each required media field is listed by its
// media column.
std::vector<std::pair<std::string, std::string>> required_field_columns(const LayerForm& layer) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : layer.fields)
    if (f.required && !is_media_kind(f.kind)) out.emplace_back(f.column, f.label);
  for (const auto& m : layer.media_fields) {
    bool required = std::any_of(layer.fields.begin(), layer.fields.end(),
                                [&](const FieldInfo& f) { return f.required && f.id == m.id; });
    if (required) out.emplace_back(m.column, m.label);
  }
  return out;
}

namespace {

class SurveyEnricher final : public LayerEnricher {
 public:
  // The registry is read once per connection and kept in the enricher, so every layer is matched
  // against the same rows.
  explicit SurveyEnricher(std::vector<SurveyLayerDef> registry) : registry_(std::move(registry)) {}
  void enrich(const sqlite::Connection& conn, LayerInfo& layer) override { enrich_layer(conn, registry_, layer); }
  void finish(std::vector<LayerInfo>& layers) override { assign_parent_tables(layers); }

 private:
  std::vector<SurveyLayerDef> registry_;
};

}  // namespace

LayerEnrichment survey_layer_enrichment() {
  return [](const sqlite::Connection& conn) -> std::unique_ptr<LayerEnricher> {
    return std::make_unique<SurveyEnricher>(list_survey_layers(conn));
  };
}

// Unlike survey_layer_enrichment, this gives no enricher at all when the file has no registry
// rows.
LayerEnrichment declared_survey_layer_enrichment() {
  return [](const sqlite::Connection& conn) -> std::unique_ptr<LayerEnricher> {
    auto registry = list_survey_layers(conn);
    if (registry.empty()) return nullptr;
    return std::make_unique<SurveyEnricher>(std::move(registry));
  };
}

Result<std::shared_ptr<Gpkg>> open_survey_gpkg(const std::filesystem::path& path, const std::string& source,
                                               bool build_index) {
  // Opens a GeoPackage with survey enrichment always installed, whether or not the file has a
  // registry.
  return open_gpkg(path, source, build_index, survey_layer_enrichment());
}

}  // namespace ostramere
