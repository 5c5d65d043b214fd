/*
 * Checks whether a survey layer can go to the phones and derives its names there.
 * check_layer_definition gathers problems in a fixed order: layer name, table name, geometry word,
 * conversion problems, write-check errors, then the label field. Table names come from slugify
 * followed by a numeric suffix search in SuffixCounter, tested against is_allowed_table_name and
 * the caller's taken set. dBASE column names are built the same way but cut to 10 bytes, and one
 * counter serves all ids of a call.
 */
#include "core/forms/layer_check.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/base/text.h"
#include "core/forms/definition.h"
#include "core/forms/form_csv.h"
#include "core/forms/form_csv_write.h"

namespace ostramere::forms {

namespace {

constexpr std::size_t max_table_name_bytes = 64;
constexpr std::size_t dbf_name_length = 10;

// Matched exactly, so a name such as gps_points_2 stays allowed.
constexpr std::array<std::string_view, 12> phone_tables{
    "gps_points",       "gps_track_line",   "photos",         "videos",         "destinations",  "landmark_points",
    "landmark_lines",   "landmark_polygons", "layer_styles",  "feature_points", "feature_lines", "feature_polygons"};

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// For example "Roads" fails on its capital R, and "gpkg_x" passes the character test but fails
// is_allowed_table_name.
bool follows_table_name_rule(std::string_view name) {
  if (name.empty() || name.size() > max_table_name_bytes || !is_lower(name[0])) return false;
  for (char c : name) {
    if (!is_lower(c) && !is_digit(c) && c != '_') return false;
  }
  return is_allowed_table_name(name);
}

// Keeps a-z and 0-9 (after `lower`), one "_" for every other run, "_" trimmed.
template <class Lower>
std::string underscore_runs(std::string_view text, Lower lower) {
  std::string out;
  out.reserve(text.size());
  for (char raw : text) {
    char c = lower(raw);
    if (is_lower(c) || is_digit(c)) {
      out.push_back(c);
    } else if (!out.empty() && out.back() != '_') {
      out.push_back('_');
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// Compares case-insensitively (ASCII only) against the codes T, TA and O.
bool is_text_type(std::string_view type) {
  std::string upper(type);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper == "T" || upper == "TA" || upper == "O";
}

}  // namespace

std::string slugify(std::string_view text) {
  // Only ASCII A-Z are lowered, so any other byte, such as a byte of a UTF-8 letter, is not kept
  // and acts as a separator.
  std::string slug = underscore_runs(text, [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  // "3 roads" gives "3_roads", which becomes "l_3_roads".
  if (!slug.empty() && is_digit(slug[0])) slug = "l_" + slug;
  return slug;
}

bool is_allowed_table_name(std::string_view name) {
  if (name.empty() || name.starts_with("gpkg_")) return false;
  return std::find(phone_tables.begin(), phone_tables.end(), name) == phone_tables.end();
}

std::string unique_table_name(std::string_view name, const std::set<std::string, std::less<>>& taken,
                              SuffixCounter* counter) {
  std::string slug = slugify(name);
  // An empty slug comes back without a search, and callers must treat it as no name.
  if (slug.empty()) return slug;
  // No numeric suffix ever makes a "gpkg_" name allowed.
  if (slug.starts_with("gpkg_")) slug = "l_" + slug;
  auto in_use = [&](const std::string& candidate) {
    return !is_allowed_table_name(candidate) || taken.contains(candidate);
  };
  // in_use covers both refused and taken names, so "photos" becomes "photos_2" when that is free.
  if (!in_use(slug)) return slug;
  // Without a shared counter, each call starts again at 2. A shared counter lets the next search
  // for the same base resume at the number where the last one stopped.
  SuffixCounter once;
  return (counter ? *counter : once)
      .first_free(slug, [&](std::uint64_t n) { return slug + "_" + std::to_string(n); }, in_use);
}

std::vector<std::pair<std::string, std::string>> dbf_column_names(const std::vector<std::string>& ids) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(ids.size());
  std::unordered_set<std::string> given;
  SuffixCounter suffixes;
  auto is_given = [&](const std::string& candidate) { return given.contains(candidate); };
  for (const auto& id : ids) {
    // The id is already lowered by lower_full, so the identity lambda keeps it as it is.
    std::string name = underscore_runs(lower_full(id), [](char c) { return c; });
    // An id with no a-z or 0-9 at all becomes "field".
    if (name.empty()) name = "field";
    // The cut may leave a trailing "_", for example when the tenth byte is one.
    if (name.size() > dbf_name_length) name.resize(dbf_name_length);
    if (given.contains(name)) {
      name = suffixes.first_free(
          name,
          [&](std::uint64_t n) {
            std::string suffix = "_" + std::to_string(n);
            // The base is shortened so that base plus suffix fits in 10 bytes: "population" a
            // second time gives keep 8 and "populati_2". Later ids are checked against this result
            // as well.
            std::size_t keep = name.size() + suffix.size() <= dbf_name_length ? name.size()
                                                                               : dbf_name_length - suffix.size();
            return name.substr(0, keep) + suffix;
          },
          is_given);
    }
    given.insert(name);
    out.emplace_back(id, std::move(name));
  }
  return out;
}

std::vector<std::string> check_layer_definition(const LayerDefinition& layer) {
  std::vector<std::string> problems;
  // Bounded like the diagnostics of a reading: the first ones are what a
  // user can act on.
  auto add = [&](std::string problem) {
    // Problems beyond the limit are dropped without notice.
    if (problems.size() < kDiagnosticLimit) problems.push_back(std::move(problem));
  };
  if (trim_white(layer.name).empty()) add("The layer has no name.");
  if (!follows_table_name_rule(layer.table_slug)) {
    add("Table name \"" + layer.table_slug +
        "\" must start with a letter, use only a-z, 0-9 and _, and not be one the app writes itself.");
  }
  if (!parse_geometry_word(layer.geometry)) {
    add("\"" + layer.geometry + "\" is not a geometry: write point, line or polygon.");
  }
  LayerConversion conversion = definition_from_layer(layer);
  for (auto& p : conversion.problems) add(std::move(p));
  // An empty conversion, with no name and no fields, skips the write check.
  if (conversion.definition.name || !conversion.definition.fields.empty()) {
    for (const auto& d : write_definition_csv(conversion.definition).diagnostics) {
      // Only errors count. A missing geometry is left out because the geometry word was judged on
      // its own above.
      if (d.severity == Severity::Error && d.code != DiagnosticCode::geometry_missing) add(error_location_prefix(d));
    }
  }
  if (layer.label_field) {
    bool found = std::any_of(layer.fields.begin(), layer.fields.end(), [&](const FieldDefinition& f) {
      // The id must match exactly, and the field's type must be a text type.
      return f.id == *layer.label_field && is_text_type(f.type);
    });
    if (!found) add("Label field \"" + *layer.label_field + "\" is not a text field of this layer.");
  }
  return problems;
}

}  // namespace ostramere::forms
