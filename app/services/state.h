// The one piece of shared application state, and the handle through which
// commands, scheme requests and jobs reach it and the window.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/base/guarded.h"

namespace ostramere {

struct Backup;         // an open survey archive
struct RasterView;     // an open raster view
struct VectorSession;  // a vector file opened as layers
struct WebSource;      // a registered web layer
class DialogService;   // the platform's file dialogs (app/services/dialogs.h)
class Opener;          // links and folders for the desktop (app/services/opener.h)

// A map from id to shared handle behind its own lock. The lock is held only
// for one map operation, never while the object is used.
template <class T>
class Registry {
 public:
  std::shared_ptr<T> get(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = map_.find(id);
    return it == map_.end() ? nullptr : it->second;
  }
  // A handle already under the id is replaced; it lives on while others hold it.
  void insert(const std::string& id, std::shared_ptr<T> object) {
    std::shared_ptr<T> old;
    {
      std::lock_guard lock(mutex_);
      auto& slot = map_[id];
      old = std::move(slot);
      slot = std::move(object);
    }
  }
  // Removes the entry if any; the object is released outside the lock.
  std::shared_ptr<T> remove(const std::string& id) {
    std::shared_ptr<T> removed;
    {
      std::lock_guard lock(mutex_);
      auto it = map_.find(id);
      if (it == map_.end()) return nullptr;
      removed = std::move(it->second);
      map_.erase(it);
    }
    return removed;
  }
  // Takes every entry out (for clean-up at the end of the process).
  std::unordered_map<std::string, std::shared_ptr<T>> take_all() {
    std::lock_guard lock(mutex_);
    return std::exchange(map_, {});
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<T>> map_;
};

// The allow-list: paths the user chose, in their normalised form. Files and
// folders granted for reading only are kept apart from those that may also
// be written.
struct AllowedPath {
  std::filesystem::path path;
  bool writable = true;
  auto operator<=>(const AllowedPath& other) const { return path <=> other.path; }
  bool operator==(const AllowedPath& other) const { return path == other.path; }
};

struct AppState {
  Registry<Backup> backups;
  Registry<RasterView> rasters;
  Registry<VectorSession> vectors;
  Registry<WebSource> web_layers;
  // The file named on the command line, exactly as typed; taken once.
  Guarded<std::optional<std::string>> pending_open;
  // The data folder the user chose; none means the default.
  Guarded<std::optional<std::filesystem::path>> data_folder;
  Guarded<std::set<AllowedPath>> allowed_files;
  Guarded<std::set<AllowedPath>> allowed_dirs;
};

std::shared_ptr<Backup> get_backup(const AppState& s, const std::string& id);
std::shared_ptr<RasterView> get_raster_view(const AppState& s, const std::string& id);
std::shared_ptr<VectorSession> get_vector_session(const AppState& s, const std::string& id);
std::shared_ptr<WebSource> get_web_layer(const AppState& s, const std::string& id);
void insert_backup(AppState& s, const std::string& id, std::shared_ptr<Backup> b);
void remove_backup(AppState& s, const std::string& id);
void insert_raster_view(AppState& s, const std::string& id, std::shared_ptr<RasterView> v);
void remove_raster_view(AppState& s, const std::string& id);
void insert_vector_session(AppState& s, const std::string& id, std::shared_ptr<VectorSession> v);
void remove_vector_session(AppState& s, const std::string& id);

// Where window events go: the window layer and the test host implement it.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Delivers one event with its compact JSON payload; false when it could
  // not be delivered (jobs never fail because of that).
  virtual bool emit(const std::string& event, const std::string& payload_json) = 0;
};

// The application handle: the state plus the services of the window layer.
// Commands get it by reference; tasks that outlive a call keep a clone.
struct AppHandle : std::enable_shared_from_this<AppHandle> {
  AppState state;
  std::shared_ptr<EventSink> events;  // none: events are dropped
  // Versions of the window layer, filled in by it ("" without a window).
  std::string shell_version;
  std::string webview_version;
  std::shared_ptr<DialogService> dialogs;  // none: the dialog commands fail
  std::shared_ptr<Opener> opener;          // none: the shell requests fail
};

using App = std::shared_ptr<AppHandle>;

}  // namespace ostramere
