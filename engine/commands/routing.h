#pragma once
// The post-edit routing check: drops dangling sidechain keys and refuses a
// routing whose tracks cannot be ordered (a feedback loop).
#include <string_view>

#include "engine/core/result.h"

namespace vornell {

struct Project;

// Kinds whose devices listen to a sidechain key.
bool key_input_kinds(std::string_view kind);

// May remove dangling keys from `project` even when it succeeds.
Status check_routing(Project& project);

}  // namespace vornell
