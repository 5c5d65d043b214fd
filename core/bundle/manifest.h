// The records of a bundle's manifest.json: what the phone reads to find the
// basemaps, datasets, survey layers, forms and GeoJSON groups of a bundle,
// with the size and SHA-256 of every listed entry. Survey layer definitions
// are the shared records of core/forms.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/forms/definition_records.h"
#include "core/json/json_read.h"

namespace ostramere::bundle {

// These are the values meant for Manifest::format and Manifest::version; parsing requires both
// keys to be present.
inline constexpr std::string_view kBundleFormat = "ketlo-bundle";
inline constexpr std::uint32_t kBundleVersion = 1;

struct SurveyDefaults {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::uint32_t> export_crs;
  bool operator==(const SurveyDefaults&) const = default;
};

struct View {
  std::optional<std::string> country;
  std::optional<std::array<double, 2>> center;  // longitude, latitude
  std::optional<double> zoom;
  bool operator==(const View&) const = default;
};

// The member order north, south, east, west is the order metadata_bounds fills by aggregate
// initialisation.
struct Bounds {
  double north = 0;
  double south = 0;
  double east = 0;
  double west = 0;
  bool operator==(const Bounds&) const = default;
};

struct BasemapEntry {
  std::string file;
  std::string name;
  // A basemap built from MBTiles metadata carries "jpg" where the metadata said "jpeg".
  std::string format;
  std::optional<Bounds> bounds;
  // Zooms stay 0 when the metadata lacks them or holds anything but a number from 0 to 255.
  std::uint8_t min_zoom = 0;
  std::uint8_t max_zoom = 0;
  // This default of 1.0 survives parsing when the key is absent, since opacity is optional.
  double opacity = 1.0;
  std::uint32_t order = 0;
  bool operator==(const BasemapEntry&) const = default;
};

struct OnlineBasemapEntry {
  std::string name;
  std::string url_template;
  std::uint8_t min_zoom = 0;
  std::uint8_t max_zoom = 18;  // unlike an offline basemap's 0
  bool tms = false;
  std::optional<std::string> attribution;
  std::uint32_t order = 0;
  bool operator==(const OnlineBasemapEntry&) const = default;
};

// Spells "color" where the layer definition spells "colour": both are what
// the phone reads.
struct DatasetEntry {
  std::string file;
  std::string table;
  std::string name;
  std::string geometry_type;
  // add_datasets always sets this, to -1 when the written file could not be counted.
  std::optional<std::int64_t> feature_count;
  std::optional<std::int64_t> color;  // packed ARGB
  std::optional<double> opacity;
  std::optional<double> stroke_width;
  std::optional<std::int64_t> fill_color;  // packed ARGB
  std::optional<double> fill_opacity;
  std::optional<bool> show_fill;
  std::optional<double> point_size;
  std::optional<std::string> point_symbol;
  std::optional<bool> show_labels;
  std::optional<std::string> label_field;
  std::uint32_t order = 0;
  bool operator==(const DatasetEntry&) const = default;
};

struct LayerEntry {
  // A layer entry may carry no file; the writer then leaves the key out.
  std::optional<std::string> file;
  std::uint32_t order = 0;
  forms::LayerDefinition definition;
  bool operator==(const LayerEntry&) const = default;
};

struct FormEntry {
  std::string file;
  std::string name;
  bool operator==(const FormEntry&) const = default;
};

struct GeoJsonEntry {
  std::string file;
  std::string name;
  bool operator==(const GeoJsonEntry&) const = default;
};

struct FileHash {
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t size = 0;
  bool operator==(const FileHash&) const = default;
};

struct Manifest {
  std::string format;
  std::uint32_t version = 0;
  std::string generator;
  std::string created;
  std::string title;
  std::optional<std::string> description;
  std::string min_app_version;
  std::optional<SurveyDefaults> survey;
  std::optional<View> view;
  std::vector<BasemapEntry> basemaps;
  std::vector<OnlineBasemapEntry> online_basemaps;
  std::vector<DatasetEntry> datasets;
  std::vector<LayerEntry> layers;
  std::vector<FormEntry> forms;
  std::vector<GeoJsonEntry> geofences;
  std::vector<GeoJsonEntry> landmarks;
  std::vector<GeoJsonEntry> destinations;
  // Byte order of the entry names; a name repeated in the text keeps its
  // last value.
  std::map<std::string, FileHash> files;
  bool operator==(const Manifest&) const = default;
};

// A manifest from the whole text of manifest.json; the message ends with the
// position of the failure.
std::expected<Manifest, std::string> parse_manifest(std::string_view text);

// Key recognisers shared with the build-plan readers: the field's position
// in declaration order, or the field count for a key that names no field.
std::size_t survey_defaults_field(std::string_view key);
// The answers follow the order of the field lists in the RecordSpec tables below, so reordering a
// list changes them.
std::size_t view_field(std::string_view key);
std::size_t online_basemap_entry_field(std::string_view key);
std::size_t dataset_entry_field(std::string_view key);
std::size_t layer_entry_field(std::string_view key);

}  // namespace ostramere::bundle

