#include "app/services/paths.h"

#include <unistd.h>

#include "core/base/log.h"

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

Result<fs::path> check(const AppState& state, std::string_view path, Grant need) {
  if (is_allowed(state, path, need)) return normalize_path(path);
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
