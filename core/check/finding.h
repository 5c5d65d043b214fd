// What a survey check reports: one finding per problem with its place in the
// archive and one sentence, and the report with its counts. Both are the
// page's format for check results.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/typed_write.h"

namespace ostramere {

// The finding codes.
namespace finding_kind {
inline constexpr const char* kHashMismatch = "hash_mismatch";
inline constexpr const char* kOpenWarning = "open_warning";
inline constexpr const char* kEmptyLayer = "empty_layer";
inline constexpr const char* kRequiredEmpty = "required_empty";
inline constexpr const char* kTimeMissing = "time_missing";
inline constexpr const char* kTimeOutside = "time_outside";
inline constexpr const char* kGeometryInvalid = "geometry_invalid";
inline constexpr const char* kNullIsland = "null_island";
inline constexpr const char* kOutlier = "outlier";
inline constexpr const char* kDuplicate = "duplicate";
inline constexpr const char* kOrphanMedia = "orphan_media";
inline constexpr const char* kMediaMissing = "media_missing";
inline constexpr const char* kMediaNotExported = "media_not_exported";
}  // namespace finding_kind

inline constexpr std::array<std::string_view, 3> kSeverities{"error", "warning", "info"};

struct Finding {
  std::string kind;
  std::string severity;  // "error", "warning" or "info"
  std::string table;     // empty for the archive as a whole
  std::optional<std::int64_t> fid;
  std::optional<std::string> label;
  std::string message;
  bool operator==(const Finding&) const = default;
};

struct CheckReport {
  std::vector<Finding> findings;
  std::uint32_t errors = 0;
  std::uint32_t warnings = 0;
  std::uint32_t infos = 0;
  std::uint32_t layers_checked = 0;
  std::uint64_t rows_checked = 0;
  std::uint64_t media_checked = 0;
  std::uint64_t elapsed_ms = 0;
};

Finding new_finding(const std::string& kind, const std::string& severity, const std::string& table,
                    std::optional<std::int64_t> fid, std::optional<std::string> label, std::string message);

// Errors, then warnings, then anything else; then table in byte order (the
// empty table first); then fid, none first. Kind and message play no part,
// so a stable sort keeps equal findings in the order they were found.
bool compare_findings(const Finding& a, const Finding& b);

// Stable sort by compare_findings and the three counts.
void sort_and_count(CheckReport& report);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::Finding> {
  using R = ostramere::Finding;
  static constexpr std::string_view name = "Finding";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::kind>("kind"),
      field<&R::severity, OneOf<ostramere::kSeverities>>("severity"),
      field<&R::table>("table"),
      field<&R::fid>("fid"),
      field<&R::label>("label"),
      field<&R::message>("message"),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::CheckReport> {
  using R = ostramere::CheckReport;
  static constexpr std::string_view name = "CheckReport";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::findings>("findings"),
      field<&R::errors>("errors"),
      field<&R::warnings>("warnings"),
      field<&R::infos>("infos"),
      field<&R::layers_checked>("layers_checked"),
      field<&R::rows_checked>("rows_checked"),
      field<&R::media_checked>("media_checked"),
      field<&R::elapsed_ms>("elapsed_ms"),
  });
};
