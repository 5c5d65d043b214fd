/*
 * Parses manifest text and answers field-position lookups through the generic JSON reader, driven
 * by the RecordSpec tables at the end of manifest.h. A key's position is its index in that table's
 * field list.
 */
#include "core/bundle/manifest.h"

namespace ostramere::bundle {

std::expected<Manifest, std::string> parse_manifest(std::string_view text) { return json::from_text<Manifest>(text); }

std::size_t survey_defaults_field(std::string_view key) { return json::field_position<SurveyDefaults>(key); }
std::size_t view_field(std::string_view key) { return json::field_position<View>(key); }
std::size_t online_basemap_entry_field(std::string_view key) {
  return json::field_position<OnlineBasemapEntry>(key);
}
std::size_t dataset_entry_field(std::string_view key) { return json::field_position<DatasetEntry>(key); }
std::size_t layer_entry_field(std::string_view key) { return json::field_position<LayerEntry>(key); }

}  // namespace ostramere::bundle
