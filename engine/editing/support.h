#pragma once
// Readers and small helpers the editing commands share.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"
#include "engine/model/project.h"

namespace vornell::editing {

// A JSON number written without a fraction or exponent that fits a signed
// 64-bit integer.
std::optional<std::int64_t> json_integer(const nlohmann::json& value);
// A JSON number written without a fraction or exponent that is not negative.
std::optional<std::uint64_t> json_unsigned(const nlohmann::json& value);
// A non-negative integer member of an object; nothing otherwise.
std::optional<std::uint64_t> member_unsigned(const nlohmann::json& args, std::string_view key);

// One note object: pitch (required non-negative integer), velocity, start
// (required beats), length and the expression curves.
Result<Note> read_note(const nlohmann::json& value);
// The `notes` list; absent or not a list gives no notes.
Result<std::vector<Note>> read_notes_arg(const nlohmann::json& args);
// The `notes` selection: nothing when absent or not a list (every note).
std::optional<std::set<std::uint64_t>> read_note_indices(const nlohmann::json& args);

// Number rounded to `places` decimals, halves away from zero.
double round_to(double value, int places);

// Finds a clip by id: the track index and the clip index; "no clip '<id>'"
// when no track holds it.
struct ClipPlace {
  std::size_t track = 0;
  std::size_t clip = 0;
};
Result<ClipPlace> locate_clip(const Project& project, std::string_view clip_id);
// The clip the required `clip` argument names ("missing 'clip'" when absent).
Result<ClipPlace> clip_arg(const Project& project, const nlohmann::json& args);

// Removes what points at tracks and devices that no longer exist: automation
// lanes of removed devices ("fx:<id>:...") and of sends to removed buses
// ("send:<id>"), MIDI mappings of removed tracks or devices, and the video's
// link to a removed track.
void drop_dangling_references(Project& project);

// "Track 1" style: the trimmed stem rule of imported files.
std::string file_stem_name(std::string_view path_text);

}  // namespace vornell::editing
