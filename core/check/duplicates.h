// Possible duplicates: pairs of objects of one survey layer close in place
// and, when both carry a time, in time, for the user to review. Labels play
// no part; after a merge each side names its source archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/archive/backup.h"
#include "core/base/error.h"
#include "core/json/typed_write.h"

namespace ostramere {

// Members in the order of the JSON keys.
struct DuplicatePair {
  std::string table;
  std::string display_name;
  std::int64_t a_fid = 0;
  std::int64_t b_fid = 0;
  std::optional<std::string> a_label;
  std::optional<std::string> b_label;
  double metres = 0;            // one decimal
  std::optional<double> hours;  // one decimal; none without two usable times
  double lon = 0;               // midpoint
  double lat = 0;
  std::optional<std::string> a_source;
  std::optional<std::string> b_source;
};

struct DuplicateSearch {
  std::vector<DuplicatePair> pairs;  // by metres, stable
  double metres = 0;                 // the limits the search used
  double hours = 0;
  bool truncated = false;            // a layer had more objects than were read
};

// At most this many objects of a layer, the lowest fids, are paired.
inline constexpr std::size_t kMaxDuplicateObjects = 5000;
inline constexpr double kDefaultDuplicateMetres = 5;
inline constexpr double kDefaultDuplicateHours = 24;

// The limits as the search uses them: metres within 0.1..1000, hours within
// 0..8760, absent ones at their defaults.
double clamp_duplicate_metres(std::optional<double> metres);
double clamp_duplicate_hours(std::optional<double> hours);

// Objects whose position is not a WGS 84 longitude and latitude are left
// out. Fails only when a layer's rows cannot be listed.
Result<DuplicateSearch> find_duplicate_pairs(const Backup& backup, double metres, double hours);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::DuplicatePair> {
  using R = ostramere::DuplicatePair;
  static constexpr std::string_view name = "DuplicatePair";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::table>("table"),
      field<&R::display_name>("display_name"),
      field<&R::a_fid>("a_fid"),
      field<&R::b_fid>("b_fid"),
      field<&R::a_label>("a_label"),
      field<&R::b_label>("b_label"),
      field<&R::metres>("metres"),
      field<&R::hours>("hours"),
      field<&R::lon>("lon"),
      field<&R::lat>("lat"),
      field<&R::a_source>("a_source"),
      field<&R::b_source>("b_source"),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::DuplicateSearch> {
  using R = ostramere::DuplicateSearch;
  static constexpr std::string_view name = "DuplicateSearch";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({field<&R::pairs>("pairs"), field<&R::metres>("metres"),
                                                              field<&R::hours>("hours"),
                                                              field<&R::truncated>("truncated")});
};
