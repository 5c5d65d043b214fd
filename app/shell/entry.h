// The executable's command-line modes: two GDAL self-checks that print a
// report and exit, one MBTiles band as a worker process, or the desktop.
#pragma once

#include <span>
#include <string>

#include "core/gdal/gdal_probe.h"

namespace ostramere {

enum class EntryMode { GdalCheck, GdalCheckText, TileBand, Desktop };

struct EntryChoice {
  EntryMode mode = EntryMode::Desktop;
  std::string job_file;  // for TileBand
};

// Arguments are compared whole and case-sensitively, the program path
// included: "--gdal-check" wins over "--gdal-check-text" wherever each
// stands, either wins over "--tile-band", whose job file is the argument
// after its first occurrence ("--tile-band" last starts the desktop).
EntryChoice choose_mode(std::span<const std::string> args);

// The one-line report of "--gdal-check-text".
std::string gdal_check_line(const GdalStatus& status);

// Runs a self-check: sets GDAL up from the bundle search, probes it, writes
// the report to standard output and answers the exit code (0 available, 1 not).
int run_gdal_check(bool as_json);

}  // namespace ostramere
