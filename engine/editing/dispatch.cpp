// The executor's entry points into the editing commands.
#include "engine/editing/commands.h"
#include "engine/editing/editing.h"

namespace vornell {

using nlohmann::json;

std::optional<CommandResult> run_editing_command(Engine& engine, const std::string& name, json& args) {
  using namespace editing;
  using Handler = CommandResult (*)(Engine&, const json&);
  static const std::pair<const char*, Handler> kTable[] = {
      {"track_add", track_add},
      {"track_remove", track_remove},
      {"track_set", track_set},
      {"track_set_instrument", track_set_instrument},
      {"master_set", master_set},
      {"midi_clip_create", midi_clip_create},
      {"midi_notes_set", midi_notes_set},
      {"midi_quantize", midi_quantize},
      {"midi_transpose", midi_transpose},
      {"fx_add", fx_add},
      {"fx_remove", fx_remove},
      {"fx_move", fx_move},
      {"eq_band_add", eq_band_add},
      {"clip_set", clip_set},
      {"clip_move", clip_move},
      {"clip_split", clip_split},
      {"clip_duplicate", clip_duplicate},
      {"clip_delete", clip_delete},
      {"clip_revert", clip_revert},
      {"clip_import", clip_import},
  };
  for (const auto& [n, handler] : kTable)
    if (name == n) return handler(engine, args);
  return std::nullopt;
}

std::optional<CommandResult> run_track_clone_command(Engine& engine, const std::string& name, json& args) {
  if (name == "fx_copy") return editing::fx_copy(engine, args);
  if (name == "track_duplicate") return editing::track_duplicate(engine, args);
  return std::nullopt;
}

std::vector<CommandSpec> track_clone_command_specs() {
  std::vector<CommandSpec> out;
  json dup = json::object();
  dup["track"] = schema_prop("string", "Track id or name");
  dup["name"] = schema_prop("string", "Name of the copy (default: \"<name> copy\")");
  dup["clips"] = schema_prop("boolean", "Copy the clips too (default true). false = an empty track set up like the source");
  dup["automation"] = schema_prop("boolean", "Copy the automation lanes (default true)");
  out.push_back(object_schema(
      "track_duplicate",
      "Duplicate a track with everything on it, one undo step: instrument and inserts with all their settings (VST3/AU "
      "plugins keep their full state), bypass, order, key inputs (sidechains), sends, output routing, fader, pan, "
      "mute/solo, automation (lanes of the copied devices follow the copies) and, unless clips=false, its clips. The copy "
      "goes right after the source, is not record-armed and does not monitor. Returns the new track.",
      dup, {"track"}, false));
  json copy = json::object();
  copy["from_target"] = schema_prop("string", "Track id/name or \"master\" the insert is on");
  copy["plugin"] = schema_prop("string", "Insert id, type or name on from_target");
  copy["to_target"] = json{{"anyOf", json::array({json{{"type", "string"}},
                                                  json{{"type", "array"}, {"items", json{{"type", "string"}}}}})},
                           {"description", "Track id/name or \"master\", or an array of them"}};
  copy["index"] = schema_prop("integer",
                              "Position in each destination chain (default: the end; on the source's own chain, right "
                              "after the original)");
  copy["move"] = schema_prop("boolean",
                             "Remove the original (default false). Only to another target; use fx_move within a chain");
  out.push_back(object_schema(
      "fx_copy",
      "Copy an insert with all its settings onto another track, a bus, the master, or several at once, one undo step "
      "(\"put the same compressor on the backing vocals\", \"copy that reverb to the master\"). Built-ins carry every "
      "parameter, bypass and key input; VST3/AU plugins carry their full current state. to_target may be the same track "
      "(a second copy after the original). move=true takes it off the source in the same step (moving a device to another "
      "strip without losing its settings). A key input that would feed back or key a track from itself is dropped and "
      "reported.",
      copy, {"from_target", "plugin", "to_target"}, false));
  return out;
}

}  // namespace vornell
