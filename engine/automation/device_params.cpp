#include "engine/automation/device_params.h"

#include "engine/automation/lanes.h"
#include "engine/automation/targets.h"

namespace vornell {

std::optional<ParamMap> automated_plugin_params(const Automation& automation, const Plugin& plugin, double time) {
  std::optional<ParamMap> out;
  for (const Lane& lane : automation.lanes) {
    if (!lane.read || lane.points.empty()) continue;
    auto parts = parse_fx_param_target(lane.param);
    if (!parts || parts->first != plugin.id) continue;
    if (!out) out = ParamMap(plugin.params.begin(), plugin.params.end());
    (*out)[std::string(parts->second)] = *lane_value_at(lane.points, time);
  }
  return out;
}

}  // namespace vornell
