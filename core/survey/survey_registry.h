// The survey app's layer registry inside its GeoPackages: one row per survey
// layer with its table, display name and form definition. From it a layer
// gets its display name, colour, declared fields, photo and video fields with
// their companion columns and child tables, and its label column.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/forms/registry_form.h"
#include "core/json/json_write.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/layer_catalogue.h"
#include "core/gpkg/layer_info.h"
#include "core/sqlite/sqlite.h"

namespace ostramere {

struct SurveyLayerDef {
  std::string table_slug;
  std::string name;
  std::string geometry_type;
  json::Json definition;  // null when missing or not JSON
  std::optional<std::string> colour;
  // The form of a definition that is a JSON object.
  std::optional<forms::RegistryForm> form;
};

// The rows of the first registry table that exists; never fails.
std::vector<SurveyLayerDef> list_survey_layers(const sqlite::Connection& conn);

// The layer colour of a definition as "#rrggbb": "colour" (else "color") as a
// non-negative integer (low 24 bits) or a text of six hexadecimal digits after
// any leading "#", or of eight (alpha first). Anything else: none.
std::optional<std::string> registry_colour(const json::Json& definition);

// The kind of a field from its "type" text (none when the form gives no text).
std::string field_kind(const std::optional<std::string>& type);

// Lower-cased ASCII letters and digits, other runs one "_", trimmed of "_",
// "field" when empty, "f_" before a leading digit.
std::string sanitize_column_name(std::string_view id);

// The media field of a column with its "_thumb", "_count" and "_items"
// companions when present and its child table "{table}__{id}" when it exists.
MediaField find_media_columns(const sqlite::Connection& conn, const std::string& table,
                              const std::vector<std::string>& columns, const std::string& id,
                              const std::string& column, const std::string& label, const std::string& kind);

// Display name, colour, declared fields, media fields and label column of one
// catalogue entry (its table, identifier and columns already read).
void enrich_layer(const sqlite::Connection& conn, const std::vector<SurveyLayerDef>& registry, LayerInfo& layer);

// A media child table learns the layer that owns it.
void assign_parent_tables(std::vector<LayerInfo>& layers);

// (column, label) of the required fields: declared non-media fields first,
// then the media fields whose declared field is required.
std::vector<std::pair<std::string, std::string>> required_field_columns(const LayerForm& layer);

// The catalogue step of survey GeoPackages: reads the registry once, then
// enriches each layer and links media child tables to their owners.
LayerEnrichment survey_layer_enrichment();

// The same, only for a GeoPackage that holds the registry: a survey's file
// added as a plain vector file keeps its forms and media fields, while any
// other GeoPackage is read as it is.
LayerEnrichment declared_survey_layer_enrichment();

// open_gpkg with the survey enrichment: how archives open their GeoPackages.
Result<std::shared_ptr<Gpkg>> open_survey_gpkg(const std::filesystem::path& path, const std::string& source,
                                               bool build_index);

}  // namespace ostramere
