// The allow-list of paths the user chose, and the checks every command makes
// before it reads or writes a path.
//
// Paths are compared in their normalised form: absolute, "." and ".." removed
// lexically, the longest existing ancestor resolved to its canonical form
// (links followed), the missing rest appended as typed. The check answers
// that normalised path and the operation uses it, so a link inside an allowed
// folder can never lead outside it.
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

std::filesystem::path normalize_path(std::string_view text);

// Adds the normalised path; an entry already there keeps the wider grant.
void allow_file(AppState& state, const std::filesystem::path& path, Grant grant = Grant::ReadWrite);
void allow_dir(AppState& state, const std::filesystem::path& path, Grant grant = Grant::ReadWrite);

bool is_allowed(const AppState& state, std::string_view path, Grant need = Grant::Read);

// The normalised path to work on, or "{} was not chosen through a dialog;
// Ostramere only opens and writes what you picked" (the text as given).
Result<std::filesystem::path> ensure_allowed(const AppState& state, std::string_view path);
// The same for a path that is about to be written.
Result<std::filesystem::path> ensure_writable(const AppState& state, std::string_view path);

// For a checked path about to be handed to GDAL, which reads more than the
// path: refuses a pipe or device among the files it would read, and a
// virtual dataset (also one inside a ".zip") that reads anything the user
// may not read. `shown` is the path as the page sent it.
Status check_gdal_reads(const AppState& state, const std::filesystem::path& path, const std::string& shown);

// A relative path inside a root: its canonical form when it exists and stays
// at or beneath the canonical root (links leading out are refused); none for
// absolute paths, ".", ".." or a missing target.
std::optional<std::filesystem::path> resolve_within(const std::filesystem::path& root, std::string_view relative);

// Component-wise: `path` equals `folder` or lies beneath it.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace ostramere
