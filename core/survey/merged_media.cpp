/*
 * Finds and recognises the media folder a merge writes beside a merged GeoPackage, and sums up the
 * surveyors recorded in its provenance columns. merged_surveyors walks the layers in catalogue
 * order. It passes one shared name list through collect_surveyors, which caps the list at
 * kCountedSurveyors.
 */
#include "core/survey/merged_media.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/log.h"
#include "core/sqlite/sql_columns.h"
#include "core/sqlite/sqlite.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// A list of names is shown with its first six; the rest are counted, up to
// this many, so a file that names a surveyor per row stays cheap to read.
constexpr std::size_t kShownSurveyors = 6;
// Bounds both the SQL LIMIT for one layer and the total list across all layers.
constexpr std::size_t kCountedSurveyors = 1000;

Status collect_surveyors(const Gpkg& gpkg, const LayerInfo& layer, std::vector<std::string>& names) {
  const auto fid = fid_expression(layer, "");
  if (!fid) return {};  // no order to read them in
  const std::string column = sqlite::quote_identifier(kMergeSurveyorColumn);
  // GROUP BY gives each name once per layer, ORDER BY MIN(fid) puts names in the order of their
  // first row, and non-text or empty values are left out.
  const std::string sql = fmt::format(
      "SELECT {0} FROM {1} WHERE typeof({0}) = 'text' AND {0} <> '' GROUP BY {0} ORDER BY MIN({2}) LIMIT {3}", column,
      sqlite::quote_identifier(layer.table), *fid, kCountedSurveyors);
  OST_TRY(auto conn, gpkg.read());
  OST_TRY(auto stmt, conn->prepare(sql));
  // The loop condition caps the shared list, so a later layer adds only as many as there is room
  // for, and names an earlier layer already gave are not repeated.
  while (names.size() < kCountedSurveyors) {
    OST_TRY(bool row, stmt.step());
    if (!row) break;
    OST_TRY(std::string name, sqlite::read_text(stmt, 0));
    if (std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
  }
  return {};
}

}  // namespace

// Example: "site.gpkg" gives "site/media".
fs::path merge_media_folder(const fs::path& gpkg) {
  fs::path stem = gpkg;
  stem.replace_extension();
  return stem / "media";
}

bool is_merge_media_folder(const fs::path& folder) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder is refused; when the status cannot
  // be read its type is not directory, which also returns false.
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return false;
  return fs::symlink_status(folder / kMergeMediaMarker, ec).type() == fs::file_type::regular;
}

bool carries_merge_provenance(const std::vector<LayerInfo>& layers) {
  return std::ranges::any_of(layers, [](const LayerInfo& layer) { return has_column(layer, kMergeSourceColumn); });
}

std::optional<std::string> merged_surveyors(const Gpkg& gpkg) {
  std::vector<std::string> names;
  for (const LayerInfo& layer : gpkg.layers()) {
    if (!has_column(layer, kMergeSurveyorColumn) || !has_column(layer, kMergeSourceColumn)) continue;
    // A read failure on one layer drops the whole summary rather than showing a partial list.
    if (auto read = collect_surveyors(gpkg, layer, names); !read) {
      log::get("ostramere_core::gpkg")->warn("surveyors of {} not read: {}", layer.table, read.error().text());
      return std::nullopt;
    }
  }
  if (names.empty()) return std::nullopt;
  const std::size_t shown = std::min(names.size(), kShownSurveyors);
  std::string text = fmt::format("{}", fmt::join(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(shown), ", "));
  // Example: eight names give the first six and then " and 2 more".
  if (names.size() > shown) text += fmt::format(" and {} more", names.size() - shown);
  return text;
}

}  // namespace ostramere
