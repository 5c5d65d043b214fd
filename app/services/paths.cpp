#include "app/services/paths.h"

namespace ostramere {

namespace fs = std::filesystem;

void allow_file(AppState& state, const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
  state.allowed_files.with([&](auto& set) { set.insert(AllowedPath{p, true}); });
}

void allow_dir(AppState& state, const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
  state.allowed_dirs.with([&](auto& set) { set.insert(AllowedPath{p, true}); });
}

}  // namespace ostramere
