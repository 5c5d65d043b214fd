/*
 * Implements the Linux dialog service: each request builds a GTK native file chooser or a message
 * dialog on the main thread through post_to_main, while the asking thread blocks on a future until
 * the dialog's response handler fills the matching promise. The promise lives in a shared_ptr
 * copied into the posted closure and again into a heap-held shared_ptr given to the signal as user
 * data, so it outlives the closure until the response comes. The handler deletes that copy and
 * releases the dialog. Callers wait in result.get(), so they run off the main thread; on the main
 * thread the wait would keep the loop from delivering the response.
 */
#include "platform/linux/dialogs.h"

#include <future>
#include <memory>

#include "core/base/text.h"
#include "platform/linux/main_thread.h"

namespace ostramere::gtk {

namespace fs = std::filesystem;

namespace {

using Answer = std::vector<fs::path>;

// Builds the chooser without showing it; only the options that are set are applied.
GtkFileChooserNative* make_chooser(const FileDialog& d, GtkFileChooserAction action, GtkWindow* parent) {
  bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  // With no title given, the action picks one: save gives "Save", folder selection gives "Choose a
  // folder", anything else gives "Open".
  const char* fallback = save ? "Save" : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "Choose a folder" : "Open";
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(d.title ? d.title->c_str() : fallback, parent, action, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  if (d.start_folder) gtk_file_chooser_set_current_folder(fc, d.start_folder->c_str());
  // A suggested name applies only when saving; open and folder dialogs ignore file_name.
  if (d.file_name && save) gtk_file_chooser_set_current_name(fc, d.file_name->c_str());
  for (const auto& f : d.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // Patterns match case-sensitively; the upper-case form covers files
      // named on other systems.
      gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      // For "kml" this adds "*.kml" and "*.KML"; for "KML" the upper-case form equals the given
      // one, so only one pattern is added.
      if (ascii_upper(ext) != ext) gtk_file_filter_add_pattern(filter, ("*." + ascii_upper(ext)).c_str());
    }
    gtk_file_chooser_add_filter(fc, filter);
  }
  // GTK itself asks before a chosen existing file is accepted for saving.
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  return chooser;
}

// Shows the dialog on the main thread and waits for the answer.
Answer run_chooser(const FileDialog& d, GtkFileChooserAction action, bool multiple, GtkWindow* parent) {
  struct Pending {
    std::promise<Answer> answer;
  };
  auto pending = std::make_shared<Pending>();
  auto result = pending->answer.get_future();
  post_to_main([d, action, multiple, parent, pending] {
    GtkFileChooserNative* chooser = make_chooser(d, action, parent);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    // This heap copy keeps the promise alive after the posted closure returns; the response
    // handler deletes it.
    auto* keep = new std::shared_ptr<Pending>(pending);
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                       auto* held = static_cast<std::shared_ptr<Pending>*>(data);
                       Answer answer;
                       // Any response other than accept, such as cancel or closing the dialog,
                       // leaves the answer empty.
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
                         for (GSList* it = files; it; it = it->next) {
                           // Items that are not local paths are left out.
                           gchar* path = g_file_get_path(G_FILE(it->data));
                           // g_file_get_path gives null for items with no local path; g_free
                           // accepts null.
                           if (path) answer.emplace_back(path);
                           g_free(path);
                         }
                         g_slist_free_full(files, g_object_unref);
                       }
                       (*held)->answer.set_value(std::move(answer));
                       delete held;
                       // Drops the reference from gtk_file_chooser_native_new once the answer is
                       // handed over.
                       g_object_unref(dialog);
                     }),
                     keep);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
  return result.get();
}

}  // namespace

std::vector<fs::path> GtkDialogService::pick_open(const FileDialog& dialog, OpenMode mode) {
  auto action = mode == OpenMode::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // Only Files mode allows several picks; Folder mode picks folders, other modes one file.
  return run_chooser(dialog, action, mode == OpenMode::Files, parent_);
}

std::optional<fs::path> GtkDialogService::pick_save(const FileDialog& dialog) {
  auto answer = run_chooser(dialog, GTK_FILE_CHOOSER_ACTION_SAVE, false, parent_);
  // An empty answer means the dialog was cancelled; otherwise the single chosen path is returned.
  if (answer.empty()) return std::nullopt;
  return answer.front();
}

bool GtkDialogService::confirm_replace(const fs::path& path) {
  auto decided = std::make_shared<std::promise<bool>>();
  auto result = decided->get_future();
  GtkWindow* parent = parent_;
  std::string name = path.filename().string();
  post_to_main([parent, name, decided] {
    GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                            "A file named \"%s\" already exists. Do you want to replace it?",
                                            name.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT, nullptr);
    // Cancel is the default, so pressing Enter does not replace the file.
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
    auto* keep = new std::shared_ptr<std::promise<bool>>(decided);
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                       auto* held = static_cast<std::shared_ptr<std::promise<bool>>*>(data);
                       (*held)->set_value(response == GTK_RESPONSE_ACCEPT);
                       delete held;
                       gtk_widget_destroy(GTK_WIDGET(dialog));
                     }),
                     keep);
    gtk_widget_show(box);
  });
  return result.get();
}

}  // namespace ostramere::gtk
