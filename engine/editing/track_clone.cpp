// Device copy (fx_copy) and track duplication (track_duplicate).
#include "engine/editing/track_clone.h"

#include <algorithm>
#include <cmath>

#include "engine/commands/args.h"
#include "engine/commands/routing.h"
#include "engine/commands/runtime_sync.h"
#include "engine/commands/text.h"
#include "engine/commands/transaction.h"
#include "engine/editing/commands.h"
#include "engine/editing/editing.h"
#include "engine/editing/support.h"
#include "engine/model/document.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"

namespace vornell {

using nlohmann::json;

Plugin clone_plugin_with_new_id(const EngineState&, const Plugin& device) {
  Plugin copy = device;
  copy.id = new_id("fx");
  return copy;
}

std::pair<Track, IdMap> clone_track(const EngineState& state, const Track& source) {
  IdMap ids;
  std::optional<Plugin> instrument, midi_fx;
  if (source.instrument) {
    instrument = clone_plugin_with_new_id(state, *source.instrument);
    ids[source.instrument->id] = instrument->id;
  }
  if (source.midi_fx) {
    midi_fx = clone_plugin_with_new_id(state, *source.midi_fx);
    ids[source.midi_fx->id] = midi_fx->id;
  }
  std::vector<Plugin> chain;
  for (const Plugin& p : source.chain) {
    chain.push_back(clone_plugin_with_new_id(state, p));
    ids[p.id] = chain.back().id;
  }
  Track copy = source;
  copy.id = new_id("trk");
  copy.name = source.name + " copy";
  copy.clips.clear();
  copy.automation.lanes.clear();
  copy.automation.mode = AutomationMode::read;
  copy.solo = false;
  copy.armed = false;
  copy.monitor = false;
  copy.instrument = std::move(instrument);
  copy.midi_fx = std::move(midi_fx);
  copy.chain = std::move(chain);
  return {std::move(copy), std::move(ids)};
}

std::vector<Clip> copy_clips_with_new_ids(const std::vector<Clip>& clips) {
  std::vector<Clip> out = clips;
  for (Clip& c : out) c.id = new_id("clip");
  return out;
}

Result<std::string> insert_track_copy(const EngineState& state, Project& project, const std::string& source_id,
                                      const std::optional<std::string>& name, bool clips, bool automation) {
  const Track* source = project.find_track(source_id);
  if (!source) return fail("no track '" + source_id + "'");
  auto [copy, ids] = clone_track(state, *source);
  if (automation) {
    copy.automation.mode = source->automation.mode;
    copy.automation.lanes = source->automation.lanes;
    for (Lane& lane : copy.automation.lanes.edit()) {
      std::string_view param = lane.param;
      if (param.rfind("fx:", 0) != 0) continue;
      std::string_view rest = param.substr(3);
      std::size_t colon = rest.find(':');
      if (colon == std::string_view::npos) continue;
      auto it = ids.find(std::string(rest.substr(0, colon)));
      if (it != ids.end()) lane.param = "fx:" + it->second + ":" + std::string(rest.substr(colon + 1));
    }
  }
  auto pos = std::find_if(project.tracks.begin(), project.tracks.end(), [&](const Track& t) { return t.id == source_id; });
  if (pos == project.tracks.end()) return fail("track vanished");
  if (clips) copy.clips = copy_clips_with_new_ids(pos->clips);
  if (name && !cmdtext::trim(*name).empty()) {
    copy.name = *name;
  } else {
    auto taken = [&](const std::string& n) {
      return std::any_of(project.tracks.begin(), project.tracks.end(),
                         [&](const Track& t) { return cmdtext::ascii_iequal(t.name, n); });
    };
    std::string candidate = pos->name + " copy";
    for (std::uint64_t n = 2; taken(candidate); ++n) candidate = pos->name + " copy " + std::to_string(n);
    copy.name = candidate;
  }
  std::string id = copy.id;
  project.tracks.insert(pos + 1, std::move(copy));
  return id;
}

namespace editing {

namespace {

Result<std::string> resolve_target_id(const Project& project, std::string_view text) {
  if (cmdtext::ascii_iequal(text, "master")) return std::string("master");
  return resolve_track_id(project, text);
}

std::string target_display_name(const Project& project, const std::string& id) {
  if (id == "master") return "Master";
  if (const Track* t = project.find_track(id)) return t->name;
  return id;
}

}  // namespace

CommandResult fx_copy(Engine& engine, const json& args) {
  Result<std::string> from_text = arg_str(args, "from_target");
  if (!from_text) return std::move(from_text).take_error();
  Result<std::string> plugin_text = arg_str(args, "plugin");
  if (!plugin_text) return std::move(plugin_text).take_error();
  std::vector<std::string> to_texts;
  static const json kAbsent;
  const json& to = args.is_object() && args.contains("to_target") ? args.at("to_target") : kAbsent;
  if (to.is_string()) {
    to_texts.push_back(to.get<std::string>());
  } else if (to.is_array()) {
    for (const json& v : to)
      if (v.is_string()) to_texts.push_back(v.get<std::string>());
    if (to_texts.empty()) return fail("'to_target' is empty");
  } else {
    return fail("missing 'to_target': a track id/name or \"master\", or an array of them");
  }
  const bool move = arg_bool(args, "move").value_or(false);
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    // The lock is held for the whole step; the state is read for the copies.
    const EngineState& state = engine.state;
    Result<std::string> from = resolve_target_id(project, *from_text);
    if (!from) return std::move(from).take_error();
    // state.project is the live project the step edits.
    Result<Plugin> found = find_plugin_on_target(state, *from, *plugin_text);
    if (!found) return std::move(found).take_error();
    const Plugin source = *found;
    {
      Result<std::vector<Plugin>*> chain = target_chain(project, *from);
      if (!chain) return std::move(chain).take_error();
      bool in_chain = std::any_of((*chain)->begin(), (*chain)->end(), [&](const Plugin& p) { return p.id == source.id; });
      if (!in_chain)
        return fail("'" + source.name +
                    "' is the track's instrument, not an insert: use track_duplicate to copy the whole track, or "
                    "track_set_instrument");
    }
    std::vector<std::string> destinations;
    for (const std::string& text : to_texts) {
      Result<std::string> id = resolve_target_id(project, text);
      if (!id) return std::move(id).take_error();
      if (std::find(destinations.begin(), destinations.end(), *id) == destinations.end()) destinations.push_back(*id);
    }
    if (move) {
      if (destinations.size() != 1) return fail("move=true takes exactly one to_target");
      if (destinations.front() == *from) return fail("that is the chain it is already on: use fx_move to reorder");
    }
    json copies = json::array();
    json notes = json::array();
    for (const std::string& dest : destinations) {
      Plugin copy = clone_plugin_with_new_id(state, source);
      const std::string dest_name = target_display_name(project, dest);
      if (copy.sidechain && copy.sidechain->source == dest) {
        copy.sidechain.reset();
        notes.push_back(copy.name + " on " + dest_name + ": key input dropped (it was keyed from this track)");
      }
      Result<std::vector<Plugin>*> chain = target_chain(project, dest);
      if (!chain) return std::move(chain).take_error();
      auto& list = **chain;
      std::size_t at = list.size();
      if (std::optional<double> index = arg_number_opt(a, "index")) {
        double v = std::trunc(*index);
        at = !(v > 0) ? 0 : v >= static_cast<double>(list.size()) ? list.size() : static_cast<std::size_t>(v);
      } else if (dest == *from) {
        auto it = std::find_if(list.begin(), list.end(), [&](const Plugin& p) { return p.id == source.id; });
        at = it == list.end() ? list.size() : static_cast<std::size_t>(it - list.begin()) + 1;
      }
      const std::string copy_id = copy.id, copy_name = copy.name;
      const bool keyed = copy.sidechain.has_value();
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
      if (keyed) {
        Project trial = project.clone();
        if (!check_routing(trial).ok()) {
          if (Plugin* live = find_plugin_mut(project, copy_id)) live->sidechain.reset();
          notes.push_back(copy_name + " on " + dest_name + ": key input dropped (it would feed back)");
        }
      }
      json entry = json::object();
      entry["target"] = dest;
      entry["target_name"] = dest_name;
      entry["id"] = copy_id;
      entry["name"] = copy_name;
      entry["index"] = at;
      copies.push_back(std::move(entry));
    }
    if (move) {
      sync_device_states(engine.state);
      Result<std::vector<Plugin>*> chain = target_chain(project, *from);
      if (!chain) return std::move(chain).take_error();
      auto& list = **chain;
      list.erase(std::remove_if(list.begin(), list.end(), [&](const Plugin& p) { return p.id == source.id; }), list.end());
      // The moved device's lanes and MIDI mappings named the old id.
      drop_dangling_references(project);
    }
    json out = json::object();
    out["copies"] = std::move(copies);
    out["move"] = move;
    if (!notes.empty()) out["notes"] = std::move(notes);
    return out;
  });
}

CommandResult track_duplicate(Engine& engine, const json& args) {
  Result<std::string> text = arg_str(args, "track");
  if (!text) return std::move(text).take_error();
  std::optional<std::string> name = arg_str_opt(args, "name");
  const bool clips = arg_bool(args, "clips").value_or(true);
  const bool automation = arg_bool(args, "automation").value_or(true);
  return edit_project(engine, args, [&](Project& project, const json&) -> CommandResult {
    Result<std::string> id = resolve_track_id(project, *text);
    if (!id) return std::move(id).take_error();
    Result<std::string> copy = insert_track_copy(engine.state, project, *id, name, clips, automation);
    if (!copy) return std::move(copy).take_error();
    return serialize_track(*project.find_track(*copy));
  });
}

}  // namespace editing
}  // namespace vornell
