#include "app/services/paths.h"

#include <unistd.h>

#include "core/base/log.h"
#include "core/gdal/vrt_sources.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

fs::path lexically_clean(const fs::path& absolute) {
  fs::path out = absolute.root_path();
  for (const auto& part : absolute.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (out.has_relative_path()) out = out.parent_path();
      continue;
    }
    out /= part;
  }
  if (out.empty()) out = "/";
  return out;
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

Result<fs::path> check(const AppState& state, std::string_view path, Grant need) {
  OST_CHECK(judge_path_text(path));
  if (is_allowed(state, path, need)) {
    fs::path normal = normalize_path(path);
    std::error_code ec;
    auto status = fs::status(normal, ec);
    if (!ec && fs::exists(status)) {
      if (path.ends_with('/') && !fs::is_directory(status)) return fail(std::string(path) + " ends with a separator but is not a folder");
      // A FIFO, a device or a socket would hang or flood whatever reads it.
      if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
        return fail(std::string(path) + " is not a regular file or folder");
      }
    }
    return normal;
  }
  log::get("ostramere_lib::services::paths")->warn("refused {}: not a path the user chose", path);
  return fail(std::string(path) + " was not chosen through a dialog; Ostramere only opens and writes what you picked");
}

}  // namespace

bool is_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

fs::path normalize_path(std::string_view text) {
  fs::path p{std::string(text)};
  if (!p.is_absolute()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (!ec) p = cwd / p;
  }
  p = lexically_clean(p);
  if (!p.is_absolute()) return p;
  // Resolve the longest existing ancestor; keep the missing rest as typed.
  std::vector<fs::path> missing;
  fs::path existing = p;
  while (true) {
    std::error_code ec;
    if (fs::exists(existing, ec)) break;
    if (!existing.has_relative_path()) break;
    missing.push_back(existing.filename());
    existing = existing.parent_path();
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(existing, ec);
  fs::path out = ec ? existing : canonical;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
  return out;
}

void allow_file(AppState& state, const fs::path& path, Grant grant) {
  state.allowed_files.with([&](auto& set) { insert_allowed(set, normalize_path(path.native()), grant); });
}

void allow_dir(AppState& state, const fs::path& path, Grant grant) {
  state.allowed_dirs.with([&](auto& set) { insert_allowed(set, normalize_path(path.native()), grant); });
}

bool is_allowed(const AppState& state, std::string_view path, Grant need) {
  const fs::path p = normalize_path(path);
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

Result<fs::path> ensure_allowed(const AppState& state, std::string_view path) { return check(state, path, Grant::Read); }

Result<fs::path> ensure_writable(const AppState& state, std::string_view path) {
  return check(state, path, Grant::ReadWrite);
}

Status check_gdal_reads(const AppState& state, const fs::path& path, const std::string& shown) {
  OST_CHECK(refuse_special_neighbours(path, shown));
  return check_vrt_sources(path, shown,
                           [&](const fs::path& source) { return ensure_allowed(state, source.string()).has_value(); });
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
