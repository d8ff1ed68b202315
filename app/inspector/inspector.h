#pragma once
// The inspector column: the chain header of the track (or master) being
// worked on, the selected device's title bar and its panel, docked or in a
// floating window; hosted plugins get their parameter list or a card saying
// they are not running. It reads the newest snapshot and changes the project
// only through engine commands.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/inspector/inspector_math.h"
#include "panels/devices/panel_state.h"
#include "panels/widgets.h"

namespace vornell {

struct ParamCacheEntry {
  uint64_t generation = 0;
  double fetched_at = 0;
  std::vector<PluginParamEntry> params;
};

struct StatusCacheEntry {
  uint64_t generation = 0;
  double fetched_at = 0;
  std::optional<HostedStatus> status;  // none: running
};

// What the inspector keeps between frames.
struct InspectorState {
  bool floating = false;
  std::string device_id;  // the device shown last
  std::optional<std::array<float, 4>> last_panel_rect;
  // Per-device panel state; at most 64 devices are kept.
  std::unordered_map<std::string, PanelState> panels;
  // Hosted plugins' reported parameters, and the one request in flight.
  std::map<std::string, ParamCacheEntry> param_cache;
  std::optional<std::string> params_request;
  std::string param_filter;
  // Hosted plugins' runtime status as the engine last answered, and the one
  // status request in flight.
  std::map<std::string, StatusCacheEntry> status_cache;
  std::optional<std::string> status_request;
};

InspectorState& inspector_state(App& app);

// The whole column over `region`.
void draw_inspector(App& app, const ImRect& region);

// The built-in device's panel over `rect`, with its kept state and meters.
void draw_device_panel(App& app, const ImRect& rect, const std::string& track, const Plugin& device);

// Prints the panel's rectangle for capture runs when it changed.
void report_panel_rect(App& app, const ImRect& rect);

}  // namespace vornell
