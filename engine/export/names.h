#pragma once
// File names and folders of exports: the one rule that turns any text into a
// safe file stem, the default export folder of a project, and how a track
// named in an export command is found.
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace vornell {

struct Project;

// A file stem of at most 80 characters (not bytes): letters and digits of any
// script and # & ' ( ) + , - stay, blanks and "_" stay, anything else becomes
// "_", runs of those separators shrink to their first character, and the ends
// are trimmed of blanks, "_" and ".". Nothing left gives "Untitled".
std::string safe_export_name(std::string_view text);

// A name the program composes, cut at a character boundary so that
// "<stem>.<extension>.part" fits a file name of 255 bytes.
std::string fit_file_stem(std::string stem, std::string_view extension);

// Where exports go by default: "<project folder>/bounces" for a saved
// project, else "<library folder>/Exports/<safe project name>".
std::filesystem::path export_folder(const Project& project);

// The export folder joined with the safe project name (no extension; the
// caller adds it, see fit_file_stem).
std::filesystem::path default_mix_path(const Project& project);

// A track id by exact id, else by name under full Unicode lower-casing (no
// trimming). Errors: "several tracks are named '<ref>' — use the track id",
// "no track '<ref>'. Tracks: <every name in project order>".
Result<std::string> resolve_export_track(const Project& project, std::string_view reference);

}  // namespace vornell
