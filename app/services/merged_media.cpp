/*
 * Finds the media folder a merge left beside a GeoPackage and passes it through the path checks.
 * The merge marker must be present both at the folder as named and at the path the check resolves
 * it to.
 */
#include "app/services/merged_media.h"

#include "core/base/log.h"
#include "core/survey/merged_media.h"

namespace ostramere {

std::optional<std::filesystem::path> merged_media_beside(const AppState& state, const CheckedPath& gpkg,
                                                         const std::vector<LayerInfo>& layers) {
  if (!carries_merge_provenance(layers)) return std::nullopt;
  const std::filesystem::path folder = merge_media_folder(gpkg.path());
  if (!is_merge_media_folder(folder)) return std::nullopt;
  // Granted with the file only when the folder lies below the file's folder with no link on the
  // way; otherwise only the grants decide.
  auto judged = ensure_allowed_beside(state, gpkg, folder);
  if (!judged) {
    log::get("ostramere_lib::services::paths")->warn("media folder of {} not served: {}", gpkg.shown(), judged.error().text());
    return std::nullopt;
  }
  // Judged again where it leads: the marker must be there too.
  if (!is_merge_media_folder(judged->path())) return std::nullopt;
  return judged->path();
}

}  // namespace ostramere
