#include "app/file_chooser.h"

#include <gtk/gtk.h>

#include "engine/core/log.h"

namespace vornell {

namespace {

class GtkFolderChooser : public FileChooser {
 public:
  std::optional<std::string> choose_folder(const std::string& title,
                                           const std::optional<std::string>& start) override {
    if (!ready()) return std::nullopt;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    if (start && !start->empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());
    std::optional<std::string> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        chosen = std::string(name);
        g_free(name);
      }
    }
    gtk_widget_destroy(dialog);
    // Let GTK take the dialog off the screen before the next frame.
    while (gtk_events_pending()) gtk_main_iteration();
    return chosen;
  }

 private:
  bool ready() {
    if (!tried_) {
      tried_ = true;
      ok_ = gtk_init_check(nullptr, nullptr);
      if (!ok_) log_line("the folder dialog is not available: GTK could not start on this display");
    }
    return ok_;
  }
  bool tried_ = false;
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<FileChooser> make_gtk_file_chooser() { return std::make_unique<GtkFolderChooser>(); }

}  // namespace vornell
