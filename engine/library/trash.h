#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "engine/core/result.h"

namespace vornell {

// Moves `path` to `destination` when given, else to VORNELL_TRASH_DIR when
// set, else to the desktop's trash. In a folder the item keeps its name, with
// " 2", " 3", … appended while the name is taken. Returns where it went.
Result<std::string> move_to_trash(const std::filesystem::path& path,
                                  const std::optional<std::filesystem::path>& destination);

}  // namespace vornell
