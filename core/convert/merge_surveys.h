// Merging several survey archives into one GeoPackage: every survey data
// layer appended to the output table of its name, moved to WGS 84 and
// stamped with where each object comes from (archive, surveyor, device,
// session, capture time); the layers' media child tables, the archives'
// photos and videos in a media folder beside the output, and the survey-layer
// registry so the result opens like a survey GeoPackage.
//
// The previous output is never touched until the new one is whole: the
// GeoPackage and the media folder are built in a staging folder beside the
// output and put in place by the caller's commit; a refused or failed merge
// leaves the old output and media folder as they were.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/staged_outputs.h"
#include "core/convert/merge_preview.h"
#include "core/gdal/gdal.h"
#include "core/json/json_read.h"
#include "core/json/typed_write.h"
#include "core/survey/merged_media.h"

namespace ostramere {

struct MergeRequest {
  std::vector<std::string> sources;
  std::string out_path;
};

struct MergeResult {
  std::string path;
  std::uint64_t tables = 0;
  std::uint64_t features = 0;
  std::uint64_t media_copied = 0;
  std::vector<std::string> warnings;
};


struct MergeHooks {
  // (phase, percent) reports; may be empty.
  std::function<void(const std::string&, std::uint8_t)> progress;
  // Asked once before anything is written into the media folder (the write
  // grant); its error stops the merge. Empty: no question asked.
  std::function<Status(const std::filesystem::path&)> approve_media_folder;
};

// The source name of an archive, which names its folder in the media folder:
// the file stem of the path as given (last extension removed, invalid UTF-8
// replaced); `title` when the path has no file name or its stem is no folder
// name (empty, "." or ".."); kMergeFallbackSource when the title is none
// either (also one holding "/").
inline constexpr std::string_view kMergeFallbackSource = "Survey";
std::string merge_source_name(std::string_view path, const std::string& title);

// Source names made unique within one merge: a repeated name takes "_2",
// "_3", ... ("site", "site_2").
std::vector<std::string> unique_source_names(const std::vector<std::string>& names);

// The statement that feeds one layer's append: every column plus the four
// text constants (apostrophes doubled) and qv_captured, which is the layer's
// "created_at" when it has that column and NULL otherwise, in `order` when
// one is given (the objects' fids ascending, so that where each went can be
// told). The table name is quoted with its double quotes doubled.
std::string provenance_select(std::string_view table, const std::optional<std::string>& order,
                              std::string_view source, std::string_view surveyor, std::string_view device,
                              std::string_view session, bool has_created_at);

// A registry definition as compact JSON with the members of every object in
// byte-wise key order; null as "null".
std::string compact_sorted_json(const json::Json& value);

// The percent of archive i of n: i / n x 90 in double precision, truncated.
std::uint8_t merge_archive_percent(std::size_t i, std::size_t n);

// The merge job. `out` is the checked output path; the result names
// `request.out_path` as given. Archives are unpacked one at a time inside
// `work_folder` (or the system's temporary folder). The GeoPackage and the
// media folder are staged in `outputs` and placed over `out` and its media
// folder (an older media folder of a merge is retired); they take their
// places at the caller's commit.
Result<MergeResult> merge_survey_archives(const GdalSetup& setup, const MergeRequest& request,
                                          const std::vector<MergeSource>& sources, const std::filesystem::path& out,
                                          const std::optional<std::filesystem::path>& work_folder,
                                          StagedOutputs& outputs, const MergeHooks& hooks);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::MergeRequest> {
  using R = ostramere::MergeRequest;
  static constexpr std::string_view name = "MergeRequest";
  static constexpr auto fields =
      std::to_array<FieldSpec<R>>({req<&R::sources>("sources"), req<&R::out_path>("out_path")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::MergeResult> {
  using R = ostramere::MergeResult;
  static constexpr std::string_view name = "MergeResult";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::path>("path"),
      field<&R::tables>("tables"),
      field<&R::features>("features"),
      field<&R::media_copied>("media_copied"),
      field<&R::warnings>("warnings"),
  });
};
