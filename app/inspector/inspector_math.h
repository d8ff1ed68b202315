#pragma once
// The inspector's arithmetic and texts as plain functions: whose chain the
// header shows, how the chips share the header, where a floating panel
// opens, the latency and panel-rectangle texts, the hosted plugin's reported
// parameters, and the pruning of values still in flight.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/startup_selection.h"
#include "engine/commands/command.h"
#include "engine/model/project.h"
#include "panels/param.h"
#include "panels/theme.h"
#include "panels/widgets.h"

namespace vornell {

// The owner key of the chain the header shows: "master", a track id, or none
// (no selection, or an id no track has).
std::optional<std::string> chain_owner_key(const Selection& selection, const Project& project);

// How the device chips share the header between x and the "+" button at A.
struct ChainChips {
  std::size_t shown = 0;
  float width = 0;          // each shown chip
  bool overflow = false;    // the "+N" chip follows the shown ones
  std::size_t hidden = 0;   // N - shown
  float x_of(std::size_t i) const;  // left edge of chip i (i == shown: the overflow chip)
  float x0 = 0;
};
ChainChips chain_chip_layout(float x, float A, std::size_t count);

// The header's swatch colour of a bus: the track colour 35 % toward #9aa0a9.
Color bus_swatch_color(Color c);

// A floating panel window's first place: size, position and the window id
// (devices of one id share one stored place).
struct FloatingDefaults {
  float w = 0, h = 0, x = 0, y = 0;
  std::string id;
};
FloatingDefaults floating_window_defaults(std::string_view type, float screen_w, float screen_h);

// "panel_rect X Y W H" in physical pixels for a rectangle in points.
std::string panel_rect_line(float x0, float y0, float x1, float y1, float pixels_per_point);

// "{:.1} ms · {} smp latency", none for no latency.
std::optional<std::string> device_latency_text(uint64_t samples, double sample_rate);

// The parameters of an "fx_params" reply: a list, or an object whose
// "params" is a list; anything else (an error included) gives none.
std::vector<PluginParamEntry> parse_fx_params_reply(const CommandResult& reply);
// Indices of the entries whose lower-cased name holds the lower-cased filter.
std::vector<std::size_t> filter_param_entries(const std::vector<PluginParamEntry>& entries, std::string_view filter);

// Why a hosted plugin is not running. The states of the engine's status
// words, and one more for an engine without plugin hosting.
struct HostedStatus {
  enum State : uint8_t { crashed = 1, not_responding = 2, switched_off = 3, needs_host = 4 };
  State state = crashed;
  std::string message;
  uint32_t crash_count = 0;
  bool operator==(const HostedStatus&) const = default;
};
// The status in an "fx_status" reply for one device: none while it runs (or
// the reply names no state this window knows); an error reply means the
// engine cannot host plugins, with its sentence as the message.
std::optional<HostedStatus> parse_fx_status_reply(const CommandResult& reply, std::string_view device_id);
// "crashed", "not responding", "switched off", "needs the plugin host".
std::string_view hosted_state_word(HostedStatus::State state);

// The not-running card's box inside the content rectangle C (bottom limited
// by the inspector's bottom).
struct CardBox {
  float left = 0, top = 0, right = 0, bottom = 0;
};
CardBox hosted_card_box(float c_x0, float c_y0, float c_x1, float c_y1, float r_y1);

// Drops pending values the device's record has caught up with, and those
// older than `keep` seconds (an edit the engine refused).
void prune_pending_params(PendingParams& pending, double now, const std::map<std::string, double>& params,
                          double keep = 2.0);

}  // namespace vornell
