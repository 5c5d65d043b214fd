/*
 * Wraps GDALTranslate: the arguments are turned into GDAL's string list, options are built from
 * it, the progress closure is attached through a trampoline, and the new dataset or a fixed
 * failure text comes back.
 */
#include "core/tiling/tile_translate.h"

#include <memory>

#include <gdal_utils.h>

namespace ostramere {

std::expected<DatasetPtr, std::string> translate_with_progress(const std::string& destination, GDALDatasetH source,
                                                               const std::vector<std::string>& args,
                                                               const ProgressSink& progress) {
  auto list = to_gdal_string_list(args);
  if (!list) return std::unexpected(list.error().text());
  if (destination.find('\0') != std::string::npos) return std::unexpected(std::string("bad destination path"));
  std::unique_ptr<GDALTranslateOptions, decltype(&GDALTranslateOptionsFree)> options(
      GDALTranslateOptionsNew(list->data(), nullptr), GDALTranslateOptionsFree);
  if (!options) return std::unexpected(std::string("invalid translate options"));
  ProgressSink sink = progress;
  // The local copy of the closure lives until GDALTranslate returns, and the trampoline receives
  // its address as the progress user data.
  GDALTranslateOptionsSetProgress(options.get(), gdal_progress_trampoline, &sink);
  int usage_error = FALSE;
  DatasetPtr out(GDALTranslate(destination.c_str(), source, options.get(), &usage_error));
  if (out) return out;
  return std::unexpected(std::string(usage_error ? "translate usage error" : "GDALTranslate returned no dataset"));
}

}  // namespace ostramere
