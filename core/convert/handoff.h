// Handing a survey on to colleagues who work in other tools: one folder
// beside the user's files with the feature layers as Shapefiles, GeoJSON and
// CSV, a copy of the survey GeoPackage, the photos and videos sorted by layer
// and object, and a photo index tying every media file to its object, time
// and position.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive/backup.h"
#include "core/base/error.h"
#include "core/base/staged_outputs.h"
#include "core/convert/convert_request.h"
#include "core/gdal/gdal.h"
#include "core/json/json_read.h"
#include "core/json/typed_write.h"
#include "core/survey/media_list.h"

namespace ostramere {

struct HandoffRequest {
  std::string backup_id;
  std::string output;
  bool shapefile = false;
  bool geojson = false;
  bool csv = false;
  bool gpkg = false;
  bool photos = false;
  std::optional<std::string> target_crs;
};

struct HandoffOutput {
  std::string kind;  // shapefile, geojson, csv, gpkg, photos, index
  std::string path;
  std::uint32_t files = 0;
};

struct HandoffResult {
  std::string folder;
  std::vector<HandoffOutput> outputs;
  std::uint64_t photos_copied = 0;
  std::vector<std::string> warnings;
};


// A catalogue entry of the survey itself that is a feature table and no
// media child table.
bool is_survey_features_table(const LayerInfo& layer);

// The cell text of the photo index: unchanged unless it holds a comma, a
// double quote or a line feed; then between double quotes with inner quotes
// doubled. Cells are kept exactly as stored, so a text beginning with "=",
// "+", "-" or "@" reaches a spreadsheet as it is.
std::string csv_field(std::string_view text);

// "layer,object_id,label,field,seq,file,captured_at,longitude,latitude\n".
std::string photos_index_header();

// The parts joined with "/", every "\" in them turned into "/".
std::string join_path_parts(const std::vector<std::string>& parts);

// Where one media item goes below "photos": layer slug, object folder
// ("{fid}-{label slug}", or the bare fid for a blank label) and file name
// ("{seq+1:02}-{name}" for an item of a media field).
std::vector<std::string> media_target_parts(const MediaItem& item);

// `name` itself when unused in `taken`, else "{stem}-2{ext}", "-3", ...; the
// answer is added to `taken`.
std::string unused_file_name(const std::string& name, std::vector<std::string>& taken);

// The hand-off into `output` (a checked, existing folder). Every file is
// staged in `outputs` (each conversion, the GeoPackage's copy, the photos
// and their index) and all of them are committed together once the last
// step is done: a hand-off that fails, whatever step fails, leaves nothing
// it made (no "<title>-handoff" folder or file it did not hold before), and
// an earlier hand-off's files there stay as they were.
Result<HandoffResult> handoff_export(const GdalSetup& setup, const Backup& backup, const HandoffRequest& request,
                                     const std::filesystem::path& output, StagedOutputs& outputs,
                                     const PhaseSink& sink);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::HandoffRequest> {
  using R = ostramere::HandoffRequest;
  static constexpr std::string_view name = "HandoffRequest";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {req<&R::backup_id>("backup_id"), req<&R::output>("output"), req<&R::shapefile>("shapefile"),
       req<&R::geojson>("geojson"), req<&R::csv>("csv"), req<&R::gpkg>("gpkg"), req<&R::photos>("photos"),
       opt<&R::target_crs>("target_crs")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::HandoffOutput> {
  using R = ostramere::HandoffOutput;
  static constexpr std::string_view name = "HandoffOutput";
  static constexpr auto fields =
      std::to_array<FieldSpec<R>>({field<&R::kind>("kind"), field<&R::path>("path"), field<&R::files>("files")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::HandoffResult> {
  using R = ostramere::HandoffResult;
  static constexpr std::string_view name = "HandoffResult";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::folder>("folder"),
      field<&R::outputs>("outputs"),
      field<&R::photos_copied>("photos_copied"),
      field<&R::warnings>("warnings"),
  });
};
