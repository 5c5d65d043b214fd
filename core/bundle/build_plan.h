// The build plan: everything the bundle panel decides about one bundle, as
// the page sends it to write_bundle. Several of its records are the bundle
// format's own (core/bundle/manifest).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bundle/manifest.h"
#include "core/json/json_read.h"
#include "core/json/json_write.h"
#include "core/tiling/convert_options.h"

namespace ostramere::bundle {


struct PlanBasemap {
  std::string source_path;
  std::string name;
  std::uint32_t order = 0;
  double opacity = 1.0;
  std::optional<ConvertOptions> convert;  // how to tile a raster that is not an MBTiles
};

// A dataset's display settings as the plan sends them: the manifest's record
// with no key required (the build sets file, table, name and the rest).
struct DatasetStyle : DatasetEntry {};

struct PlanDataset {
  std::string session_id;
  std::string table;
  std::string name;
  std::uint32_t order = 0;
  std::string geometry_type;
  DatasetStyle style;
};

struct PlanFromTable {
  std::string session_id;
  std::string table;
  std::optional<double> radius;    // metres around a point
  std::optional<double> buffer_m;  // metres around a line
  std::optional<std::string> name_field;
  std::optional<std::string> category_field;
  std::optional<std::string> description_field;
  std::optional<std::string> enter_message;
  std::optional<std::string> exit_message;
};

// A geofence, landmark or destination group: drawn features, or a table.
struct PlanGeoJson {
  std::string name;
  std::optional<json::Json> features;
  std::optional<PlanFromTable> from;
};

struct PlanForm {
  std::string name;
  std::string csv;
};

struct BuildPlan {
  std::string out_path;
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> min_app_version;
  std::optional<SurveyDefaults> survey;
  std::optional<View> view;
  std::vector<PlanBasemap> basemaps;
  std::vector<OnlineBasemapEntry> online_basemaps;
  std::vector<PlanDataset> datasets;
  std::vector<LayerEntry> layers;
  std::vector<PlanForm> forms;
  std::vector<PlanGeoJson> geofences;
  std::vector<PlanGeoJson> landmarks;
  std::vector<PlanGeoJson> destinations;
  std::optional<json::RawJson> cutline;  // GeoJSON clip shape, read by read_clip_shape
  std::string generator;
};

// Reads the plan as a value that arrived already parsed: each object's last
// repeated key counts and keys are visited in byte order; the message
// carries no position.
std::expected<BuildPlan, std::string> deserialize_build_plan(std::string_view json_text);

}  // namespace ostramere::bundle

namespace ostramere::json {

// A field of the style read into its DatasetEntry member, never required.
template <auto M>
constexpr FieldSpec<bundle::DatasetStyle> style_field(std::string_view key) {
  using T = typename detail::member_traits<decltype(M)>::type;
  FieldSpec<bundle::DatasetStyle> f{key, false, [](Reader& r, bundle::DatasetStyle& c) { read_value(r, c.*M); },
                                    is_optional<T>::value};
  f.reads = true;
  return f;
}

template <>
struct RecordSpec<bundle::DatasetStyle> {
  using R = bundle::DatasetEntry;
  // Type errors name the record the style is.
  static constexpr std::string_view name = "DatasetEntry";
  static constexpr auto fields = std::to_array<FieldSpec<bundle::DatasetStyle>>(
      {style_field<&R::file>("file"), style_field<&R::table>("table"), style_field<&R::name>("name"),
       style_field<&R::geometry_type>("geometry_type"), style_field<&R::feature_count>("feature_count"),
       style_field<&R::color>("color"), style_field<&R::opacity>("opacity"),
       style_field<&R::stroke_width>("stroke_width"), style_field<&R::fill_color>("fill_color"),
       style_field<&R::fill_opacity>("fill_opacity"), style_field<&R::show_fill>("show_fill"),
       style_field<&R::point_size>("point_size"), style_field<&R::point_symbol>("point_symbol"),
       style_field<&R::show_labels>("show_labels"), style_field<&R::label_field>("label_field"),
       style_field<&R::order>("order")});
};

#define OST_PLAN_RECORD(Type, ...)                                          \
  template <>                                                               \
  struct RecordSpec<bundle::Type> {                                         \
    using R = bundle::Type;                                                 \
    static constexpr std::string_view name = #Type;                         \
    static constexpr auto fields = std::to_array<FieldSpec<R>>(__VA_ARGS__); \
  };

OST_PLAN_RECORD(PlanBasemap, {req<&R::source_path>("source_path"), req<&R::name>("name"), opt<&R::order>("order"),
                              opt<&R::opacity>("opacity"), opt<&R::convert>("convert")})
OST_PLAN_RECORD(PlanDataset, {req<&R::session_id>("session_id"), req<&R::table>("table"), req<&R::name>("name"),
                              opt<&R::order>("order"), opt<&R::geometry_type>("geometry_type"),
                              opt<&R::style>("style")})
OST_PLAN_RECORD(PlanFromTable,
                {req<&R::session_id>("session_id"), req<&R::table>("table"), opt<&R::radius>("radius"),
                 opt<&R::buffer_m>("buffer_m"), opt<&R::name_field>("name_field"),
                 opt<&R::category_field>("category_field"), opt<&R::description_field>("description_field"),
                 opt<&R::enter_message>("enter_message"), opt<&R::exit_message>("exit_message")})
OST_PLAN_RECORD(PlanGeoJson, {req<&R::name>("name"), opt<&R::features>("features"), opt<&R::from>("from")})
OST_PLAN_RECORD(PlanForm, {req<&R::name>("name"), req<&R::csv>("csv")})
OST_PLAN_RECORD(BuildPlan,
                {req<&R::out_path>("out_path"), req<&R::title>("title"), opt<&R::description>("description"),
                 opt<&R::min_app_version>("min_app_version"), opt<&R::survey>("survey"), opt<&R::view>("view"),
                 opt<&R::basemaps>("basemaps"), opt<&R::online_basemaps>("online_basemaps"),
                 opt<&R::datasets>("datasets"), opt<&R::layers>("layers"), opt<&R::forms>("forms"),
                 opt<&R::geofences>("geofences"), opt<&R::landmarks>("landmarks"),
                 opt<&R::destinations>("destinations"), opt<&R::cutline>("cutline"),
                 opt<&R::generator>("generator")})

#undef OST_PLAN_RECORD


}  // namespace ostramere::json
