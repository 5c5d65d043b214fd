#include "core/base/work_dir.h"

#include <cstdlib>
#include <mutex>
#include <set>

#include <stdlib.h>

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// The folders of live owners. Never destroyed, so the exit handler can run
// after other static objects are gone.
struct LiveDirs {
  std::mutex mutex;
  std::set<fs::path> paths;
};

void remove_at_exit() { remove_live_work_dirs(); }

LiveDirs& live_dirs() {
  static LiveDirs* dirs = [] {
    auto* d = new LiveDirs();
    std::atexit(remove_at_exit);
    return d;
  }();
  return *dirs;
}

}  // namespace

Result<std::unique_ptr<WorkDir>> WorkDir::create(const std::optional<fs::path>& base, const std::string& prefix) {
  std::error_code ec;
  fs::path parent;
  if (base) {
    fs::create_directories(*base, ec);
    if (ec) return fail(CoreError::io(ec));
    parent = fs::absolute(*base, ec);
    if (ec) return fail(CoreError::io(ec));
  } else {
    parent = fs::temp_directory_path(ec);
    if (ec) return fail(CoreError::io(ec));
  }
  std::string templ = (parent / (prefix + "XXXXXX")).string();
  auto& live = live_dirs();
  // Registered under the lock so an exit in between cannot miss the folder.
  std::lock_guard lock(live.mutex);
  if (::mkdtemp(templ.data()) == nullptr) return fail(CoreError::io_errno());
  // Canonical, so paths resolved inside it (links followed) still begin with it.
  fs::path made = fs::canonical(fs::path(templ), ec);
  if (ec) made = fs::path(templ);
  live.paths.insert(made);
  return std::unique_ptr<WorkDir>(new WorkDir(made));
}

WorkDir::WorkDir(fs::path path) : path_(std::move(path)) {}

WorkDir::~WorkDir() {
  auto& live = live_dirs();
  {
    std::lock_guard lock(live.mutex);
    if (live.paths.erase(path_) == 0) return;  // already removed at exit
  }
  // Removed outside the lock: a large folder must not hold up other openings.
  std::error_code ec;
  fs::remove_all(path_, ec);  // a folder that cannot be removed is left behind
}

void remove_live_work_dirs() {
  auto& live = live_dirs();
  std::lock_guard lock(live.mutex);
  for (const auto& p : live.paths) {
    std::error_code ec;
    fs::remove_all(p, ec);
  }
  live.paths.clear();
}

}  // namespace ostramere
