#include "app/file_chooser.h"

#include <gtk/gtk.h>

#include <cctype>

#include "engine/core/log.h"

namespace vornell {

namespace {

// Runs a built dialog; the chosen path or none.
std::optional<std::string> run_dialog(GtkWidget* dialog) {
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

// "*.mp4" matches "CUT.MP4" too: each letter becomes "[mM]".
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

class GtkChooser : public FileChooser {
 public:
  std::optional<std::string> choose_folder(const std::string& title,
                                           const std::optional<std::string>& start) override {
    if (!ready()) return std::nullopt;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    if (start && !start->empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());
    return run_dialog(dialog);
  }

  Result<std::optional<std::string>> choose_file(const FileQuestion& q) override {
    if (!ready()) return fail("No file dialog could be shown: the desktop's file chooser did not start.");
    const bool save = q.proposed.has_value();
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        q.title.c_str(), nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (!q.extensions.empty()) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, q.filter_name.c_str());
      for (const std::string& e : q.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(e).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
    if (save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      gtk_file_chooser_set_current_name(chooser, q.proposed->c_str());
    }
    return run_dialog(dialog);
  }

 private:
  bool ready() {
    if (!tried_) {
      tried_ = true;
      ok_ = gtk_init_check(nullptr, nullptr);
      if (!ok_) log_line("the file dialogs are not available: GTK could not start on this display");
    }
    return ok_;
  }
  bool tried_ = false;
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<FileChooser> make_gtk_file_chooser() { return std::make_unique<GtkChooser>(); }

}  // namespace vornell