namespace ostramere::json {

// This specialises json::RecordSpec for one bundle record: the type's own spelling as its name and
// an array of FieldSpecs, each binding a JSON key to a member, with req or opt choosing whether
// the key must appear.
#define OST_BUNDLE_RECORD(Type, ...)                                        \
  template <>                                                               \
  struct RecordSpec<bundle::Type> {                                         \
    using R = bundle::Type;                                                 \
    static constexpr std::string_view name = #Type;                         \
    static constexpr auto fields = std::to_array<FieldSpec<R>>(__VA_ARGS__); \
  };

OST_BUNDLE_RECORD(SurveyDefaults,
                  {opt<&R::title>("title"), opt<&R::description>("description"), opt<&R::export_crs>("export_crs")})
OST_BUNDLE_RECORD(View, {opt<&R::country>("country"), opt<&R::center>("center"), opt<&R::zoom>("zoom")})
OST_BUNDLE_RECORD(Bounds,
                  {req<&R::north>("north"), req<&R::south>("south"), req<&R::east>("east"), req<&R::west>("west")})
OST_BUNDLE_RECORD(BasemapEntry, {req<&R::file>("file"), req<&R::name>("name"), opt<&R::format>("format"),
                                 opt<&R::bounds>("bounds"), opt<&R::min_zoom>("min_zoom"),
                                 opt<&R::max_zoom>("max_zoom"), opt<&R::opacity>("opacity"), opt<&R::order>("order")})
OST_BUNDLE_RECORD(OnlineBasemapEntry,
                  {req<&R::name>("name"), req<&R::url_template>("url_template"), opt<&R::min_zoom>("min_zoom"),
                   opt<&R::max_zoom>("max_zoom"), opt<&R::tms>("tms"), opt<&R::attribution>("attribution"),
                   opt<&R::order>("order")})
OST_BUNDLE_RECORD(DatasetEntry,
                  {req<&R::file>("file"), req<&R::table>("table"), req<&R::name>("name"),
                   opt<&R::geometry_type>("geometry_type"), opt<&R::feature_count>("feature_count"),
                   opt<&R::color>("color"), opt<&R::opacity>("opacity"), opt<&R::stroke_width>("stroke_width"),
                   opt<&R::fill_color>("fill_color"), opt<&R::fill_opacity>("fill_opacity"),
                   opt<&R::show_fill>("show_fill"), opt<&R::point_size>("point_size"),
                   opt<&R::point_symbol>("point_symbol"), opt<&R::show_labels>("show_labels"),
                   opt<&R::label_field>("label_field"), opt<&R::order>("order")})
OST_BUNDLE_RECORD(LayerEntry, {opt<&R::file>("file"), opt<&R::order>("order"), req<&R::definition>("definition")})
OST_BUNDLE_RECORD(FormEntry, {req<&R::file>("file"), req<&R::name>("name")})
OST_BUNDLE_RECORD(GeoJsonEntry, {req<&R::file>("file"), req<&R::name>("name")})
OST_BUNDLE_RECORD(FileHash, {req<&R::sha256>("sha256"), req<&R::size>("size")})
OST_BUNDLE_RECORD(Manifest,
                  {req<&R::format>("format"), req<&R::version>("version"), opt<&R::generator>("generator"),
                   opt<&R::created>("created"), opt<&R::title>("title"), opt<&R::description>("description"),
                   opt<&R::min_app_version>("min_app_version"), opt<&R::survey>("survey"), opt<&R::view>("view"),
                   opt<&R::basemaps>("basemaps"), opt<&R::online_basemaps>("online_basemaps"),
                   opt<&R::datasets>("datasets"), opt<&R::layers>("layers"), opt<&R::forms>("forms"),
                   opt<&R::geofences>("geofences"), opt<&R::landmarks>("landmarks"),
                   opt<&R::destinations>("destinations"), opt<&R::files>("files")})

#undef OST_BUNDLE_RECORD

}  // namespace ostramere::json
