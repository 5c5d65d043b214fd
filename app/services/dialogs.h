// The file dialogs: what the program hands to the platform's dialogs, what it
// does with their answers (File Geodatabase folding, the default extension)
// and the allow-list grants the answers earn.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/state.h"
#include "core/base/error.h"
#include "core/json/json_read.h"
#include "core/json/json_write.h"

namespace ostramere {

struct PickFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, as the page sends them
  bool operator==(const PickFilter&) const = default;
};

struct PickOptions {
  std::optional<std::string> title;
  std::optional<bool> directory;
  std::optional<bool> multiple;
  std::optional<std::string> default_path;
  std::optional<std::vector<PickFilter>> filters;
};

// What a dialog is shown with.
struct FileDialog {
  std::optional<std::string> title;
  std::optional<std::filesystem::path> start_folder;
  std::optional<std::string> file_name;  // proposed name
  std::vector<PickFilter> filters;
  bool operator==(const FileDialog&) const = default;
};

enum class OpenMode { File, Files, Folder };

// The platform's dialogs. Every call blocks its (blocking-pool) thread until
// the user has answered; never call them from the window's main thread.
class DialogService {
 public:
  virtual ~DialogService() = default;
  // The chosen files or folder; empty after a cancel.
  virtual std::vector<std::filesystem::path> pick_open(const FileDialog& dialog, OpenMode mode) = 0;
  // The chosen path (the dialog itself asks before replacing what the user
  // typed); none after a cancel.
  virtual std::optional<std::filesystem::path> pick_save(const FileDialog& dialog) = 0;
  // Asks whether an existing file may be replaced.
  virtual bool confirm_replace(const std::filesystem::path& path) = 0;
};

FileDialog build_file_dialog(const PickOptions& options);

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// An existing folder whose extension is "gdb" in any letter case.
bool is_gdb_folder(const std::filesystem::path& path);
// The next entry of a listing that is a geodatabase folder; entries that
// cannot be read are skipped. None when the listing is used up.
std::optional<std::filesystem::path> next_gdb_child(std::filesystem::directory_iterator& it);
// A picked file inside a geodatabase folder, or a picked ".gdb" folder whose
// table file lies one or two single ".gdb" folders deeper, becomes that
// geodatabase folder.
std::string fold_to_gdb_folder(const std::string& picked, bool directory);

// The command bodies: show the dialog, fold, allow, reply.
Result<std::vector<std::string>> pick_open(AppHandle& app, const PickOptions& options);
Result<std::optional<std::string>> pick_save(AppHandle& app, const PickOptions& options);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::PickFilter> {
  static constexpr std::string_view name = "PickFilter";
  static constexpr auto fields = std::to_array<json::FieldSpec<PickFilter>>({
      json::req<&PickFilter::name>("name"),
      json::req<&PickFilter::extensions>("extensions"),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::PickOptions> {
  static constexpr std::string_view name = "PickOptions";
  static constexpr auto fields = std::to_array<json::FieldSpec<PickOptions>>({
      json::opt<&PickOptions::title>("title"),
      json::opt<&PickOptions::directory>("directory"),
      json::opt<&PickOptions::multiple>("multiple"),
      json::opt<&PickOptions::default_path>("defaultPath"),
      json::opt<&PickOptions::filters>("filters"),
  });
};
