#include "core/tiling/tile_translate.h"

#include "core/gdal/gdal_steps.h"

namespace ostramere {

std::expected<DatasetPtr, std::string> translate_with_progress(const std::string& destination, GDALDatasetH source,
                                                               const std::vector<std::string>& args,
                                                               const ProgressSink& progress) {
  return translate_step(destination, source, args, &progress);
}

}  // namespace ostramere
