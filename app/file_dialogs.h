#pragma once
// The desktop's file dialogs (zenity), run as a child process with an
// argument vector: titles, filters and proposed names never pass through a
// shell. The call waits for the dialog, on the UI thread.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace vornell {

// The argument vector of a dialog; `proposed` set makes it a save dialog.
std::vector<std::string> file_dialog_arguments(const std::string& title, const std::string& filter_name,
                                               const std::vector<std::string>& extensions,
                                               const std::optional<std::string>& proposed);

// Runs the dialog: the chosen path, none when cancelled, or an error
// sentence when no dialog can be shown.
Result<std::optional<std::string>> run_file_dialog(const std::vector<std::string>& argv);

}  // namespace vornell
