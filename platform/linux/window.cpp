// The main window on Linux: a GTK 3 window holding one WebKitGTK web view
// that shows the page from the application scheme.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <memory>

#include "app/services/navigation.h"
#include "app/shell/window.h"
#include "core/base/log.h"
#include "platform/linux/dialogs.h"
#include "platform/linux/events.h"
#include "platform/linux/opener.h"
#include "platform/linux/schemes.h"

namespace ostramere {

namespace {

using gtk::GtkDialogService;
using gtk::LinuxOpener;
using gtk::WebViewEventSink;

// One WindowState is created per run and handed by raw pointer to every signal handler and Unix
// signal source. window and schemes.main_view are set to null when the window is destroyed, and
// the handlers test for that.
struct WindowState {
  App app;
  gtk::SchemeSetup schemes;
  GtkWidget* window = nullptr;
  std::shared_ptr<WebViewEventSink> events;
  std::shared_ptr<GtkDialogService> dialogs;
};

// A click with the main button, without Meta or Alt, on a link meant for a
// new window (target "_blank", or Ctrl or Shift held) to an outside address
// goes to the default application instead.
bool opens_outside(WebKitNavigationAction* action, bool new_window) {
  // Only link clicks qualify. Form submissions, reloads and script-driven loads never leave the
  // program.
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
  // Button 1 is the primary mouse button.
  if (webkit_navigation_action_get_mouse_button(action) != 1) return false;
  guint mods = webkit_navigation_action_get_modifiers(action);
  if (mods & (GDK_META_MASK | GDK_MOD1_MASK)) return false;
  // For example, a plain click on a target="_blank" link arrives with new_window true and
  // qualifies. A plain click on an ordinary link qualifies only when Ctrl or Shift is held.
  return new_window || (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: WebKit's own handling
  }
  bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request);
  // Same-window loads inside the application scheme go ahead. A new-window request is never used,
  // even for an app address.
  if (!new_window && is_app_url(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Only an outside address, reached by a qualifying click and with an opener present, is handed
  // to the desktop. Every other case is just logged. Either way the view itself is told to ignore
  // the load.
  if (is_external_url(uri) && opens_outside(action, new_window) && state.app->opener) {
    if (auto opened = state.app->opener->open_url(uri); !opened) {
      log::get("ostramere_lib::window")->warn("cannot open {}: {}", uri, opened.error().text());
    }
  } else {
    log::get("ostramere_lib::window")->debug("navigation refused: {}", uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The page's alert and confirm boxes as the desktop's own message boxes,
// owned by the main window; prompts and leave-page questions stay WebKit's.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  // Returning FALSE lets WebKit show prompts and leave-page questions itself.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  // If the window is gone, the parent is null. The page's message is passed through "%s", so any
  // percent signs in it are never read as format directives.
  GtkWidget* box = gtk_message_dialog_new(
      state.window ? GTK_WINDOW(state.window) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, alert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
      webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), "Ostramere");
  // The box is answered later, after this handler has returned TRUE, so the dialog is kept
  // referenced until the response handler releases it.
  webkit_script_dialog_ref(dialog);
  // The unary + turns the capture-free lambda into a plain function pointer, which G_CALLBACK can
  // take.
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* box, gint response, gpointer data) {
                     auto* d = static_cast<WebKitScriptDialog*>(data);
                     if (webkit_script_dialog_get_dialog_type(d) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
                       // Only OK confirms. Cancel, Escape or closing the box all give other
                       // response codes, and each of them answers false.
                       webkit_script_dialog_confirm_set_confirmed(d, response == GTK_RESPONSE_OK);
                     }
                     // The confirm answer is set before close, so WebKit reads the user's choice.
                     webkit_script_dialog_close(d);
                     webkit_script_dialog_unref(d);
                     gtk_widget_destroy(GTK_WIDGET(box));
                   }),
                   dialog);
  gtk_widget_show(box);
  return TRUE;
}

GdkPixbuf* icon_pixbuf(const WindowIcon& icon) {
  // The pixels are copied so that the pixbuf owns its buffer and frees it through the destroy
  // callback. The icon must hold kIconSize × kIconSize RGBA pixels, which is 4 bytes per pixel,
  // read row by row.
  auto* copy = static_cast<guchar*>(g_memdup2(icon.data(), icon.size()));
  return gdk_pixbuf_new_from_data(copy, GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize, kIconSize * 4,
                                  [](guchar* pixels, gpointer) { g_free(pixels); }, nullptr);
}

WebKitWebContext* make_web_context(const AppContext& context) {
  // Local storage (the page's settings) persists across runs.
  AppFolders folders = platform_app_folders(context.product.identifier);
  // With no roaming folder, the data manager is ephemeral and nothing persists. A missing local
  // folder only passes null as the cache directory.
  std::string data = folders.roaming_data ? (*folders.roaming_data / "webview").string() : std::string();
  std::string cache = folders.local_data ? (*folders.local_data / "webview").string() : std::string();
  WebKitWebsiteDataManager* manager = nullptr;
  if (!data.empty()) {
    manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                              cache.empty() ? nullptr : cache.c_str(), nullptr);
  } else {
    manager = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(manager);
  // The new context holds the manager, so this local reference is dropped.
  g_object_unref(manager);
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return web;
}

gboolean on_terminate(gpointer data) {
  // A polite request to end (logout, kill) closes the window as the user would.
  auto& state = *static_cast<WindowState*>(data);
  if (state.window) gtk_window_close(GTK_WINDOW(state.window));
  // G_SOURCE_CONTINUE keeps the signal source installed, so a repeated SIGTERM or SIGINT asks the
  // window to close again. The sources are removed only after gtk_main returns.
  return G_SOURCE_CONTINUE;
}

}  // namespace

