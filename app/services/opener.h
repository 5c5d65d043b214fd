// The desktop's opener: links to the default application, files and folders
// shown in the file manager. The page reaches it through the command
// channel ("__shell/open", "__shell/reveal"); the checks here decide what is
// ever handed to the platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/services/state.h"
#include "core/base/error.h"
#include "core/json/json_write.h"

namespace ostramere {

class Opener {
 public:
  virtual ~Opener() = default;
  // An http, https, mailto or tel URL (already checked).
  virtual Status open_url(const std::string& url) = 0;
  // Shows a folder, or selects a file in its folder (an existing absolute path).
  virtual Status reveal(const std::filesystem::path& path) = 0;
};

inline constexpr std::string_view kShellPrefix = "__shell/";

// Runs "__shell/open" {"url"} or "__shell/reveal" {"path"}; the name without
// the prefix. False when the name is not a shell request.
bool is_shell_request(std::string_view name);
Result<json::Json> run_shell_request(AppHandle& app, std::string_view name, std::string_view args_json);

}  // namespace ostramere
