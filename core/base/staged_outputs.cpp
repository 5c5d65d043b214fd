#include "core/base/staged_outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "core/base/atomic_file.h"
#include "core/base/fd.h"
#include "core/base/temp_files.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

constexpr int kNameAttempts = 16;
constexpr const char* kSqliteCompanions[] = {"-journal", "-wal", "-shm"};

bool is_regular(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_present(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether the file begins as every SQLite database does.
bool is_sqlite_database(const fs::path& path) {
  static constexpr char kHeader[] = "SQLite format 3";  // with its NUL, 16 bytes
  Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  char head[sizeof kHeader] = {};
  return file && pread_all(file.get(), head, sizeof head, 0) && std::memcmp(head, kHeader, sizeof head) == 0;
}

std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

void replace_all_in(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// One step of a commit and how to take it back.
struct Undo {
  fs::path now;     // where the thing is after the step
  fs::path before;  // where it was
  fs::path backup;  // a hard link to the file the step replaced, if any
};

void take_back(std::vector<Undo>& done) {
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    ::rename(it->now.c_str(), it->before.c_str());
    if (!it->backup.empty()) ::rename(it->backup.c_str(), it->now.c_str());
  }
  done.clear();
}

// The folder itself when it exists, else the nearest folder above it that
// does ("" for a relative path none of whose folders exists).
fs::path nearest_existing(fs::path folder) {
  std::error_code ec;
  while (!folder.empty() && !fs::is_directory(folder, ec)) {
    fs::path up = folder.parent_path();
    if (up == folder) break;
    folder = std::move(up);
  }
  return folder;
}

// Makes the missing folders of `folder`, outermost first, adding each one
// made to `made` so that a failed commit can take them back.
std::error_code make_folders(const fs::path& folder, std::vector<fs::path>& made) {
  const fs::path have = nearest_existing(folder);
  std::vector<fs::path> missing;
  for (fs::path f = folder; !f.empty() && f != have; f = f.parent_path()) missing.push_back(f);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    made.push_back(*it);
  }
  return {};
}

}  // namespace

StagedOutputs::~StagedOutputs() { drop_stagings(); }

Result<fs::path> StagedOutputs::make_staging(const fs::path& where, const std::string& named_for,
                                             const fs::path& lands_in) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const fs::path path = where / partial_name(named_for);
    PartialClaim claim(path);
    if (::mkdir(path.c_str(), 0700) == 0) {
      stagings_.push_back({path, lands_in, std::move(claim)});
      return path;
    }
    if (errno == ENOENT) return fail("Output folder does not exist");
    if (errno != EEXIST) return fail(CoreError::io(fmt::format("{}: {}", lands_in.string(), errno_text())));
  }
  return fail(CoreError::io(fmt::format("{}: no free name for a partial output", lands_in.string())));
}

Result<fs::path> StagedOutputs::stage_folder(const fs::path& folder) {
  const fs::path plain = folder.has_filename() ? folder : folder.parent_path();
  const std::string name = plain.filename().empty() ? std::string("output") : plain.filename().string();
  // The missing folders are made only at the commit, so a job that never
  // commits leaves none of them.
  return make_staging(nearest_existing(plain), name, plain);
}

Result<fs::path> StagedOutputs::stage_beside(const fs::path& target) {
  if (!target.has_filename()) return fail(CoreError::io(fmt::format("{} is not a file name", target.string())));
  return make_staging(target.parent_path(), target.filename().string(), target.parent_path());
}

Result<fs::path> StagedOutputs::stage_file(const fs::path& target) {
  return stage_file_in(target.parent_path(), target);
}

Result<fs::path> StagedOutputs::stage_file_in_new_folders(const fs::path& target) {
  return stage_file_in(nearest_existing(target.parent_path()), target);
}

Result<fs::path> StagedOutputs::stage_file_in(const fs::path& where, const fs::path& target) {
  if (!target.has_filename()) return fail(CoreError::io(fmt::format("{} is not a file name", target.string())));
  OST_TRY(fs::path staging, make_staging(where, target.filename().string(), target.parent_path()));
  fs::path staged = staging / target.filename();
  place(staged, target);
  return staged;
}