Status run_main_window(const App& app, const AppContext& context) {
  // gtk_init_check reports a missing display as false instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  // Set before the page exists, so every command that reads them sees them.
  app->shell_version = "GTK " + std::to_string(gtk_get_major_version()) + "." +
                       std::to_string(gtk_get_minor_version()) + "." + std::to_string(gtk_get_micro_version());
  app->webview_version = std::to_string(webkit_get_major_version()) + "." +
                         std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());

  auto folders = platform_app_folders(context.product.identifier);
  OST_CHECK(setup_app(app->state, context, folders));
  // front() requires at least one window entry. Only the first entry is used for the window.
  const WindowEntry& entry = context.windows.front();

  // The state sits on the heap at a fixed address, which the handlers keep. It lives until this
  // function returns, after the main loop has ended.
  auto state = std::make_unique<WindowState>();
  state->app = app;
  state->schemes.app = app;
  state->schemes.context = &context;
  app->opener = std::make_shared<LinuxOpener>();

  WebKitWebContext* web = make_web_context(context);
  // The schemes are registered before the view exists and before anything loads. The setup pointer
  // refers into state, which outlives the context.
  gtk::register_schemes(web, &state->schemes);

  // Developer tools are turned on whenever OSTRAMERE_DEVTOOLS is set, whatever its value.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", g_getenv("OSTRAMERE_DEVTOOLS") != nullptr, "enable-write-console-messages-to-stdout",
      FALSE, "javascript-can-open-windows-automatically", FALSE, "allow-file-access-from-file-urls", FALSE,
      "allow-universal-access-from-file-urls", FALSE, nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(web);
  // Recording the view here is what lets from_own_page accept command calls, and only from this
  // view.
  state->schemes.main_view = WEBKIT_WEB_VIEW(view);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return fail("cannot create the main window");
  state->window = window;
  gtk_window_set_title(GTK_WINDOW(window), entry.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), entry.width, entry.height);
  GdkGeometry limits{};
  limits.min_width = entry.min_width;
  limits.min_height = entry.min_height;
  // GDK_HINT_MIN_SIZE makes GDK read only the minimum width and height from limits.
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  GdkPixbuf* icon = icon_pixbuf(context.icon);
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(window), view);

  state->events = std::make_shared<WebViewEventSink>(WEBKIT_WEB_VIEW(view));
  state->dialogs = std::make_shared<GtkDialogService>(GTK_WINDOW(window));
  app->events = state->events;
  app->dialogs = state->dialogs;

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), state.get());
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), state.get());
  // No page of ours opens windows; new-window requests were decided above.
  g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     // Returning null refuses every new view, so no page can open a second window.
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto& s = *static_cast<WindowState*>(data);
                     // The event sink is closed and the dialog service detached so that later work
                     // never touches destroyed widgets. Clearing window and main_view makes
                     // on_terminate do nothing and makes waiting command calls fail from_own_page.
                     // gtk_main_quit then ends the loop below.
                     s.events->close();
                     s.dialogs->detach();
                     s.window = nullptr;
                     s.schemes.main_view = nullptr;
                     gtk_main_quit();
                   }),
                   state.get());
  // g_unix_signal_add runs on_terminate inside the main loop, not in signal context, so it may
  // call GTK.
  guint term = g_unix_signal_add(SIGTERM, on_terminate, state.get());
  guint intr = g_unix_signal_add(SIGINT, on_terminate, state.get());

  gtk_window_set_title(GTK_WINDOW(window), std::string(kWindowTitle).c_str());
  // For example, an entry url of "index.html" loads kAppOrigin followed by "/index.html".
  std::string page = std::string(kAppOrigin) + "/" + entry.url;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page.c_str());
  gtk_widget_show_all(window);
  log::get("ostramere_lib::window")->debug("main window open with {}", page);

  gtk_main();

  // Both sources point at state, so they are removed before state is freed when this function
  // returns.
  g_source_remove(term);
  g_source_remove(intr);
  // Work still running may emit or ask for dialogs: they find the window gone.
  app->events.reset();
  app->dialogs.reset();
  return {};
}

}  // namespace ostramere
