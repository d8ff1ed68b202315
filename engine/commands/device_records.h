#pragma once
// Device records from a short name (a built-in kind, a scanned plugin's uid or
// part of its name), and the validation of built-in parameter values.
#include <optional>
#include <string>
#include <string_view>

#include "engine/commands/args.h"
#include "engine/core/result.h"

namespace vornell {

class Engine;
struct Plugin;

// A new device record (fresh id, defaults, then `params`); changes nothing.
Result<Plugin> make_plugin(const Engine& engine, std::string_view name,
                           const std::optional<ParamMap>& params);

// Default state of the `current` kind: {"set":"deep-house","tonic":"A"}.
std::string default_current_state();

}  // namespace vornell
