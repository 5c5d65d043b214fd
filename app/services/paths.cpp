#include "app/services/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <vector>

#include <fmt/format.h>

#include "app/services/gdal_env.h"
#include "core/base/log.h"
#include "core/base/text.h"
#include "core/gdal/dataset_files.h"
#include "core/gdal/vrt_sources.h"
#include "core/zip/zip_reader.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// The kernel's own bound on the links one lookup follows.
constexpr int kLinkHops = 40;

enum class WalkFault { None, ThroughFile, TooManyLinks, UnreadableLink };

struct Walk {
  fs::path path;
  WalkFault fault = WalkFault::None;
};

bool only_empty_left(const std::deque<fs::path>& todo) {
  for (const auto& part : todo) {
    if (!part.empty()) return false;
  }
  return true;
}

// Walks an absolute path as the kernel resolves it. `real` counts the
// leading components that exist as real folders or files (no link among
// them); the components after them were missing and are only text, where
// ".." removes the last one, until ".." climbs back into the real part.
Walk walk_path(const fs::path& absolute) {
  const fs::path root = absolute.root_path();
  const fs::path relative = absolute.relative_path();
  std::deque<fs::path> todo(relative.begin(), relative.end());
  std::vector<fs::path> parts;
  std::size_t real = 0;
  int hops = 0;
  WalkFault fault = WalkFault::None;
  auto joined = [&] {
    fs::path out = root;
    for (const auto& part : parts) out /= part;
    return out;
  };
  while (!todo.empty()) {
    fs::path part = std::move(todo.front());
    todo.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      real = std::min(real, parts.size());
      continue;
    }
    if (fault != WalkFault::None || parts.size() > real) {
      parts.push_back(std::move(part));
      continue;
    }
    const fs::path candidate = joined() / part;
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) {
      parts.push_back(std::move(part));  // missing: the rest is text
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      const fs::path target = fs::read_symlink(candidate, ec);
      if (ec || ++hops > kLinkHops) {
        fault = ec ? WalkFault::UnreadableLink : WalkFault::TooManyLinks;
        parts.push_back(std::move(part));
        continue;
      }
      if (target.is_absolute()) {
        parts.clear();
        real = 0;
      }
      const fs::path within = target.relative_path();
      todo.insert(todo.begin(), within.begin(), within.end());
      continue;
    }
    parts.push_back(std::move(part));
    ++real;
    // The kernel refuses "file/..", "file/." and "file/name" alike.
    if (!S_ISDIR(st.st_mode) && !only_empty_left(todo)) fault = WalkFault::ThroughFile;
  }
  return {joined(), fault};
}

Walk walk_text(std::string_view text) {
  fs::path p{std::string(text)};
  if (!p.is_absolute()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return {p.lexically_normal(), WalkFault::None};
    p = cwd / p;
  }
  return walk_path(p);
}

void insert_allowed(std::set<AllowedPath>& set, fs::path path, Grant grant) {
  const bool writable = grant == Grant::ReadWrite;
  auto it = set.find(AllowedPath{path, writable});
  if (it == set.end()) {
    set.insert(AllowedPath{std::move(path), writable});
  } else if (writable && !it->writable) {
    set.erase(it);
    set.insert(AllowedPath{std::move(path), true});
  }
}

bool grant_covers(bool writable, Grant need) { return writable || need == Grant::Read; }

bool is_granted(const AppState& state, const fs::path& p, Grant need) {
  bool found = state.allowed_files.with([&](const auto& set) {
    auto it = set.find(AllowedPath{p, false});
    return it != set.end() && grant_covers(it->writable, need);
  });
  if (found) return true;
  return state.allowed_dirs.with([&](const auto& set) {
    for (const auto& dir : set) {
      if (grant_covers(dir.writable, need) && is_within(p, dir.path)) return true;
    }
    return false;
  });
}

// The path as it may be shown: a NUL byte written as "\0".
std::string shown_path(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '\0') out += "\\0";
    else out.push_back(c);
  }
  return out;
}

// What no path from the page may be, whatever the grants: the operating
// system would cut it at a NUL, read it against whatever folder the program
// runs in, or take "x.tif/" for the file x.tif.
Status judge_path_text(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(shown_path(path) + " holds a NUL character, which no path can hold");
  if (path.empty() || !fs::path(std::string(path)).is_absolute()) return fail(std::string(path) + " is not an absolute path");
  return {};
}

Status judge_walk(std::string_view path, WalkFault fault) {
  switch (fault) {
    case WalkFault::None: return {};
    case WalkFault::ThroughFile: return fail(std::string(path) + " goes on past a file as if it were a folder");
    case WalkFault::TooManyLinks: return fail(std::string(path) + " leads through too many links");
    case WalkFault::UnreadableLink: return fail(std::string(path) + " leads through a link that cannot be read");
  }
  return {};
}

}  // namespace

