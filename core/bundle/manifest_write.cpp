/*
 * Builds a manifest's JSON by hand, member by member, for two uses. The manifest.json text leaves
 * empty lists out, while the reply form writes every list. Optional members appear only when set,
 * the files map is always written, and field defaults inside layer definitions are rebuilt with
 * sorted keys so equal values produce equal bytes.
 */
#include "core/bundle/manifest_write.h"

#include <algorithm>

namespace ostramere::bundle {

namespace {

using json::Json;

// A free JSON value (a field's default) with every object's members in byte
// order of their keys, so the same value always writes the same bytes.
Json sorted_keys(const Json& value) {
  // Arrays recurse item by item, scalars return as they are, and objects are rebuilt by inserting
  // keys in sorted order. For example, {"b":1,"a":{"d":0,"c":0}} becomes
  // {"a":{"c":0,"d":0},"b":1}.
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(sorted_keys(item));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<std::string> keys;
  for (const auto& [key, item] : value.items()) keys.push_back(key);
  std::ranges::sort(keys);
  Json out = Json::object();
  for (const auto& key : keys) out[key] = sorted_keys(value.at(key));
  return out;
}

template <class T>
void put_if(Json& o, const char* key, const std::optional<T>& value) {
  // An unset optional leaves the key out entirely, so the reader keeps its default.
  if (value) o[key] = json::or_null(value);
}

Json survey_json(const SurveyDefaults& s) {
  Json o = Json::object();
  put_if(o, "title", s.title);
  put_if(o, "description", s.description);
  put_if(o, "export_crs", s.export_crs);
  return o;
}

Json view_json(const View& v) {
  Json o = Json::object();
  put_if(o, "country", v.country);
  if (v.center) o["center"] = json::numbers(*v.center);
  put_if(o, "zoom", v.zoom);
  return o;
}

Json basemap_json(const BasemapEntry& b) {
  Json o = Json::object();
  o["file"] = b.file;
  o["name"] = b.name;
  // The format is written even when empty, although the reader treats it as optional.
  o["format"] = b.format;
  if (b.bounds) {
    // A bounds object always gets all four keys, matching the reader, which requires them.
    Json bounds = Json::object();
    bounds["north"] = json::number_or_null(b.bounds->north);
    bounds["south"] = json::number_or_null(b.bounds->south);
    bounds["east"] = json::number_or_null(b.bounds->east);
    bounds["west"] = json::number_or_null(b.bounds->west);
    o["bounds"] = std::move(bounds);
  }
  // Both zooms are always written, so a basemap without zoom metadata shows 0 and 0.
  o["min_zoom"] = b.min_zoom;
  o["max_zoom"] = b.max_zoom;
  o["opacity"] = json::number_or_null(b.opacity);
  o["order"] = b.order;
  return o;
}

Json online_basemap_json(const OnlineBasemapEntry& b) {
  Json o = Json::object();
  o["name"] = b.name;
  o["url_template"] = b.url_template;
  o["min_zoom"] = b.min_zoom;
  o["max_zoom"] = b.max_zoom;
  o["tms"] = b.tms;
  put_if(o, "attribution", b.attribution);
  o["order"] = b.order;
  return o;
}

Json dataset_json(const DatasetEntry& d) {
  Json o = Json::object();
  o["file"] = d.file;
  o["table"] = d.table;
  o["name"] = d.name;
  o["geometry_type"] = d.geometry_type;
  put_if(o, "feature_count", d.feature_count);
  put_if(o, "color", d.color);
  put_if(o, "opacity", d.opacity);
  put_if(o, "stroke_width", d.stroke_width);
  put_if(o, "fill_color", d.fill_color);
  put_if(o, "fill_opacity", d.fill_opacity);
  put_if(o, "show_fill", d.show_fill);
  put_if(o, "point_size", d.point_size);
  put_if(o, "point_symbol", d.point_symbol);
  put_if(o, "show_labels", d.show_labels);
  put_if(o, "label_field", d.label_field);
  o["order"] = d.order;
  return o;
}

Json layer_definition_json(const forms::LayerDefinition& l) {
  Json o = Json::object();
  o["name"] = l.name;
  o["table_slug"] = l.table_slug;
  o["geometry"] = l.geometry;
  Json fields = Json::array();
  for (const auto& f : l.fields) {
    Json field = json::to_value(f);
    // Only a field's "default" is re-sorted; the rest of the field is written as to_value produced
    // it.
    if (field.contains("default")) field["default"] = sorted_keys(field["default"]);
    fields.push_back(std::move(field));
  }
  o["fields"] = std::move(fields);
  put_if(o, "source_form_id", l.source_form_id);
  put_if(o, "source_form_version", l.source_form_version);
  put_if(o, "colour", l.colour);
  put_if(o, "visible", l.visible);
  put_if(o, "opacity", l.opacity);
  // A set style with no set members still writes an empty object.
  if (l.style) {
    Json s = Json::object();
    put_if(s, "stroke_width", l.style->stroke_width);
    put_if(s, "fill_colour", l.style->fill_colour);
    put_if(s, "fill_opacity", l.style->fill_opacity);
    put_if(s, "show_fill", l.style->show_fill);
    put_if(s, "point_size", l.style->point_size);
    put_if(s, "point_symbol", l.style->point_symbol);
    o["style"] = std::move(s);
  }
  put_if(o, "label_field", l.label_field);
  return o;
}

Json layer_entry_json(const LayerEntry& e) {
  Json o = Json::object();
  put_if(o, "file", e.file);
  o["order"] = e.order;
  o["definition"] = layer_definition_json(e.definition);
  return o;
}

Json named_file_json(const std::string& file, const std::string& name) {
  Json o = Json::object();
  o["file"] = file;
  o["name"] = name;
  return o;
}

template <class T, class F>
void put_list(Json& o, const char* key, const std::vector<T>& items, bool every_list, F&& to_json) {
  // With every_list false an empty list is left out; with it true, "[]" is written.
  if (items.empty() && !every_list) return;
  Json list = Json::array();
  for (const auto& item : items) list.push_back(to_json(item));
  o[key] = std::move(list);
}

}  // namespace

// The files object is written even when empty. The map's iteration gives the entries in byte order
// of their names.
void serialize_files_entry(Json& object, const std::map<std::string, FileHash>& files) {
  Json o = Json::object();
  for (const auto& [name, hash] : files) {
    Json h = Json::object();
    h["sha256"] = hash.sha256;
    h["size"] = hash.size;
    o[name] = std::move(h);
  }
  object["files"] = std::move(o);
}

Json manifest_json(const Manifest& m, bool every_list) {
  Json o = Json::object();
  o["format"] = m.format;
  o["version"] = m.version;
  // Generator, created, title and min_app_version are always written, even when empty.
  o["generator"] = m.generator;
  o["created"] = m.created;
  o["title"] = m.title;
  put_if(o, "description", m.description);
  o["min_app_version"] = m.min_app_version;
  if (m.survey) o["survey"] = survey_json(*m.survey);
  if (m.view) o["view"] = view_json(*m.view);
  put_list(o, "basemaps", m.basemaps, every_list, basemap_json);
  put_list(o, "online_basemaps", m.online_basemaps, every_list, online_basemap_json);
  put_list(o, "datasets", m.datasets, every_list, dataset_json);
  put_list(o, "layers", m.layers, every_list, layer_entry_json);
  put_list(o, "forms", m.forms, every_list, [](const FormEntry& e) { return named_file_json(e.file, e.name); });
  auto group = [](const GeoJsonEntry& e) { return named_file_json(e.file, e.name); };
  put_list(o, "geofences", m.geofences, every_list, group);
  put_list(o, "landmarks", m.landmarks, every_list, group);
  put_list(o, "destinations", m.destinations, every_list, group);
  serialize_files_entry(o, m.files);
  return o;
}

std::string write_manifest_json(const Manifest& manifest) {
  // The manifest file omits empty lists.
  return json::write_pretty(manifest_json(manifest, false), json::ExponentSign::always);
}

// The reply writes every list, so each appears even when empty.
Json ManifestInReply::write(const Manifest& manifest) { return manifest_json(manifest, true); }

}  // namespace ostramere::bundle
