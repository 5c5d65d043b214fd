// Stand-ins for the window's services in tests and in the test host: file
// dialogs that answer from a script, an opener that only records.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "app/services/dialogs.h"
#include "app/services/opener.h"
#include "core/json/json_write.h"

namespace ostramere::testing {

// Each dialog takes the next scripted answer: an open dialog a list of paths
// or one path, a save dialog one path, a replace question a boolean; null, an
// answer of another kind or an empty script cancels (or declines).
class ScriptedDialogs : public DialogService {
 public:
  // Whether a script entry can answer some dialog: null, a boolean, a path
  // or a list of paths. The test host refuses anything else when it is sent.
  static bool is_answer(const json::Json& answer);
  void push(json::Json answer);
  std::vector<std::filesystem::path> pick_open(const FileDialog& dialog, OpenMode mode) override;
  std::optional<std::filesystem::path> pick_save(const FileDialog& dialog) override;
  bool confirm_replace(const std::filesystem::path& path) override;

  struct Shown {
    FileDialog dialog;
    std::optional<OpenMode> mode;  // none: a save dialog
  };
  std::vector<Shown> shown() const;
  std::vector<std::filesystem::path> replace_questions() const;

 private:
  json::Json pop();
  mutable std::mutex mutex_;
  std::deque<json::Json> script_;
  std::vector<Shown> shown_;
  std::vector<std::filesystem::path> questions_;
};

class RecordingOpener : public Opener {
 public:
  Status open_url(const std::string& url) override;
  Status reveal(const std::filesystem::path& path) override;
  // [{"kind": "open" | "reveal", "target": text}, ...] in call order.
  json::Json calls() const;

 private:
  mutable std::mutex mutex_;
  json::Json calls_ = json::Json::array();
};

}  // namespace ostramere::testing
