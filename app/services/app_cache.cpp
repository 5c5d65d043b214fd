/*
 * Derives the two cache paths: the application cache from the local data folder, and the tile
 * cache from the resolved data folder; neither tile folder is created here.
 */
#include "app/services/app_cache.h"

#include "app/services/app_folders.h"
#include "app/services/data_folder.h"

namespace ostramere {

Result<std::filesystem::path> app_cache_folder() {
  auto local = local_data_dir();
  if (!local) return fail("no cache folder: neither XDG_CACHE_HOME nor HOME names an absolute folder");
  return *local;
}

std::optional<std::filesystem::path> tile_cache_folder(const AppState& state) {
  // Resolving the data folder may create it; a failure is folded into none and its error text is
  // dropped.
  auto data = resolve_data_folder(state);
  if (!data) return std::nullopt;
  return *data / ".cache" / "tiles";
}

}  // namespace ostramere