void StagedOutputs::place(fs::path staged, fs::path target) {
  placements_.push_back({std::move(staged), std::move(target)});
}

void StagedOutputs::retire(fs::path old) { retired_.push_back(std::move(old)); }

Status StagedOutputs::commit() {
  std::vector<fs::path> aside_of = retired_;
  for (const auto& p : placements_) {
    // A journal left at a new database's name (its writer killed, its file
    // deleted) would be rolled back into it at the first opening. Only a
    // database is at risk, and only a regular file is such a journal: a
    // folder, a link or anything beside another kind of output is the
    // user's and stays.
    if (!is_sqlite_database(p.staged)) continue;
    for (const char* suffix : kSqliteCompanions) {
      fs::path companion = p.target;
      companion += suffix;
      if (is_regular(companion)) aside_of.push_back(std::move(companion));
    }
  }
  // Retired files and backups wait in a staging folder beside them until the
  // commit is whole.
  std::size_t counter = 0;
  auto aside_path = [&](const fs::path& item) -> fs::path {
    const Staging* host = stagings_.empty() ? nullptr : &stagings_.front();
    for (const auto& s : stagings_) {
      if (s.path.parent_path() == item.parent_path()) host = &s;
    }
    if (host == nullptr) return {};
    const fs::path folder = host->path / ".aside";
    ::mkdir(folder.c_str(), 0700);
    return folder / std::to_string(counter++);
  };

  std::vector<Undo> done;
  std::vector<fs::path> made;  // folders this commit made, outermost first
  auto failed = [&](const fs::path& target, const std::string& why) -> Status {
    CoreError error = CoreError::io(fmt::format("{}: {}", target.string(), why));
    take_back(done);
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
    placements_.clear();
    retired_.clear();
    return fail(std::move(error));
  };
  for (const auto& old : aside_of) {
    if (!is_present(old)) continue;
    const fs::path aside = aside_path(old);
    if (aside.empty()) return failed(old, "no staging folder to move it aside into");
    if (::rename(old.c_str(), aside.c_str()) != 0) return failed(old, errno_text());
    done.push_back({aside, old, {}});
  }
  for (const auto& p : placements_) {
    if (std::error_code ec = make_folders(p.target.parent_path(), made)) return failed(p.target, ec.message());
    fs::path backup;
    if (is_regular(p.target)) {
      backup = aside_path(p.target);
      // Without hard links the old file cannot be kept for an undo; the
      // rename still replaces it whole.
      if (backup.empty() || ::link(p.target.c_str(), backup.c_str()) != 0) backup.clear();
    }
    if (is_regular(p.staged)) {
      if (std::error_code moved = rename_into_place(p.staged, p.target)) return failed(p.target, moved.message());
    } else if (::rename(p.staged.c_str(), p.target.c_str()) != 0) {
      return failed(p.target, errno_text());
    }
    done.push_back({p.target, p.staged, backup});
  }
  placements_.clear();
  retired_.clear();
  drop_stagings();
  return {};
}

CoreError StagedOutputs::as_targets(const CoreError& error) const {
  std::string text = error.detail();
  for (const auto& s : stagings_) {
    const std::string lands = s.lands_in.string();
    replace_all_in(text, s.path.string() + "/", lands.empty() ? std::string() : lands + "/");
    replace_all_in(text, s.path.string(), lands.empty() ? std::string(".") : lands);
  }
  switch (error.kind()) {
    case CoreError::Kind::Message: return CoreError::message(std::move(text));
    case CoreError::Kind::Limit: return CoreError::limit(std::move(text));
    case CoreError::Kind::NotFound: return CoreError::not_found(std::move(text));
    case CoreError::Kind::Io: return CoreError::io(std::move(text));
    case CoreError::Kind::Database: return CoreError::database(std::move(text));
    case CoreError::Kind::Archive: return CoreError::archive(std::move(text));
    case CoreError::Kind::Json: return CoreError::json(std::move(text));
  }
  return error;
}

void StagedOutputs::drop_stagings() {
  const bool keep = keep_temp_requested();
  for (auto& s : stagings_) {
    if (!keep) {
      std::error_code ec;
      fs::remove_all(s.path, ec);
    }
    s.claim.release();
  }
  stagings_.clear();
}

}  // namespace ostramere
