#pragma once
// A device's whole parameter map with the values of its playing lanes at a
// time put in: what a built-in device is handed when an edit re-configures it.
#include <optional>

#include "engine/dsp/processor.h"
#include "engine/model/project.h"

namespace vornell {

// Nothing when no lane of `automation` that plays reads a parameter of
// `plugin`. Values are neither clamped nor rounded.
std::optional<ParamMap> automated_plugin_params(const Automation& automation, const Plugin& plugin, double time);

}  // namespace vornell
