/*
 * Backs the open and save commands with the platform dialogs. build_file_dialog turns the page's
 * options into a dialog with a start folder, a proposed name and filters. pick_open folds each
 * answer into its File Geodatabase folder, drops empty and repeated answers, and grants access to
 * folders and read access to files. pick_save adds the first filter's extension to a name without
 * one, asks again before replacing when that changes the name, and allows the result. Both fail
 * only when there is no dialog service.
 */
#include "app/services/dialogs.h"

#include <algorithm>

#include "app/services/paths.h"
#include "core/base/text.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// A folder holding this table file ends the downward search in fold_to_gdb_folder.
constexpr std::string_view kGdbTable = "a00000001.gdbtable";

// The text after the last "." of a name, none for names without one or
// whose only dot leads ("" for "name.").
std::optional<std::string> extension_of(const std::string& name) {
  auto dot = name.rfind('.');
  // "a.tar.gz" gives "gz"; ".hidden" and "name" give none.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool exists_as_file(const fs::path& p) {
  std::error_code ec;
  // Anything that exists and is not a folder counts as a file, so special files fold as regular
  // ones do.
  return fs::is_regular_file(p, ec) || (fs::exists(p, ec) && !fs::is_directory(p, ec));
}

bool exists_as_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

bool is_gdb_folder(const fs::path& path) {
  // "X.GDB" matches when it is a folder; a plain file named "x.gdb" does not.
  auto ext = extension_of(path.filename().native());
  return ext && ascii_iequals(*ext, "gdb") && exists_as_dir(path);
}

std::optional<fs::path> next_gdb_child(fs::directory_iterator& it) {
  std::error_code ec;
  // A failed step of the listing ends the search with none.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    fs::path p = it->path();
    if (is_gdb_folder(p)) {
      // The iterator is moved past the match before returning, so the next call goes on after it;
      // if that step fails, the iterator is set to the end.
      it.increment(ec);
      if (ec) it = fs::directory_iterator();
      return p;
    }
  }
  return std::nullopt;
}

std::string fold_to_gdb_folder(const std::string& picked, bool directory) {
  fs::path p(picked);
  // A picked folder is folded only when its own name ends in ".gdb"; any other folder comes back
  // unchanged.
  if (directory) {
    auto ext = extension_of(p.filename().native());
    if (!ext || !ascii_iequals(*ext, "gdb")) return picked;
  }
  if (exists_as_file(p)) {
    // A picked file climbs its parents and the nearest geodatabase folder wins:
    // "/d/x.gdb/t.gdbtable" gives "/d/x.gdb".
    for (fs::path up = p.parent_path(); !up.empty(); up = up.parent_path()) {
      if (is_gdb_folder(up)) return path_text(up);
      // At the root a path is its own parent, which ends the climb.
      if (up == up.parent_path()) break;
    }
    return picked;
  }
  if (!exists_as_dir(p)) return picked;

  fs::path current = p;
  int descents = 0;
  for (;;) {
    std::error_code ec;
    // When no descent was made, the picked text itself is returned with its own spelling.
    if (fs::is_regular_file(current / kGdbTable, ec)) return current == p ? picked : path_text(current);
    fs::directory_iterator it(current, ec);
    if (ec) return picked;
    std::vector<fs::path> children;
    while (auto child = next_gdb_child(it)) children.push_back(std::move(*child));
    if (!children.empty()) ++descents;
    // Descends only through a single ".gdb" child, at most twice: if "/d/a.gdb" holds only "b.gdb"
    // and that holds the table, the result is "/d/a.gdb/b.gdb"; a third descent gives up and
    // returns the picked path.
    if (children.size() != 1 || descents >= 3) return picked;
    current = children.front();
  }
}

FileDialog build_file_dialog(const PickOptions& options) {
  FileDialog d;
  d.title = options.title;
  if (options.default_path) {
    fs::path p(*options.default_path);
    // An existing folder is where the dialog opens; otherwise the parent, when it exists, is the
    // start folder and the last part is the proposed name.
    if (exists_as_dir(p)) {
      d.start_folder = p;
    } else {
      if (p.has_parent_path() && exists_as_dir(p.parent_path())) d.start_folder = p.parent_path();
      if (p.has_filename()) d.file_name = path_text(p.filename());
    }
  }
  if (options.filters) d.filters = *options.filters;
  return d;
}

Result<std::vector<std::string>> pick_open(AppHandle& app, const PickOptions& options) {
  if (!app.dialogs) return fail("file dialogs are not available");
  bool directory = options.directory.value_or(false);
  bool multiple = options.multiple.value_or(false);
  OpenMode mode = directory ? OpenMode::Folder : multiple ? OpenMode::Files : OpenMode::File;
  auto answers = app.dialogs->pick_open(build_file_dialog(options), mode);
  // Outside Files mode, a dialog that returns more than one path is cut to the first.
  if (mode != OpenMode::Files && answers.size() > 1) answers.resize(1);

  std::vector<std::string> result;
  for (const auto& answer : answers) {
    if (answer.empty()) continue;
    std::string folded = fold_to_gdb_folder(path_text(answer), directory);
    // Several picked files of one geodatabase fold to the same folder, and only the first copy is
    // kept.
    if (std::find(result.begin(), result.end(), folded) == result.end()) result.push_back(std::move(folded));
  }
  for (const auto& text : result) {
    // Folders, folded geodatabases among them, get a folder grant; files get read access only.
    if (exists_as_dir(text)) {
      allow_dir(app.state, text);
    } else {
      allow_file(app.state, text, Grant::Read);  // an opened file is read, never written
    }
  }
  return result;
}

Result<std::optional<std::string>> pick_save(AppHandle& app, const PickOptions& options) {
  if (!app.dialogs) return fail("file dialogs are not available");
  std::optional<std::string> default_ext;
  if (options.filters && !options.filters->empty() && !options.filters->front().extensions.empty()) {
    std::string ext = options.filters->front().extensions.front();
    // Leading dots are stripped, so ".gpkg" and "gpkg" both give "gpkg", while "..." leaves no
    // default extension.
    ext.erase(0, ext.find_first_not_of('.') == std::string::npos ? ext.size() : ext.find_first_not_of('.'));
    if (!ext.empty()) default_ext = ext;
  }
  auto answer = app.dialogs->pick_save(build_file_dialog(options));
  // A cancel or an empty answer gives none, not an error.
  if (!answer || answer->empty()) return std::nullopt;

  std::string text = path_text(*answer);
  // Only a name with no extension gets one: "out" becomes "out.gpkg", while "out.csv" stays as it
  // is.
  if (default_ext && !extension_of(fs::path(text).filename().native())) {
    text += "." + *default_ext;
    // The dialog asked about the name as typed, not this one.
    std::error_code ec;
    if (fs::exists(fs::path(text), ec) && !app.dialogs->confirm_replace(text)) return std::nullopt;
  }
  allow_file(app.state, text);
  return text;
}

}  // namespace ostramere
