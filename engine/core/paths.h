#pragma once
// Where Vornell keeps things on this machine, and the one way files that
// must never be half written are written.
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace vornell {

// The settings folder: VORNELL_SETTINGS_DIR, else $XDG_CONFIG_HOME/Vornell,
// else ~/.config/Vornell. Not created here.
std::filesystem::path settings_dir();

// The user's home folder ($HOME, else the password database).
std::filesystem::path home_dir();

// The user's music folder: XDG_MUSIC_DIR from user-dirs.dirs, else ~/Music.
std::filesystem::path music_dir();

// Where new projects go by default: the music folder + "Vornell".
std::filesystem::path default_library_folder();

// "~/x" becomes the home folder + "x"; other texts are returned unchanged.
std::string expand_home(std::string_view path);

// Writes `bytes` to a temporary file beside `target`, flushes it to disk,
// renames it over `target` and flushes the folder, so a crash leaves either
// the old file or the new one. `mode` applies to the new file.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                         unsigned mode = 0644);

// Reads a whole file. Fails with "cannot read <path>: <reason>".
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace vornell
