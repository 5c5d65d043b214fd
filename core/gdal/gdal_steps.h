// The GDAL utility steps that raster jobs chain (warp into a VRT, translate,
// build a virtual mosaic), each answering its dataset or GDAL's failure in
// its own words, and the wrappers that give those failures the job's
// context. Arguments are passed exactly as on the utilities' command lines.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include <gdal.h>

#include "core/base/error.h"
#include "core/gdal/gdal_handles.h"
#include "core/gdal/gdal_util.h"

namespace ostramere {

// A step's dataset, or its failure as plain text: GDAL's own refusal
// ("invalid warp options", "warp usage error", "GDALWarp returned no
// dataset", "bad destination path") or the option-list error.
using StepResult = std::expected<DatasetPtr, std::string>;

// gdalwarp of one source into `destination` (a VRT, usually in memory),
// reporting no progress.
StepResult warp_step(const std::string& destination, GDALDatasetH source, std::span<const std::string> args);

// gdal_translate of `source` to `destination`; `progress` (may be null)
// receives GDAL's fraction clamped to 0..1 and must outlive the call.
StepResult translate_step(const std::string& destination, GDALDatasetH source, std::span<const std::string> args,
                          const ProgressSink* progress);

// gdalbuildvrt over the sources into `destination`; the VRT is written when
// the result is closed, which this does.
std::expected<void, std::string> build_vrt(const std::string& destination, std::span<const GDALDatasetH> sources,
                                           std::span<const std::string> args);

// Decimal texts of the leading numbers, the optional block of exactly four,
// then the trailing numbers.
std::vector<std::string> integer_args(std::initializer_list<std::uint64_t> leading,
                                      const std::uint64_t (*block)[4] = nullptr,
                                      std::initializer_list<std::uint64_t> trailing = {});

// "VRT: {}" and "source: {}" around the failure's own text.
template <class T>
Result<T> with_vrt_context(std::expected<T, std::string> result) {
  if (result) return std::move(*result);
  return fail("VRT: " + result.error());
}
template <class T>
Result<T> with_source_context(std::expected<T, std::string> result) {
  if (result) return std::move(*result);
  return fail("source: " + result.error());
}
// "Reading the source failed: {}" and "Reprojection failed: {}" around the
// first message GDAL reported in the capture, else the failure's own text.
template <class T>
Result<T> with_reading_context(std::expected<T, std::string> result, const ErrorCapture& capture) {
  if (result) return std::move(*result);
  return fail("Reading the source failed: " + prefer_gdal_message(capture, result.error()));
}
template <class T>
Result<T> with_reprojection_context(std::expected<T, std::string> result, const ErrorCapture& capture) {
  if (result) return std::move(*result);
  return fail("Reprojection failed: " + prefer_gdal_message(capture, result.error()));
}

// Opens a raster read-only for a step, the failure as text (GDAL's last
// message as the binding words it).
StepResult open_raster_step(const std::string& path);

}  // namespace ostramere
