/*
 * Thin wrappers over GDAL's utility functions (gdalwarp, gdal_translate, gdalbuildvrt) and a
 * read-only raster open. Each wrapper rejects a path holding a NUL and turns the arguments into
 * GDAL's null-terminated list. It then builds the utility's options, runs the utility and frees
 * the options before looking at the result. A null result becomes plain text, and a dataset comes
 * back in an owning DatasetPtr. integer_args builds the numeric argument texts these steps take.
 */
#include "core/gdal/gdal_steps.h"

#include <gdal_utils.h>

namespace ostramere {

namespace {

std::expected<GdalStringList, std::string> option_list(std::span<const std::string> args) {
  auto list = to_gdal_string_list(args);
  // Only the text of the error is kept, so steps can report it as a plain string.
  if (!list) return std::unexpected(list.error().text());
  return std::move(*list);
}

}  // namespace

StepResult warp_step(const std::string& destination, GDALDatasetH source, std::span<const std::string> args) {
  // A NUL byte would cut the C string GDAL receives, so the whole call is refused first.
  if (destination.find('\0') != std::string::npos) return std::unexpected("bad destination path");
  auto list = option_list(args);
  if (!list) return std::unexpected(list.error());
  // list->data() is the null-terminated char* array. The null second argument gives no extra
  // options.
  GDALWarpAppOptions* options = GDALWarpAppOptionsNew(list->data(), nullptr);
  if (options == nullptr) return std::unexpected("invalid warp options");
  int usage_error = FALSE;
  // A one-element source array. The null destination handle passed next tells GDALWarp to create
  // the destination by name.
  GDALDatasetH sources[] = {source};
  GDALDatasetH out = GDALWarp(destination.c_str(), nullptr, 1, sources, options, &usage_error);
  GDALWarpAppOptionsFree(options);
  // usage_error separates a rejected argument combination from a run that produced nothing.
  if (out == nullptr) return std::unexpected(usage_error ? "warp usage error" : "GDALWarp returned no dataset");
  // The dataset is owned from here on and closed when the DatasetPtr ends.
  return DatasetPtr(out);
}

StepResult translate_step(const std::string& destination, GDALDatasetH source, std::span<const std::string> args,
                          const ProgressSink* progress) {
  if (destination.find('\0') != std::string::npos) return std::unexpected("bad destination path");
  auto list = option_list(args);
  if (!list) return std::unexpected(list.error());
  GDALTranslateOptions* options = GDALTranslateOptionsNew(list->data(), nullptr);
  if (options == nullptr) return std::unexpected("invalid translate options");
  if (progress != nullptr) {
    // GDAL's user data is a non-const void*, so the const_cast is needed. The callback only reads
    // the sink, and the sink is used only while GDALTranslate runs.
    GDALTranslateOptionsSetProgress(options, gdal_progress_trampoline, const_cast<ProgressSink*>(progress));
  }
  int usage_error = FALSE;
  GDALDatasetH out = GDALTranslate(destination.c_str(), source, options, &usage_error);
  GDALTranslateOptionsFree(options);
  if (out == nullptr) {
    return std::unexpected(usage_error ? "translate usage error" : "GDALTranslate returned no dataset");
  }
  return DatasetPtr(out);
}

std::expected<void, std::string> build_vrt(const std::string& destination, std::span<const GDALDatasetH> sources,
                                           std::span<const std::string> args) {
  if (destination.find('\0') != std::string::npos) return std::unexpected("bad destination path");
  auto list = option_list(args);
  if (!list) return std::unexpected(list.error());
  GDALBuildVRTOptions* options = GDALBuildVRTOptionsNew(list->data(), nullptr);
  if (options == nullptr) return std::unexpected("invalid gdalbuildvrt options");
  // The sources are copied because GDALBuildVRT takes a non-const array of handles.
  std::vector<GDALDatasetH> handles(sources.begin(), sources.end());
  int usage_error = FALSE;
  GDALDatasetH out = GDALBuildVRT(destination.c_str(), static_cast<int>(handles.size()), handles.data(), nullptr,
                                  options, &usage_error);
  GDALBuildVRTOptionsFree(options);
  if (usage_error) {
    // A dataset returned together with a usage error is closed, so nothing is left open.
    if (out != nullptr) GDALClose(out);
    return std::unexpected("gdalbuildvrt usage error");
  }
  if (out == nullptr) return std::unexpected("GDALBuildVRT returned no dataset");
  // Closing is what writes the VRT to destination; no handle is given back.
  GDALClose(out);
  return {};
}

// For example, integer_args({256}, &b, {3}) with b = {0, 0, 10, 20} gives "256", "0", "0", "10",
// "20", "3".
std::vector<std::string> integer_args(std::initializer_list<std::uint64_t> leading, const std::uint64_t (*block)[4],
                                      std::initializer_list<std::uint64_t> trailing) {
  std::vector<std::string> out;
  for (auto n : leading) out.push_back(std::to_string(n));
  if (block != nullptr) {
    for (auto n : *block) out.push_back(std::to_string(n));
  }
  for (auto n : trailing) out.push_back(std::to_string(n));
  return out;
}

StepResult open_raster_step(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::unexpected("bad source path");
  GDALDatasetH ds =
      GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr, nullptr, nullptr);
  if (ds == nullptr) return std::unexpected(gdal_null_pointer_error("GDALOpenEx"));
  return DatasetPtr(ds);
}

}  // namespace ostramere
