#pragma once
// Sidechain keys: a built-in dynamics device listening to another track.
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

#include "engine/commands/command.h"

namespace vornell {

struct Project;
struct Plugin;
struct SideKey;

// True for the texts that mean "no external key" ("", off, none, null, self, internal).
bool parse_key_source(std::string_view text);

// Checks that `device` on `target` can be keyed from `source`; the key to store.
Result<SideKey> check_key_source(const Project& project, const Plugin& device, std::string_view target,
                                 std::string_view source, bool post_fader);

// null, or {source, source_name, post_fader}.
nlohmann::json sidechain_json(const Project& project, const std::optional<SideKey>& key);

// The fx_sidechain command.
CommandResult sidechain_command(Engine& engine, const nlohmann::json& args);

// The duck command: a compressor named "Ducker" on `target`, keyed from
// `source`, that turns the target down by depth_db while the source plays (or
// the one already keyed from that source, adjusted). One undo step.
CommandResult duck_command(Engine& engine, const nlohmann::json& args);

}  // namespace vornell
