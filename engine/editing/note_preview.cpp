// note_preview.
#include "engine/editing/commands.h"
#include "engine/editing/editing.h"

namespace vornell {

std::optional<CommandResult> run_note_preview_command(Engine&, const std::string&, nlohmann::json&) { return std::nullopt; }
std::vector<CommandSpec> note_preview_command_spec() { return {}; }

}  // namespace vornell
