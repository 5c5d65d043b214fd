// Survey archives for the report and snapshot browser tests: form layers with
// declared fields of every kind, photos held by objects and loose ones (real
// JPEGs), survey text in several scripts and a value that looks like a page
// count placeholder.
#pragma once

#include <filesystem>
#include <string>

namespace ostramere::testing {

struct ReportSurveyOptions {
  int big = 1200;
  int small = 400;
  // "full": how many of the first layer's objects hold a photo of their own.
  int photos = 3;
  // "long": a video file that becomes the first object's clip.
  std::filesystem::path video;
  std::string surveyor = "Łucja Nowak";
};

// `kind`: "full" (two form layers of `big` then `small` objects, media,
// loose photos), "loose" (only loose photos) or "long" (7 objects, 23
// fields, 30 photos on the first object and one on each other, and the
// video when one is given).
void write_report_survey(const std::filesystem::path& out, const std::string& kind, const std::string& title,
                         const ReportSurveyOptions& options = {});

}  // namespace ostramere::testing
