#include "core/raster/view_folder.h"

#include <map>
#include <mutex>

namespace ostramere {

namespace fs = std::filesystem;

namespace {

struct FolderState {
  int live_views = 0;
  int builds = 0;
};

// One lock for the whole table: it is held for counting and for the short
// completeness check of an open, never while a pyramid is built.
std::mutex& table_mutex() {
  static std::mutex m;
  return m;
}
// Never destroyed: a view may close while the program ends.
std::map<fs::path, FolderState>& table() {
  static auto* t = new std::map<fs::path, FolderState>();
  return *t;
}

void forget_if_unused(std::map<fs::path, FolderState>::iterator it) {
  if (it->second.live_views == 0 && it->second.builds == 0) table().erase(it);
}

}  // namespace

ViewFolderUse::ViewFolderUse(fs::path folder) : folder_(std::move(folder)) {
  std::lock_guard lock(table_mutex());
  ++table()[folder_].live_views;
}

ViewFolderUse::~ViewFolderUse() {
  std::lock_guard lock(table_mutex());
  auto it = table().find(folder_);
  if (it == table().end()) return;
  const bool last = --it->second.live_views == 0 && it->second.builds == 0;
  forget_if_unused(it);
  if (!last) return;
  std::error_code ec;
  fs::path vrt = folder_ / "view.vrt";
  if (fs::is_regular_file(folder_ / "view.vrt.ovr", ec)) return;
  fs::remove(vrt, ec);
  fs::remove(folder_, ec);  // only succeeds when the folder is empty
}

bool ViewFolderUse::unless_building(const std::function<bool()>& check) const {
  std::lock_guard lock(table_mutex());
  auto it = table().find(folder_);
  if (it != table().end() && it->second.builds > 0) return false;
  return check();
}

ViewFolderUse::Building::Building(const ViewFolderUse& use) : folder_(use.folder()) {
  std::lock_guard lock(table_mutex());
  ++table()[folder_].builds;
}

ViewFolderUse::Building::~Building() {
  std::lock_guard lock(table_mutex());
  auto it = table().find(folder_);
  if (it == table().end()) return;
  --it->second.builds;
  forget_if_unused(it);
}

}  // namespace ostramere
