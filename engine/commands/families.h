#pragma once
// The explicit list of command families the dispatch offers names to, and of
// the families whose catalogue entries follow the executor's own. Both lists
// are written out in code (static self-registration would be dropped by the
// linker from a static library). A family that is not built yet declines
// every name and contributes no entries.
//
// A family module plugs in with two plain functions in its own header:
//   std::optional<CommandResult> run_<family>_command(Engine&, const std::string& name, nlohmann::json& args);
//   std::vector<CommandSpec> <family>_command_specs();
// (nullopt = "not my name"; a family reached by prefix answers every name it
// receives). families.cpp then names them in their fixed slots in place of
// the decliner, and engine/commands/CMakeLists.txt lists the module in DEPS
// (the module lists vornell_commands back; CMake links the cycle). Handlers
// change the project only through edit_project / edit_transaction
// (transaction.h) and read arguments with the readers of args.h.
#include <string>
#include <vector>

#include "engine/commands/catalogue.h"
#include "engine/commands/command.h"

namespace vornell {

struct NamedFamily {
  const char* name;        // the family dispatcher's name, for tests and diagnostics
  CommandFamily dispatch;  // never null: a family not built yet declines
};

// Families asked before the executor's own names, in dispatch order (22).
const std::vector<NamedFamily>& dispatch_families();

// Route a name that neither a family nor the own table took to the family
// owning its prefix or name set. nullopt when no test holds.
std::optional<CommandResult> route_by_prefix(Engine& engine, const std::string& name, nlohmann::json& args);

struct NamedSpecs {
  const char* name;
  CommandSpecsFn specs;  // never null: a family not built yet gives no entries
};

// Families whose catalogue entries follow the executor's own, in order (32).
const std::vector<NamedSpecs>& spec_families();

// Exact-name arms of subsystems that hand the call to another module's
// handler (track and clip edits, fx_add, master_set, exports, clip tools).
// nullopt when that handler is not built yet.
std::optional<CommandResult> run_handed_on_command(Engine& engine, const std::string& name,
                                                   nlohmann::json& args);

// Feeds MIDI learn after `track_set` and `fx_set` (the entry's last step).
void midi_learn_hook(Engine& engine, const std::string& name, const nlohmann::json& args);

}  // namespace vornell
