/*
 * Test doubles for the dialog and opener services. ScriptedDialogs answers each dialog with the
 * front of a queue that push fills. It records every dialog shown and every replace question, and
 * turns an absent or mistyped answer into a cancel. RecordingOpener only logs its calls as JSON
 * and reports success. Every public member except the static is_answer locks the object's mutex,
 * so tests may push and inspect from other threads.
 */
#include "tests/support/scripted_services.h"

namespace ostramere::testing {

namespace fs = std::filesystem;

bool ScriptedDialogs::is_answer(const json::Json& answer) {
  // An array counts only if every item is a string, so an empty array passes.
  if (answer.is_null() || answer.is_boolean() || answer.is_string()) return true;
  if (!answer.is_array()) return false;
  for (const auto& item : answer) {
    if (!item.is_string()) return false;
  }
  return true;
}

void ScriptedDialogs::push(json::Json answer) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(answer));
}

json::Json ScriptedDialogs::pop() {
  // Callers already hold mutex_. An empty script answers null, which every dialog reads as a
  // cancel.
  if (script_.empty()) return nullptr;
  json::Json next = std::move(script_.front());
  script_.pop_front();
  return next;
}

std::vector<fs::path> ScriptedDialogs::pick_open(const FileDialog& dialog, OpenMode mode) {
  std::lock_guard lock(mutex_);
  // The dialog is recorded before its answer is taken, so a cancelled dialog still appears in
  // shown().
  shown_.push_back({dialog, mode});
  json::Json answer = pop();
  std::vector<fs::path> out;
  // A single string gives one path, and an array keeps only its string items. Any other answer
  // leaves the list empty.
  if (answer.is_string()) out.emplace_back(answer.get<std::string>());
  if (!answer.is_array()) return out;
  for (const auto& item : answer) {
    if (item.is_string()) out.emplace_back(item.get<std::string>());
  }
  return out;
}

std::optional<fs::path> ScriptedDialogs::pick_save(const FileDialog& dialog) {
  std::lock_guard lock(mutex_);
  shown_.push_back({dialog, std::nullopt});
  json::Json answer = pop();
  // A list of paths also cancels a save dialog.
  if (!answer.is_string()) return std::nullopt;
  return fs::path(answer.get<std::string>());
}

bool ScriptedDialogs::confirm_replace(const fs::path& path) {
  std::lock_guard lock(mutex_);
  questions_.push_back(path);
  json::Json answer = pop();
  // Only a literal true confirms; null, false or a string declines.
  return answer.is_boolean() && answer.get<bool>();
}

std::vector<ScriptedDialogs::Shown> ScriptedDialogs::shown() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock.
  return shown_;
}

std::vector<fs::path> ScriptedDialogs::replace_questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

Status RecordingOpener::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  calls_.push_back(json::Json{{"kind", "open"}, {"target", url}});
  // Always reports success, and nothing is opened or shown.
  return {};
}

Status RecordingOpener::reveal(const fs::path& path) {
  std::lock_guard lock(mutex_);
  calls_.push_back(json::Json{{"kind", "reveal"}, {"target", path.string()}});
  return {};
}

json::Json RecordingOpener::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace ostramere::testing
