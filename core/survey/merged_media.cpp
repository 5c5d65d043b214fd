#include "core/survey/merged_media.h"

#include <system_error>

namespace ostramere {

namespace fs = std::filesystem;

fs::path merge_media_folder(const fs::path& gpkg) {
  fs::path stem = gpkg;
  stem.replace_extension();
  return stem / "media";
}

bool is_merge_media_folder(const fs::path& folder) {
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return false;
  return fs::symlink_status(folder / kMergeMediaMarker, ec).type() == fs::file_type::regular;
}

std::optional<fs::path> merged_media_folder_of(const fs::path& gpkg) {
  const fs::path folder = merge_media_folder(gpkg);
  if (!is_merge_media_folder(folder)) return std::nullopt;
  std::error_code ec;
  fs::path canonical = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  return canonical;
}

}  // namespace ostramere
