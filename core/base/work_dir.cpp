#include "core/base/work_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include <stdlib.h>

namespace ostramere {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLockSuffix = ".lock";

fs::path lock_path_of(const fs::path& dir) {
  fs::path lock = dir;
  lock += std::string(kLockSuffix);
  return lock;
}

// The folders of live owners, each with the descriptor that holds its lock.
// Never destroyed, so the exit handler can run after other static objects
// are gone.
struct LiveDirs {
  std::mutex mutex;
  std::map<fs::path, int> locks;
  std::optional<fs::path> default_base;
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

// The folder goes first and its lock file last, so a folder is never seen
// without its lock file while its owner lives.
void remove_with_lock(const fs::path& dir, int lock_fd) {
  std::error_code ec;
  fs::remove_all(dir, ec);  // a folder that cannot be removed is left behind
  ::unlink(lock_path_of(dir).c_str());
  ::close(lock_fd);
}

// Makes the lock file (exclusively, locked) and then the folder of the same
// name; answers the folder and the lock's descriptor.
Result<std::pair<fs::path, int>> make_locked_dir(const fs::path& parent, const std::string& prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string templ = (parent / (prefix + "XXXXXX" + std::string(kLockSuffix))).string();
    int fd = ::mkostemps(templ.data(), static_cast<int>(kLockSuffix.size()), O_CLOEXEC);
    if (fd < 0) return fail(CoreError::io_errno());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // A start of another program saw the fresh file as a stray lock and
      // took it to remove it: leave it to that program and draw again.
      ::close(fd);
      continue;
    }
    fs::path dir = templ.substr(0, templ.size() - kLockSuffix.size());
    if (::mkdir(dir.c_str(), 0700) == 0) return std::pair{dir, fd};
    int err = errno;
    ::unlink(templ.c_str());
    ::close(fd);
    // Another folder took the name without a lock of this scheme: draw again.
    if (err != EEXIST) {
      errno = err;
      return fail(CoreError::io_errno());
    }
  }
  return fail(CoreError::io("no free work folder name after 100 attempts"));
}

// Takes the lock of `lock` when it is free and still the file at that name
// (not one unlinked and made anew meanwhile); answers the descriptor or -1.
int take_free_lock(const fs::path& lock) {
  int fd = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat held{}, named{};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 || ::lstat(lock.c_str(), &named) != 0 ||
      held.st_ino != named.st_ino || held.st_dev != named.st_dev || !S_ISREG(held.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void set_default_work_base(fs::path base) {
  auto& live = live_dirs();
  std::lock_guard lock(live.mutex);
  live.default_base = std::move(base);
}

Result<std::unique_ptr<WorkDir>> WorkDir::create(const std::optional<fs::path>& given, const std::string& prefix) {
  std::optional<fs::path> base = given;
  if (!base) {
    auto& live = live_dirs();
    std::lock_guard lock(live.mutex);
    base = live.default_base;
  }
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
  auto& live = live_dirs();
  // Registered under the lock so an exit in between cannot miss the folder.
  std::lock_guard lock(live.mutex);
  OST_TRY(auto made, make_locked_dir(parent, prefix));
  // Canonical, so paths resolved inside it (links followed) still begin with
  // it; the lock file is the same file under either spelling.
  fs::path canonical = fs::canonical(made.first, ec);
  if (ec) canonical = made.first;
  live.locks.emplace(canonical, made.second);
  return std::unique_ptr<WorkDir>(new WorkDir(canonical));
}

WorkDir::WorkDir(fs::path path) : path_(std::move(path)) {}

WorkDir::~WorkDir() {
  auto& live = live_dirs();
  int fd = -1;
  {
    std::lock_guard lock(live.mutex);
    auto it = live.locks.find(path_);
    if (it == live.locks.end()) return;  // already removed at exit
    fd = it->second;
    live.locks.erase(it);
  }
  // Removed outside the lock: a large folder must not hold up other openings.
  remove_with_lock(path_, fd);
}

void remove_live_work_dirs() {
  auto& live = live_dirs();
  std::lock_guard lock(live.mutex);
  for (const auto& [dir, fd] : live.locks) remove_with_lock(dir, fd);
  live.locks.clear();
}

std::size_t remove_abandoned_work_dirs(const fs::path& base) { return remove_abandoned_work_dirs(base, {}); }

std::size_t remove_abandoned_work_dirs(const fs::path& base,
                                       const std::function<void(const fs::path&)>& before_removal) {
  std::size_t removed = 0;
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  for (const auto& it : entries) {
    const fs::path entry = it.path();
    const std::string name = entry.filename().string();
    std::error_code kind_ec;
    const auto status = it.symlink_status(kind_ec);
    if (kind_ec) continue;
    if (fs::is_directory(status)) {
      const fs::path lock = lock_path_of(entry);
      int fd = take_free_lock(lock);
      if (fd < 0) continue;
      if (before_removal) before_removal(entry);
      remove_with_lock(entry, fd);
      ++removed;
    } else if (fs::is_regular_file(status) && name.size() > kLockSuffix.size() && name.ends_with(kLockSuffix)) {
      // A lock file whose folder is gone or was never made: removed only
      // while it is free and still has no folder.
      fs::path dir = entry;
      dir.replace_filename(name.substr(0, name.size() - kLockSuffix.size()));
      int fd = take_free_lock(entry);
      if (fd < 0) continue;
      std::error_code exists_ec;
      if (!fs::exists(fs::symlink_status(dir, exists_ec))) ::unlink(entry.c_str());
      ::close(fd);
    }
  }
  return removed;
}

}  // namespace ostramere
