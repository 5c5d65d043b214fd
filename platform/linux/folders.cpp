// The program's folders on Linux follow the XDG base-directory rules:
// local application data is the cache folder, roaming application data the
// data folder, the back end's settings the config folder.
#include <glib.h>

#include "app/shell/window.h"

namespace ostramere {

namespace {

std::optional<std::filesystem::path> under(const char* base, std::string_view app_id) {
  if (base == nullptr || *base == '\0') return std::nullopt;
  std::filesystem::path p(base);
  if (!p.is_absolute()) return std::nullopt;
  return p / std::string(app_id);
}

}  // namespace

AppFolders platform_app_folders(std::string_view app_id) {
  return AppFolders{under(g_get_user_cache_dir(), app_id), under(g_get_user_data_dir(), app_id),
                    under(g_get_user_config_dir(), app_id)};
}

}  // namespace ostramere
