// Every photo and video of a survey: rows of the dedicated "photos" and
// "videos" tables, and the files of the survey layers' media fields (child
// tables, JSON items columns or the field's own column), each placed on the
// map in WGS 84.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/gpkg/gpkg.h"
#include "core/json/typed_write.h"

namespace ostramere {

// One photo or video. Members in the order of the JSON form.
struct MediaItem {
  std::string kind;  // one of kMediaKinds
  std::string source;
  std::string table;
  std::int64_t fid = 0;
  std::optional<std::string> field;
  std::optional<std::string> field_label;
  std::string layer_name;
  std::uint32_t seq = 0;
  std::optional<std::string> path;
  std::optional<std::string> label;
  std::optional<std::string> text;
  std::optional<std::string> description;
  std::optional<std::string> tags;
  std::optional<std::string> captured_at;
  std::optional<double> heading;
  std::optional<std::int64_t> duration;
  std::optional<std::int64_t> file_size;
  double lon = 0;  // 0, 0: no known position
  double lat = 0;
  std::optional<std::string> thumbnail_base64;
  // A merged survey's: the archive its object came from (`qv_source`), whose
  // folder beside the GeoPackage holds the file. Written only when set.
  std::optional<std::string> qv_source;
};

// The photos, then the videos, then the media fields layer by layer in
// catalogue order. A database error anywhere fails the whole listing.
Result<std::vector<MediaItem>> list_survey_media(const Gpkg& gpkg);

// Moves the items' positions from the layer's system to WGS 84 in one batch.
// Items of a projected layer whose position cannot be moved (no resolved
// system, a failed transform, a value that is not finite) get 0, 0: their
// own coordinates are no longitude and latitude.
Status media_positions_to_wgs84(const Gpkg& gpkg, const LayerInfo& layer, std::vector<MediaItem>& items);

// Where a media field's feature stands: a point's own position, else the
// centroid, else the centre of the blob header's envelope; (0, 0) without.
std::pair<double, double> feature_representative_point(std::optional<std::string_view> blob);

// A stored media value names a file of the archive: more than 6 bytes that
// begin with "photos/", "photos_original/" or "videos/".
bool is_media_path(std::string_view value);


}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::MediaItem> {
  using R = ostramere::MediaItem;
  static constexpr std::string_view name = "MediaItem";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::kind, OneOf<ostramere::kMediaKinds>>("kind"),
      field<&R::source>("source"),
      field<&R::table>("table"),
      field<&R::fid>("fid"),
      field<&R::field>("field"),
      field<&R::field_label>("field_label"),
      field<&R::layer_name>("layer_name"),
      field<&R::seq>("seq"),
      field<&R::path>("path"),
      field<&R::label>("label"),
      field<&R::text>("text"),
      field<&R::description>("description"),
      field<&R::tags>("tags"),
      field<&R::captured_at>("captured_at"),
      field<&R::heading>("heading"),
      field<&R::duration>("duration"),
      field<&R::file_size>("file_size"),
      field<&R::lon>("lon"),
      field<&R::lat>("lat"),
      field<&R::thumbnail_base64>("thumbnail_base64"),
      field_if_set<&R::qv_source>("qv_source"),
  });
};
