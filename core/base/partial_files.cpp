#include "core/base/partial_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Removes one partial, never through a link: a file, or a folder with all
// it holds.
void remove_partial(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    std::error_code ec;
    fs::remove_all(path, ec);
  } else {
    ::unlink(path.c_str());
  }
}

// The sweep's removal of what a dead ledger names: only a ".partial" file or
// folder, and not a file its writer still holds locked.
void remove_abandoned(const fs::path& path) {
  if (!path.is_absolute() || !path.filename().string().ends_with(kSuffix)) return;
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return;
  }
  if (!S_ISREG(st.st_mode)) return;
  Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return;
  struct stat held{};
  if (::fstat(file.get(), &held) != 0 || held.st_ino != st.st_ino || held.st_dev != st.st_dev) return;
  ::unlink(path.c_str());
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
  for (const auto& target : targets) remove_abandoned(target);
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
  std::error_code ec;
  path_ = fs::absolute(path, ec);
  if (ec) path_ = path;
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
    remove_partial(path);
    if (l.dir_fd) ::unlinkat(l.dir_fd.get(), entry_name(id).c_str(), 0);
  }
  l.live.clear();
}

std::size_t remove_abandoned_partials(const fs::path& base) {
  return remove_abandoned_work_dirs(base, remove_named_partials);
}

}  // namespace ostramere
