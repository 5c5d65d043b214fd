// Survey archives for the report and snapshot browser tests: form layers with
// declared fields of every kind, photos held by objects and loose ones (real
// JPEGs), survey text in several scripts and a value that looks like a page
// count placeholder.
#pragma once

#include <filesystem>
#include <string>

namespace ostramere::testing {

// `kind`: "full" (two form layers of `big` then `small` objects, media,
// loose photos), "loose" (only loose photos) or "long" (7 objects, 23
// fields, 30 photos on the first object).
void write_report_survey(const std::filesystem::path& out, const std::string& kind, const std::string& title, int big = 1200,
                         int small = 400);

}  // namespace ostramere::testing
