#pragma once
// The command catalogue: what the assistant and outside agents see of every
// command (name, description, JSON schema of the arguments, read-only flag).
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vornell {

struct CommandSpec {
  std::string name;
  std::string description;
  nlohmann::json schema;  // always {additionalProperties:false, properties, required, type:"object"}
  bool read_only = false;  // describes the command to the model; never a permission check
};

// Written under the keys description, name, read_only, schema (sorted keys).
void to_json(nlohmann::json& out, const CommandSpec& spec);

// One entry whose schema is {type:"object", properties, required, additionalProperties:false}.
CommandSpec object_schema(std::string name, std::string description, nlohmann::json properties,
                          std::vector<std::string> required, bool read_only);

// {type, description}: the plain property shape every family uses.
nlohmann::json schema_prop(std::string_view type, std::string_view description);

// A text property limited to `values`.
nlohmann::json enum_prop(std::string_view description, std::initializer_list<const char*> values);
// A list whose items are of one plain type.
nlohmann::json list_prop(std::string_view item_type, std::string_view description);
// A list of objects with the given properties and required keys.
nlohmann::json object_list_prop(std::string_view description, nlohmann::json item_properties,
                                std::initializer_list<const char*> required);
// A property of any type: only its description.
nlohmann::json description_only(std::string_view description);

// The shared schema of a `notes` list (midi_clip_create, midi_notes_set).
nlohmann::json midi_note_list_schema();

// A family's catalogue entries, in its own order.
using CommandSpecsFn = std::vector<CommandSpec> (*)();

// The executor's own 66 entries, in catalogue order.
std::vector<CommandSpec> own_command_specs();

// The own entries, then every built family's entries in the fixed family
// order. Built afresh on each call; reads no engine state.
std::vector<CommandSpec> build_command_catalogue();

// Whether the catalogue (library entries included) lists this name. The name
// set is built once; the catalogue reads no engine state.
bool in_command_catalogue(std::string_view name);

// What the control port and the assistant list: every catalogue entry whose
// name the project library's list also holds is dropped, and the library's
// list goes in as one block where the first dropped entry stood (at the end
// when nothing was dropped).
std::vector<CommandSpec> merge_library_entries(std::vector<CommandSpec> catalogue, std::vector<CommandSpec> library);

// The catalogue as a JSON array of entry objects.
nlohmann::json catalogue_json(const std::vector<CommandSpec>& specs);

}  // namespace vornell
