#pragma once
// Window state that the named actions, the keyboard steps and the command
// palette read and change, beside the App's layout and selection fields.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/sounds/sounds.h"

namespace vornell {

struct ScreenRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  bool operator==(const ScreenRect&) const = default;
};

// The open instrument or effect picker.
struct PickerState {
  std::string target;  // a track id or "master"
  std::string query;
  std::optional<std::string> replace;
  ScreenRect anchor;
  uint64_t highlight = 0;
  bool effects = false;
  bool focus_search = true;
  bool query_changed = false;
  bool choose_highlighted = false;
  bool scan_prompt = false;
  bool scroll_to_highlight = false;
};

// A time range or one point selected on an automation lane.
struct LaneRange {
  std::string owner;  // a track id or "master"
  std::string param;
  double start = 0, end = 0;
};
struct LanePoint {
  std::string owner;
  std::string param;
  size_t index = 0;
};
struct AutomationUiState {
  std::optional<LaneRange> range_selection;
  std::optional<LanePoint> selected_point;
};

struct ActionState {
  // Arrangement: its rectangle of the last frame (the layout sets it).
  ScreenRect arrange_rect{0, 0, 1200, 600};
  bool cut_tool_active = false;
  bool editor_focused = false;
  bool melodic_step_grid = false;
  bool assistant_focus = false;
  bool news_open = false;
  bool studio_open = false;
  bool focus_sound_search = false;
  bool device_panel_floating = false;
  bool midi_learn_mode = false;
  std::string editor_grid = "1/16";

  // The sound being dragged from the sound browser.
  std::optional<SoundItem> dragged_sound;

  // Hosted plugins that have stopped running (by device id), as the
  // plugin status last said.
  std::set<std::string> stopped_plugins;

  // Picker.
  std::optional<PickerState> picker;
  double picker_status_asked_at = 0;

  // Sound list (from "sound_list") and the library listing (from "library_get").
  std::optional<std::vector<SoundItem>> sound_list;
  bool sound_list_requested = false;
  nlohmann::json library_listing;

  // Selections kept by panels.
  std::optional<std::pair<std::string, std::string>> clicked_device;
  std::optional<size_t> selected_eq_band;
  double eq_panel_hovered_at = -1e9;
  std::set<size_t> selected_notes;
  bool pitch_notes_open = false;
  std::set<uint64_t> selected_pitch_notes;
  std::unordered_set<uint64_t> pending_pitch_notes;
  std::vector<double> selected_warp_markers;
  std::optional<std::string> warp_marker_clip;
  AutomationUiState automation;

  // Palette one-shot flags and the shortcuts overlay's peek.
  bool palette_moved = false;
  bool palette_submit = false;
  bool keys_overlay_peek = false;
  double keys_overlay_opened_at = 0;
  // The sounds browser's rectangle of the previous frame.
  std::optional<ScreenRect> sounds_rect;
};

}  // namespace vornell
