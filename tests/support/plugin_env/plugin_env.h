#pragma once
// Shared set-up of the plugin tests (see plugin_env.cpp).
#include <string>

namespace vornell::testenv {

// The temporary folder that is HOME, TMPDIR and VORNELL_SETTINGS_DIR.
const std::string& temp_root();
// The copy of a test plugin's bundle in $HOME/.vst3.
std::string bundle_path(const std::string& name);
std::string scan_helper_path();
// The catalogue uid of a test plugin, described in this process.
std::string uid_of(const std::string& name);
// Starts a private Xvfb once and points DISPLAY at it; false when it
// cannot start.
bool ensure_display();
// Makes the window-protocol atoms a desktop's window manager would have made.
void intern_desktop_atoms();

}  // namespace vornell::testenv
