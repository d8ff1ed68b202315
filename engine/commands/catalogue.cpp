#include "engine/commands/catalogue.h"

#include <set>

#include "engine/library/library_commands.h"

#include "engine/commands/families.h"

namespace vornell {

using nlohmann::json;

void to_json(json& out, const CommandSpec& spec) {
  out = json::object();
  out["name"] = spec.name;
  out["description"] = spec.description;
  out["schema"] = spec.schema;
  out["read_only"] = spec.read_only;
}

CommandSpec object_schema(std::string name, std::string description, json properties,
                          std::vector<std::string> required, bool read_only) {
  json schema = json::object();
  schema["type"] = "object";
  schema["properties"] = properties.is_object() ? std::move(properties) : json::object();
  schema["required"] = json::array();
  for (auto& r : required) schema["required"].push_back(std::move(r));
  schema["additionalProperties"] = false;
  return CommandSpec{std::move(name), std::move(description), std::move(schema), read_only};
}

json schema_prop(std::string_view type, std::string_view description) {
  return json{{"type", std::string(type)}, {"description", std::string(description)}};
}

json enum_prop(std::string_view description, std::initializer_list<const char*> values) {
  json p = schema_prop("string", description);
  p["enum"] = json::array();
  for (const char* v : values) p["enum"].push_back(v);
  return p;
}

json list_prop(std::string_view item_type, std::string_view description) {
  json p = schema_prop("array", description);
  p["items"] = {{"type", std::string(item_type)}};
  return p;
}

json object_list_prop(std::string_view description, json item_properties, std::initializer_list<const char*> required) {
  json p = schema_prop("array", description);
  json items = {{"type", "object"}, {"properties", std::move(item_properties)}, {"required", json::array()}};
  for (const char* r : required) items["required"].push_back(r);
  p["items"] = std::move(items);
  return p;
}

json description_only(std::string_view description) { return json{{"description", std::string(description)}}; }

json midi_note_list_schema() {
  json props = json::object();
  props["pitch"] = schema_prop("integer", "MIDI note 0–127 (60 = middle C)");
  props["velocity"] = schema_prop("integer", "1–127");
  props["start"] = schema_prop("number", "Beats from clip start");
  props["length"] = schema_prop("number", "Beats");
  props["bend"] = schema_prop("array",
                              "Optional per-note pitch bend: [[beats from the note's start, semitones], ...] "
                              "joined by lines, e.g. [[0,-2],[0.25,0]] scoops up into the note. Followed by "
                              "the Velune synth.");
  props["pressure"] = schema_prop(
      "array", "Optional per-note pressure curve [[beats, 0-1], ...] (Velune source note_pressure): a swell on one note.");
  props["slide"] = schema_prop("array", "Optional per-note slide curve [[beats, 0-1], ...] (Velune source note_slide).");
  json items = json::object();
  items["type"] = "object";
  items["properties"] = std::move(props);
  items["required"] = json::array({"pitch", "start", "length"});
  return json{{"type", "array"}, {"items", std::move(items)}};
}

std::vector<CommandSpec> build_command_catalogue() {
  std::vector<CommandSpec> out = own_command_specs();
  for (const NamedSpecs& family : spec_families()) {
    std::vector<CommandSpec> more = family.specs();
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  // The library's entries take the place of the executor's own project
  // entries, right after project_get.
  return merge_library_entries(std::move(out), library_command_specs());
}

bool in_command_catalogue(std::string_view name) {
  static const std::set<std::string, std::less<>> kNames = [] {
    std::set<std::string, std::less<>> names;
    for (CommandSpec& spec : build_command_catalogue()) names.insert(std::move(spec.name));
    return names;
  }();
  return kNames.find(name) != kNames.end();
}

std::vector<CommandSpec> merge_library_entries(std::vector<CommandSpec> catalogue, std::vector<CommandSpec> library) {
  std::vector<CommandSpec> out;
  out.reserve(catalogue.size() + library.size());
  bool inserted = false;
  for (CommandSpec& spec : catalogue) {
    bool replaced = false;
    for (const CommandSpec& own : library)
      if (own.name == spec.name) replaced = true;
    if (!replaced) {
      out.push_back(std::move(spec));
    } else if (!inserted) {
      out.insert(out.end(), library.begin(), library.end());
      inserted = true;
    }
  }
  if (!inserted) out.insert(out.end(), library.begin(), library.end());
  return out;
}

json catalogue_json(const std::vector<CommandSpec>& specs) {
  json out = json::array();
  for (const CommandSpec& s : specs) out.push_back(s);
  return out;
}

}  // namespace vornell
