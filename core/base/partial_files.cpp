#include "core/base/partial_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/base/fd.h"
#include "core/base/uuid.h"
#include "core/base/work_dir.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMark = ".ostramere.";
constexpr std::string_view kSuffix = ".partial";
constexpr std::size_t kTokenLength = 16;

std::string random_token() {
  std::string token;
  for (char c : new_uuid_v4()) {
    if (c != '-') token += c;
    if (token.size() == kTokenLength) break;
  }
  return token;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The claims of this program. Never destroyed, so the exit handler can run
// after other static objects are gone.
struct Ledger {
  std::mutex mutex;
  std::unique_ptr<WorkDir> dir;
  Fd dir_fd;
  std::uint64_t last_id = 0;
  std::map<std::uint64_t, fs::path> live;
};

void remove_at_exit() { remove_claimed_partials(); }

Ledger& ledger() {
  static Ledger* l = [] {
    auto* made = new Ledger();
    std::atexit(remove_at_exit);
    return made;
  }();
  return *l;
}

std::string entry_name(std::uint64_t id) { return fmt::format("{:x}", id); }

// How deep a staging folder may hold folders and still be removed whole:
// far more than any the program makes, and few enough descriptors.
constexpr int kRemovalDepth = 32;

// Opens the absolute folder `folder` one component at a time from the root,
// never through a link; none when any component is a link, is not a folder,
// or is "." or "..".
Fd open_folder_unlinked(const fs::path& folder) {
  if (!folder.is_absolute()) return Fd();
  Fd at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const auto& part : folder.relative_path()) {
    if (!at) return at;
    const std::string name = part.string();
    if (name.empty()) continue;  // a trailing separator
    if (name == "." || name == "..") return Fd();
    at = open_folder_at(at.get(), name.c_str());
  }
  return at;
}

// Removes the folder `name` in `parent` with all it holds, never following a
// link (a link inside is removed as a link); gives up below kRemovalDepth.
void remove_tree_at(int parent, const std::string& name, int depth) {
  if (depth > kRemovalDepth) return;
  Fd dir = open_folder_at(parent, name.c_str());
  if (!dir) return;
  std::vector<std::pair<std::string, bool>> entries;  // (name, is a folder)
  {
    DIR* listing = ::fdopendir(::dup(dir.get()));
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string child = entry->d_name;
      if (child == "." || child == "..") continue;
      struct stat st{};
      if (::fstatat(dir.get(), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entries.emplace_back(child, S_ISDIR(st.st_mode));
    }
    ::closedir(listing);
  }
  for (const auto& [child, is_folder] : entries) {
    if (is_folder) {
      remove_tree_at(dir.get(), child, depth + 1);
    } else {
      ::unlinkat(dir.get(), child.c_str(), 0);
    }
  }
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

bool is_lower_hex(std::string_view text) { return std::ranges::all_of(text, is_hex_digit); }

// What becomes of a partial file its writer holds locked (a download that
// runs): the sweep keeps it, while a program's own end removes its partials
// whatever its threads still hold.
enum class Held { Kept, Removed };

// Removes the regular file `name` in `folder`, unless `held` keeps it while
// its writer holds it locked; answers whether it went.
bool remove_partial_file(int folder, const std::string& name, Held held) {
  struct stat st{};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  if (held == Held::Removed) return ::unlinkat(folder, name.c_str(), 0) == 0;
  Fd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
  struct stat locked{};
  if (::fstat(file.get(), &locked) != 0 || locked.st_ino != st.st_ino || locked.st_dev != st.st_dev) return false;
  return ::unlinkat(folder, name.c_str(), 0) == 0;
}

// Removes what a ledger entry names when it is a partial the program makes,
// reached without passing a link: a "<name>.ostramere.<token>.partial" file
// or folder (with all it holds), or a download's partial file, with the
// download's folders when that leaves them empty.
void remove_named_partial(const fs::path& path, Held held) {
  const fs::path clean = path.lexically_normal();
  if (!clean.is_absolute() || clean != path || !clean.has_filename()) return;
  const std::string name = clean.filename().string();
  if (is_partial_name(name)) {
    Fd folder = open_folder_unlinked(clean.parent_path());
    if (!folder) return;
    struct stat st{};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      remove_tree_at(folder.get(), name, 0);
    } else {
      remove_partial_file(folder.get(), name, held);
    }
    return;
  }
  if (!is_download_partial(clean)) return;
  const fs::path drawn = clean.parent_path();
  const fs::path kind = drawn.parent_path();
  Fd root = open_folder_unlinked(kind.parent_path());
  if (!root) return;
  Fd kind_fd = open_folder_at(root.get(), kind.filename().c_str());
  if (!kind_fd) return;
  Fd drawn_fd = open_folder_at(kind_fd.get(), drawn.filename().c_str());
  if (!drawn_fd || !remove_partial_file(drawn_fd.get(), name, held)) return;
  // Only empty folders go; another download's file keeps them.
  ::unlinkat(kind_fd.get(), drawn.filename().c_str(), AT_REMOVEDIR);
  ::unlinkat(root.get(), kind.filename().c_str(), AT_REMOVEDIR);
}

void remove_named_partials(const fs::path& ledger_dir) {
  std::error_code ec;
  std::vector<fs::path> targets;
  for (fs::directory_iterator it(ledger_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_symlink(kind)) continue;
    fs::path target = fs::read_symlink(it->path(), kind);
    if (!kind) targets.push_back(std::move(target));
  }
  for (const auto& target : targets) remove_named_partial(target, Held::Kept);
}

}  // namespace

