// The allow-list of paths the user chose, and the checks every command makes
// before it reads or writes a path.
//
// A path is judged as the operating system will open it: made absolute, then
// walked component by component, each link replaced by its target and each
// ".." applied to the real folder reached so far. Below the first name that
// does not exist nothing can be a link, so the rest is folded as text and
// kept as typed. The check answers that judged path as a `CheckedPath`, and
// the operation opens exactly that path, never the text it was given: a link
// inside an allowed folder can never lead outside it.
//
// Reading and writing are separate grants: a file picked in an open dialog,
// named on the command line or by a project may be read; writing needs a path
// from a save dialog, a folder picked as an output folder, or a folder the
// program owns.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/state.h"
#include "core/base/error.h"

namespace ostramere {

enum class Grant { Read, ReadWrite };

// A path the allow-list judged; only `ensure_allowed` and `ensure_writable`
// make one. `path()` is what GDAL, SQLite or a writer is handed; `shown()`
// is the text as the page sent it, for messages and answers.
class CheckedPath {
 public:
  const std::filesystem::path& path() const { return path_; }
  const std::string& shown() const { return shown_; }

 private:
  friend Result<CheckedPath> check_path(const AppState& state, std::string_view text, Grant need);
  friend Result<CheckedPath> ensure_allowed_beside(const AppState& state, const CheckedPath& file,
                                                   const std::filesystem::path& folder);
  CheckedPath(std::filesystem::path path, std::string shown) : path_(std::move(path)), shown_(std::move(shown)) {}

  std::filesystem::path path_;
  std::string shown_;
};

// The judged form of a path text (see above); never fails: a path that no
// walk can finish (through a file, too many links) comes back as far as it
// could be cleaned, and the checks refuse it.
std::filesystem::path normalize_path(std::string_view text);

// Adds the normalised path; an entry already there keeps the wider grant.
void allow_file(AppState& state, const std::filesystem::path& path, Grant grant = Grant::ReadWrite);
void allow_dir(AppState& state, const std::filesystem::path& path, Grant grant = Grant::ReadWrite);

bool is_allowed(const AppState& state, std::string_view path, Grant need = Grant::Read);

// The judged path to work on, or "{} was not chosen through a dialog;
// Ostramere only opens and writes what you picked" (the text as given).
Result<CheckedPath> ensure_allowed(const AppState& state, std::string_view path);
// A folder that belongs to a checked file, as a merged GeoPackage's media
// folder belongs to it, judged for reading like any path: granted with the
// file when it lies inside the file's own folder and its judged path is
// `folder` itself (no link on the way), else only within the grants.
Result<CheckedPath> ensure_allowed_beside(const AppState& state, const CheckedPath& file,
                                          const std::filesystem::path& folder);
// The same for a path that is about to be written. A link as the target is
// written through only when its target judges writable; the writer is then
// handed that target.
Result<CheckedPath> ensure_writable(const AppState& state, std::string_view path);

// For a checked path about to be handed to GDAL, which reads more than the
// path: refuses a pipe or device among the files it would read, an archive GDAL
// would read through its own ZIP reader that the ZIP door refuses
// (`pass_zip_door`, in its words), a virtual dataset (also one inside a ".zip")
// that reads anything the user may not read, and a dataset with a neighbour its
// driver reads by itself (an overview, a mask, a .aux.xml, a Shapefile's .dbf)
// that is neither a plain file beside it nor granted, links resolved:
// "{neighbour} beside {path} was not chosen through a dialog; ...". GDAL must
// be available ("GDAL is not available: {}").
Status check_gdal_reads(const AppState& state, const CheckedPath& path);

// A relative path inside a root: its canonical form when it exists and stays
// at or beneath the canonical root (links leading out are refused); none for
// absolute paths, ".", ".." or a missing target.
std::optional<std::filesystem::path> resolve_within(const std::filesystem::path& root, std::string_view relative);

// Component-wise: `path` equals `folder` or lies beneath it.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace ostramere
