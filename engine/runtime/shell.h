#pragma once
// Handing work to the desktop: open a folder, show a file in its folder,
// move something to the trash. Paths are always passed as one argument of
// an argument vector, never through a shell.
#include <cstdint>
#include <string>

#include "engine/core/result.h"

namespace vornell {

// Opens the folder in the file manager (xdg-open); does not wait for it.
Status open_folder_in_file_manager(const std::string& folder);

// Shows the file selected in its folder (the file manager's ShowItems call
// over D-Bus), falling back to opening the containing folder.
Status reveal_in_file_manager(const std::string& path);

// Moves a file or folder to the desktop trash. Errors read
// "cannot move <path> to the Recycle Bin: <reason>".
Status move_to_recycle_bin(const std::string& path);

// The id of a process that has already ended (started, waited for, reaped);
// 1 when no process could be started.
std::uint32_t exited_process_id();

}  // namespace vornell