std::string partial_name(std::string_view name) {
  const std::size_t room = NAME_MAX - (kMark.size() + kTokenLength + kSuffix.size());
  std::size_t cut = std::min(name.size(), room);
  // Back to the first byte of a character, so the name stays valid UTF-8.
  while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  std::string out(name.substr(0, cut));
  out += kMark;
  out += random_token();
  out += kSuffix;
  return out;
}

bool is_download_partial(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::string drawn = path.parent_path().filename().string();
  const std::string kind = path.parent_path().parent_path().filename().string();
  return name.size() > kSuffix.size() && name.ends_with(kSuffix) && drawn.size() == kDownloadFolderLength &&
         is_lower_hex(drawn) && (kind == "vector" || kind == "raster");
}

bool is_partial_name(std::string_view name) {
  const std::size_t tail = kMark.size() + kTokenLength + kSuffix.size();
  if (name.size() <= tail || !name.ends_with(kSuffix)) return false;
  const std::string_view token = name.substr(name.size() - kSuffix.size() - kTokenLength, kTokenLength);
  for (char c : token) {
    if (!is_hex_digit(c)) return false;
  }
  return name.substr(name.size() - tail, kMark.size()) == kMark;
}

Status open_partial_ledger(const fs::path& base) {
  auto& l = ledger();
  std::lock_guard lock(l.mutex);
  if (l.dir) return {};
  OST_TRY(std::unique_ptr<WorkDir> dir, WorkDir::create(base, "run-"));
  Fd fd(::open(dir->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(CoreError::io_errno());
  l.dir = std::move(dir);
  l.dir_fd = std::move(fd);
  return {};
}

PartialClaim::PartialClaim(const fs::path& path) {
  // Named by its folder's canonical path: a removal never passes a link,
  // and one made through a linked folder would otherwise never be removed.
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  const fs::path folder = fs::canonical(absolute.parent_path(), ec);
  path_ = ec ? absolute : folder / absolute.filename();
  auto& l = ledger();
  std::lock_guard lock(l.mutex);
  id_ = ++l.last_id;
  l.live.emplace(id_, path_);
  if (l.dir_fd) (void)::symlinkat(path_.c_str(), l.dir_fd.get(), entry_name(id_).c_str());
}

PartialClaim::PartialClaim(PartialClaim&& other) noexcept
    : path_(std::move(other.path_)), id_(std::exchange(other.id_, 0)) {}

PartialClaim& PartialClaim::operator=(PartialClaim&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void PartialClaim::release() {
  if (id_ == 0) return;
  auto& l = ledger();
  std::lock_guard lock(l.mutex);
  l.live.erase(id_);
  if (l.dir_fd) ::unlinkat(l.dir_fd.get(), entry_name(id_).c_str(), 0);
  id_ = 0;
}

void remove_claimed_partials() {
  auto& l = ledger();
  std::lock_guard lock(l.mutex);
  for (const auto& [id, path] : l.live) {
    remove_named_partial(path, Held::Removed);
    if (l.dir_fd) ::unlinkat(l.dir_fd.get(), entry_name(id).c_str(), 0);
  }
  l.live.clear();
}

std::size_t remove_abandoned_partials(const fs::path& base) {
  return remove_abandoned_work_dirs(base, remove_named_partials);
}

}  // namespace ostramere
