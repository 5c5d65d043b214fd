// What any-format conversion is asked and what it answers: the request read
// from JSON, the result written as JSON, the output-format names, the size of
// the written files and the phase/percent reports a conversion sends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_read.h"
#include "core/json/typed_write.h"

namespace ostramere {

struct ConvertRequest {
  std::string input;
  std::string output;
  std::string format;
  std::optional<std::vector<std::string>> layers;
  std::optional<std::string> target_crs;
  std::optional<bool> zip;
  std::optional<std::string> compression;
  std::optional<std::uint8_t> quality;
  std::optional<std::string> resampling;
};

struct ConvertedLayer {
  std::string name;
  std::int64_t feature_count = -1;
  std::string file;
};

struct ConvertResult {
  std::string output;
  std::vector<std::string> files;
  std::uint64_t file_size = 0;
  std::vector<ConvertedLayer> layers;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> raster;
  std::vector<std::string> warnings;
};

// The GDAL raster driver of "GTiff", "COG", "PNG" or "JPEG" (exact names);
// none for any other name. The vector names are `vector_format`'s.
std::optional<std::string> raster_format(std::string_view name);

// Sum of the sizes in bytes; a path whose size cannot be read adds 0.
std::uint64_t total_file_size(std::span<const std::string> paths);

// The callback a conversion reports through: a phase text and a percent
// 0..100. An empty function reports nothing (bundle building).
using PhaseSink = std::function<void(const std::string& phase, std::uint8_t percent)>;

// "write" during a raster translation: 2 + the integer part of 96 f, the
// product kept within 0..255.
std::uint8_t write_progress_percent(double fraction);

// A sink that reports into another one's span: (phase, p) arrives as
// ("{label}: {phase}", start + span × p / 100) in integer arithmetic, the sum
// kept to 8 bits (the survey hand-off's reports).
PhaseSink scaled_progress(PhaseSink outer, std::string label, std::uint8_t start, std::uint8_t span);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::ConvertRequest> {
  using R = ostramere::ConvertRequest;
  static constexpr std::string_view name = "ConvertRequest";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {req<&R::input>("input"), req<&R::output>("output"), req<&R::format>("format"), opt<&R::layers>("layers"),
       opt<&R::target_crs>("target_crs"), opt<&R::zip>("zip"), opt<&R::compression>("compression"),
       opt<&R::quality>("quality"), opt<&R::resampling>("resampling")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::ConvertedLayer> {
  using R = ostramere::ConvertedLayer;
  static constexpr std::string_view name = "ConvertedLayer";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {field<&R::name>("name"), field<&R::feature_count>("feature_count"), field<&R::file>("file")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::ConvertResult> {
  using R = ostramere::ConvertResult;
  static constexpr std::string_view name = "ConvertResult";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::output>("output"),
      field<&R::files>("files"),
      field<&R::file_size>("file_size"),
      field<&R::layers>("layers"),
      field<&R::raster>("raster"),
      field<&R::warnings>("warnings"),
  });
};
