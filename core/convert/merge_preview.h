// What a merge of several survey archives would make, worked out before the
// merge runs: each archive summarised, their layers lined up by table name
// (the slug) with counts and the union of columns, and the slugs whose
// geometry types disagree. The merge itself starts with this computation.
// Also the archive readers the merge shares with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/archive/backup.h"
#include "core/base/error.h"
#include "core/gpkg/layer_info.h"
#include "core/json/typed_write.h"

namespace ostramere {

struct MergeSourceSummary {
  std::string path;  // as requested
  std::string title;
  std::string surveyor;
  std::map<std::string, std::uint64_t> layers;  // slug to object count
  std::uint64_t photos = 0;
  std::uint64_t videos = 0;
  std::optional<std::string> crs;
  std::vector<std::string> warnings;
};

struct MergeTable {
  std::string table;
  std::string name;           // identifier in the first archive that has the slug
  std::string geometry_type;  // upper case; empty when that layer declares none
  std::map<std::string, std::uint64_t> counts;  // archive path as requested to object count
  std::vector<std::string> columns;             // union, in order of first appearance
};

struct MergePreview {
  std::vector<MergeSourceSummary> sources;
  std::vector<MergeTable> tables;      // by slug, byte-wise ascending
  std::vector<std::string> conflicts;  // byte-wise ascending
};

// One archive of a preview or a merge: the path as the user gave it (named
// in answers, and the source name of its objects) and the checked path that
// is opened.
struct MergeSource {
  std::string requested;
  std::filesystem::path resolved;
};

// Each path both given and opened as it stands.
std::vector<MergeSource> sources_as_given(const std::vector<std::string>& paths);

// The survey's own data layers of a catalogue (`next_survey_data_layer`'s
// walk), copied, in catalogue order.
std::vector<LayerInfo> survey_data_layers(const std::vector<LayerInfo>& layers);

// metadata.json "session"."title" when it is text (an empty one too), else
// "Survey". Only the nested keys count.
std::string session_title(const Backup& backup);
// metadata.json "surveyor"."name" by the same rule, else "Unknown".
std::string archive_surveyor_name(const Backup& backup);
// metadata.json "surveyor"."device_id" by the same rule, else empty.
std::string archive_device_id(const Backup& backup);

// How a merge opens archives: as for viewing, without the search index.
BackupLimits merge_archive_limits();

// Opens each archive in turn (unpacked into a fresh folder inside
// `work_folder`, or the system's temporary folder), summarises it and closes
// it before the next: at most one archive is unpacked at a time. The first
// archive that does not open fails the whole preview with its error.
// A slug conflicts when a later archive's declared type differs from the
// type recorded from the first archive with that slug (both non-empty).
Result<MergePreview> preview_merge(const std::vector<MergeSource>& sources,
                                   const std::optional<std::filesystem::path>& work_folder);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::MergeSourceSummary> {
  using R = ostramere::MergeSourceSummary;
  static constexpr std::string_view name = "MergeSourceSummary";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::path>("path"),
      field<&R::title>("title"),
      field<&R::surveyor>("surveyor"),
      field<&R::layers>("layers"),
      field<&R::photos>("photos"),
      field<&R::videos>("videos"),
      field<&R::crs>("crs"),
      field<&R::warnings>("warnings"),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::MergeTable> {
  using R = ostramere::MergeTable;
  static constexpr std::string_view name = "MergeTable";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::table>("table"),
      field<&R::name>("name"),
      field<&R::geometry_type>("geometry_type"),
      field<&R::counts>("counts"),
      field<&R::columns>("columns"),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::MergePreview> {
  using R = ostramere::MergePreview;
  static constexpr std::string_view name = "MergePreview";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {field<&R::sources>("sources"), field<&R::tables>("tables"), field<&R::conflicts>("conflicts")});
};
