#include "platform/linux/opener.h"

#include <future>

#include <gio/gio.h>

#include "core/base/log.h"
#include "platform/linux/main_thread.h"

namespace ostramere::gtk {

namespace fs = std::filesystem;

namespace {

// Launches the default handler on the main thread and waits for the outcome.
Status launch_default(const std::string& uri) {
  auto outcome = std::make_shared<std::promise<std::string>>();
  auto done = outcome->get_future();
  post_to_main([uri, outcome] {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      outcome->set_value({});
    } else {
      outcome->set_value(error ? error->message : "no application can open " + uri);
      g_clear_error(&error);
    }
  });
  std::string failure = done.get();
  if (!failure.empty()) return fail(failure);
  return {};
}

std::string file_uri(const fs::path& p) {
  gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

// Asks the file manager to show items; false when none answers.
bool file_manager_show(const char* method, const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  const gchar* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", method,
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    log::get("ostramere_lib::opener")->debug("file manager {} failed: {}", method, error ? error->message : "");
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

Status LinuxOpener::open_url(const std::string& url) { return launch_default(url); }

Status LinuxOpener::reveal(const fs::path& path) {
  std::error_code ec;
  bool folder = fs::is_directory(path, ec);
  std::string uri = file_uri(path);
  if (uri.empty()) return fail(path.string() + " cannot be shown");
  if (file_manager_show(folder ? "ShowFolders" : "ShowItems", uri)) return {};
  // Without a file manager service, open the folder itself: a folder is
  // shown, never run; a file is never handed to a default handler.
  std::string folder_uri = folder ? uri : file_uri(path.parent_path());
  return launch_default(folder_uri);
}

}  // namespace ostramere::gtk