Result<CheckedPath> check_path(const AppState& state, std::string_view path, Grant need) {
  OST_CHECK(judge_path_text(path));
  const Walk walk = walk_text(path);
  if (!is_granted(state, walk.path, need)) {
    log::get("ostramere_lib::services::paths")->warn("refused {}: not a path the user chose", path);
    return fail(std::string(path) + " was not chosen through a dialog; Ostramere only opens and writes what you picked");
  }
  // Only now, so that nothing is told about what lies outside the grants.
  OST_CHECK(judge_walk(path, walk.fault));
  std::error_code ec;
  auto status = fs::status(walk.path, ec);
  if (!ec && fs::exists(status)) {
    if (path.ends_with('/') && !fs::is_directory(status)) return fail(std::string(path) + " ends with a separator but is not a folder");
    // A FIFO, a device or a socket would hang or flood whatever reads it.
    if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
      return fail(std::string(path) + " is not a regular file or folder");
    }
  }
  return CheckedPath(walk.path, std::string(path));
}

bool is_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

fs::path normalize_path(std::string_view text) { return walk_text(text).path; }

void allow_file(AppState& state, const fs::path& path, Grant grant) {
  state.allowed_files.with([&](auto& set) { insert_allowed(set, normalize_path(path.native()), grant); });
}

void allow_dir(AppState& state, const fs::path& path, Grant grant) {
  state.allowed_dirs.with([&](auto& set) { insert_allowed(set, normalize_path(path.native()), grant); });
}

bool is_allowed(const AppState& state, std::string_view path, Grant need) {
  const Walk walk = walk_text(path);
  return walk.fault == WalkFault::None && is_granted(state, walk.path, need);
}

Result<CheckedPath> ensure_allowed(const AppState& state, std::string_view path) {
  return check_path(state, path, Grant::Read);
}

Result<CheckedPath> ensure_writable(const AppState& state, std::string_view path) {
  return check_path(state, path, Grant::ReadWrite);
}

namespace {

// A file GDAL reads with the dataset at `dataset`, judged like the dataset:
// a member of the archive it is, a plain file beside it (the user picked the
// dataset there, and GDAL finds these by the dataset's name), or a file the
// grants cover as the kernel will open it. A link beside it must therefore
// lead into the grants.
Status judge_dataset_file(const AppState& state, const CheckedPath& dataset, const std::string& listed) {
  const fs::path& main = dataset.path();
  if (listed.starts_with("/vsi")) {
    if (is_within(fs::path(listed), fs::path("/vsizip/" + main.string()))) return {};
  } else {
    const fs::path file = fs::path(listed).is_absolute() ? fs::path(listed) : main.parent_path() / listed;
    const fs::path judged = normalize_path(file.native());
    if (judged == main) return {};
    const bool plain = judged == file.lexically_normal();  // no link on the way
    if (plain && judged.parent_path() == main.parent_path()) return {};
    if (ensure_allowed(state, file.native())) return {};
  }
  return fail(fmt::format(
      "{} beside {} was not chosen through a dialog; a file GDAL reads with another must be one you picked or a "
      "plain file beside it",
      utf8_lossy(listed), dataset.shown()));
}

}  // namespace

Result<CheckedPath> ensure_allowed_beside(const AppState& state, const CheckedPath& file, const fs::path& folder) {
  OST_CHECK(judge_path_text(folder.native()));
  const Walk walk = walk_text(folder.native());
  const bool beside = walk.fault == WalkFault::None && walk.path == folder.lexically_normal() &&
                      walk.path != file.path().parent_path() && is_within(walk.path, file.path().parent_path());
  if (!beside) return check_path(state, folder.native(), Grant::Read);
  return CheckedPath(walk.path, folder.string());
}

Status check_gdal_reads(const AppState& state, const CheckedPath& path) {
  OST_CHECK(refuse_special_neighbours(path.path(), path.shown()));
  // GDAL's own ZIP reader takes what the ZIP door refuses (entries whose
  // data overlap): an archive is judged at that door before GDAL, listing
  // its members below, sees anything of it.
  if (read_as_zip(path.path())) OST_CHECK(pass_zip_door(path.path()));
  OST_CHECK(check_vrt_sources(path.path(), path.shown(), [&](const fs::path& source) {
    return ensure_allowed(state, source.string()).has_value();
  }));
  // Only GDAL knows which neighbours its driver reads, and it lists them once
  // the dataset is open: before anything of theirs reaches an answer.
  OST_CHECK(require_gdal(app_gdal_setup()));
  for (const std::string& listed : gdal_dataset_files(path.path())) OST_CHECK(judge_dataset_file(state, path, listed));
  return {};
}

std::optional<fs::path> resolve_within(const fs::path& root, std::string_view relative) {
  fs::path rel{std::string(relative)};
  if (relative.find('\0') != std::string_view::npos) return std::nullopt;
  for (const auto& part : rel) {
    if (part.empty()) continue;
    if (part == "/" || part == "." || part == "..") return std::nullopt;
  }
  if (rel.is_absolute() || rel.has_root_path()) return std::nullopt;
  std::error_code ec;
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path joined = fs::canonical(root / rel, ec);
  if (ec) return std::nullopt;
  if (!is_within(joined, canonical_root)) return std::nullopt;
  return joined;
}

}  // namespace ostramere
