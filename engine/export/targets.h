#pragma once
// Mastering targets: the built-in presets and how one target argument (a
// preset name or an object) becomes a LoudnessTarget.
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

#include "engine/core/result.h"
#include "engine/export/request.h"

namespace vornell {

// The five presets in order (streaming, loud, archive, cd, mp3), each a JSON
// object keyed like a target argument, the name under "name".
const nlohmann::json& target_presets();

// A copy of the preset whose name equals `name` with ASCII case folded.
std::optional<nlohmann::json> find_target_preset(std::string_view name);

Result<LoudnessTarget> parse_master_targets(const nlohmann::json& target, const ExportTags& tags);

}  // namespace vornell
