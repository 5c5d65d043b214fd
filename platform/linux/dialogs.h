// File dialogs on Linux: GtkFileChooserNative (the desktop portal where
// there is one), run on the main thread while the asking thread waits.
#pragma once

#include <gtk/gtk.h>

#include "app/services/dialogs.h"

namespace ostramere::gtk {

class GtkDialogService : public DialogService {
 public:
  explicit GtkDialogService(GtkWindow* parent) : parent_(parent) {}
  std::vector<std::filesystem::path> pick_open(const FileDialog& dialog, OpenMode mode) override;
  std::optional<std::filesystem::path> pick_save(const FileDialog& dialog) override;
  bool confirm_replace(const std::filesystem::path& path) override;
  // Called on the main thread when the window goes: later dialogs have no owner.
  void detach() { parent_ = nullptr; }

 private:
  GtkWindow* parent_;
};

}  // namespace ostramere::gtk
