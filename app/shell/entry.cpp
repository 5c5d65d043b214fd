/*
 * Chooses the executable's mode from its arguments and runs the GDAL self-check. run_gdal_check
 * sets GDAL up from the bundle search and probes it. It then writes either the probe status as
 * pretty JSON or the one line that gdal_check_line builds, and answers 0 or 1 by availability.
 */
#include "app/shell/entry.h"

#include <algorithm>
#include <cstdio>

#include "core/gdal/gdal.h"

namespace ostramere {

EntryChoice choose_mode(std::span<const std::string> args) {
  auto has = [&](std::string_view flag) { return std::find(args.begin(), args.end(), flag) != args.end(); };
  if (has("--gdal-check")) return {EntryMode::GdalCheck, {}};
  if (has("--gdal-check-text")) return {EntryMode::GdalCheckText, {}};
  auto band = std::find(args.begin(), args.end(), "--tile-band");
  if (band != args.end() && std::next(band) != args.end()) return {EntryMode::TileBand, *std::next(band)};
  return {EntryMode::Desktop, {}};
}

namespace {

// Joins the items with ", " and no trailing separator. An empty list gives an empty string, but
// each caller checks for emptiness first.
std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& item : list) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

}  // namespace

std::string gdal_check_line(const GdalStatus& s) {
  if (s.available) {
    // Always the six core drivers: only optional ones can be missing here.
    std::string line = s.version + " is ready (6 drivers checked; data in " + s.location;
    if (!s.missing_drivers.empty()) line += "; without " + joined(s.missing_drivers);
    return line + ")";
  }
  // When GDAL did not load at all, the location text is printed alone as the report.
  if (s.version == "not loaded") return s.location;
  std::string line = s.version + " loaded from " + s.location + " but is incomplete";
  if (!s.missing_drivers.empty()) line += "; missing drivers: " + joined(s.missing_drivers);
  return line;
}

int run_gdal_check(bool as_json) {
  GdalSetup setup = init_gdal_from_dir(find_gdal_bundle_dir());
  GdalStatus status = probe_gdal(setup);
  std::string out;
  if (as_json) {
    try {
      out = json::write_pretty(json::to_value(status));
    } catch (...) {
      out.clear();
    }
  } else {
    out = gdal_check_line(status);
  }
  out.push_back('\n');
  // Output that leads nowhere is not an error: the exit code still tells.
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return status.available ? 0 : 1;
}

}  // namespace ostramere
