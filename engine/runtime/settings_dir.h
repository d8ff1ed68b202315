#pragma once
// The settings folder: VORNELL_SETTINGS_DIR, else $XDG_CONFIG_HOME/Vornell,
// else ~/.config/Vornell. One rule for every file that lives there.
#include <filesystem>

namespace vornell {

std::filesystem::path settings_dir();

}  // namespace vornell
