#pragma once
// The window's panel state beyond the App's saved sizes: which left panel is
// open, this frame's squeezes, the saved-layout bookkeeping, the UI state
// file's values and the transport bar's flags. UI thread only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/layout_math.h"

namespace vornell {

struct LayoutState {
  // --- left panel and this frame's layout ---
  bool files_open = false;
  bool prev_sounds_open = false, prev_files_open = false;
  bool assistant_squeezed = false;
  Box arrange_rect;
  float middle_height = 0;

  // --- lower dock ---
  bool inspector_cramped = false;
  bool inspector_overlay = false;
  bool editor_focused = false;

  // --- mixer and header switches kept with the layout ---
  bool mix_narrow = false, mix_inserts = true, mix_sends = true, mix_io = true;
  bool header_inserts_hidden = false;

  // --- saved layouts ---
  std::optional<std::string> layout_key;
  nlohmann::json saved_layout = nlohmann::json::object();
  bool layout_dirty = false;
  double layout_dirty_since = 0;

  // --- ux.json ---
  std::optional<std::filesystem::path> ux_path;
  bool news_seen = false;
  bool audition = true;
  std::vector<std::string> picker_recent;
  nlohmann::json layouts = nlohmann::json::object();
  // Layout keys, least recently saved first (the file keeps no order).
  std::vector<std::string> layout_order;

  // --- transport bar ---
  bool projects_menu_open = false;
  bool export_dialog_open = false;
  bool audio_settings_open = false;
  bool device_lists_pending = false;
  std::optional<nlohmann::json> audio_device_status;
  std::vector<std::string> midi_input_names;
  bool news_open = false;
  bool assistant_settings_open = false;

  // --- project files panel ---
  std::optional<nlohmann::json> project_files_result;
  bool project_files_busy = false;
  bool project_files_stale = false;
  uint64_t project_files_generation = 0;
  double project_files_requested_at = 0;
  std::optional<nlohmann::json> project_status_cache;
  bool project_status_busy = false;
  double project_status_requested_at = -1e9;
  // Where the play button is this frame, for callouts placed under it.
  Box play_anchor;
};

}  // namespace vornell
