// Track add, remove and settings, the track instrument and the master fader.
#include <algorithm>
#include <cmath>
#include <set>

#include "engine/commands/args.h"
#include "engine/commands/device_records.h"
#include "engine/commands/text.h"
#include "engine/commands/transaction.h"
#include "engine/dsp/catalogue.h"
#include "engine/editing/commands.h"
#include "engine/editing/support.h"
#include "engine/model/document.h"
#include "engine/runtime/engine.h"

namespace vornell::editing {

using nlohmann::json;

namespace {

json track_json(const Track& track) {
  json out = serialize_track(track);
  return out;
}

Track* track_by_id(Project& project, const std::string& id) { return project.find_track(id); }

}  // namespace

std::optional<std::string> parse_cue_output(std::string_view input) {
  std::string text = cmdtext::ascii_lower(cmdtext::trim(input));
  if (text == "monitor" || text == "monitor only" || text == "cue") return std::string("monitor");
  std::string_view rest = text;
  bool prefixed = false;
  for (std::string_view prefix : {"outputs", "output", "out", "hw"}) {
    if (rest.substr(0, prefix.size()) == prefix) {
      rest.remove_prefix(prefix.size());
      prefixed = true;
      break;
    }
  }
  if (!prefixed) return std::nullopt;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == ':')) rest.remove_prefix(1);
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0 || digits > 6) return std::nullopt;
  if (digits < rest.size()) {
    char end = rest[digits];
    if (end != '-' && end != '/' && end != '+' && end != ' ') return std::nullopt;
  }
  int number = std::stoi(std::string(rest.substr(0, digits)));
  if (number == 3) return std::string("out 3-4");
  if (number == 5) return std::string("out 5-6");
  if (number == 7) return std::string("out 7-8");
  return std::nullopt;
}

CommandResult track_add(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    std::optional<std::string> kind_text = arg_str_opt(a, "kind");
    TrackKind kind = TrackKind::audio;
    std::string word = "Audio";
    if (kind_text == "instrument") {
      kind = TrackKind::instrument;
      word = "Instrument";
    } else if (kind_text == "bus") {
      kind = TrackKind::bus;
      word = "Bus";
    }
    std::size_t index = project.tracks.size();
    std::string name = word + " " + std::to_string(index + 1);
    if (std::optional<std::string> given = arg_str_opt(a, "name")) name = *given;
    Track track = Track::create(kind, name, index);
    if (std::optional<std::string> color = arg_str_opt(a, "color")) track.color = *color;
    if (kind == TrackKind::instrument) {
      Result<Plugin> synth = make_plugin(engine, "synth", std::nullopt);
      if (!synth) return std::move(synth).take_error();
      track.instrument = std::move(*synth);
    }
    json out = track_json(track);
    project.tracks.push_back(std::move(track));
    return out;
  });
}

CommandResult track_remove(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    std::vector<std::string> names;
    if (a.is_object()) {
      auto it = a.find("tracks");
      if (it != a.end() && it->is_array())
        for (const json& v : *it)
          if (v.is_string()) names.push_back(v.get<std::string>());
    }
    if (std::optional<std::string> one = arg_str_opt(a, "track")) names.push_back(*one);
    if (names.empty()) return fail("give `track` or `tracks`");
    std::vector<std::string> ids;
    for (const std::string& n : names) {
      Result<std::string> id = resolve_track_id(project, n);
      if (!id) return std::move(id).take_error();
      if (std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
    }
    std::set<std::string> gone(ids.begin(), ids.end());
    auto& tracks = project.tracks;
    erase_if(tracks, [&](const Track& t) { return gone.count(t.id) > 0; });
    for (Track& t : tracks.edit()) {
      if (gone.count(t.output)) t.output = "master";
      t.sends.erase(std::remove_if(t.sends.begin(), t.sends.end(), [&](const TrackSend& s) { return gone.count(s.bus) > 0; }),
                    t.sends.end());
    }
    // Lanes, MIDI mappings and the video link that named the removed tracks
    // or their devices go in the same step; sidechain keys are cleared by the
    // routing check that follows every edit.
    drop_dangling_references(project);
    json out = json::object();
    if (ids.size() == 1) {
      out["removed"] = ids.front();
    } else {
      out["removed"] = json::array();
      for (const std::string& id : ids) out["removed"].push_back(id);
    }
    return out;
  });
}

CommandResult track_set(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    Result<std::string> text = arg_str(a, "track");
    if (!text) return std::move(text).take_error();
    Result<std::string> id = resolve_track_id(project, *text);
    if (!id) return std::move(id).take_error();
    const TrackKind own_kind = track_by_id(project, *id)->kind;

    std::optional<std::string> output;
    if (std::optional<std::string> wanted = arg_str_opt(a, "output")) {
      if (*wanted == "master") {
        output = "master";
      } else if (std::optional<std::string> cue = parse_cue_output(*wanted)) {
        output = *cue;
      } else {
        Result<std::string> bus = resolve_track_id(project, *wanted);
        if (!bus) return std::move(bus).take_error();
        if (track_by_id(project, *bus)->kind != TrackKind::bus)
          return fail("a track can only output to \"master\" or a bus track");
        output = *bus;
      }
    }

    std::optional<std::vector<TrackSend>> sends;
    if (a.is_object() && a.contains("sends") && a["sends"].is_array()) {
      sends.emplace();
      for (const json& element : a["sends"]) {
        if (!element.is_object() || !element.contains("bus") || !element["bus"].is_string())
          return fail("send needs 'bus'");
        Result<std::string> bus = resolve_track_id(project, element["bus"].get<std::string>());
        if (!bus) return std::move(bus).take_error();
        if (track_by_id(project, *bus)->kind != TrackKind::bus)
          return fail("sends go to bus tracks — create one with track_add kind=bus");
        double level = -12.0;
        if (std::optional<double> l = arg_number_opt(element, "level_db")) level = *l;
        sends->push_back(TrackSend{*bus, std::clamp(level, -60.0, 12.0)});
      }
      if (!sends->empty() && own_kind == TrackKind::bus)
        return fail("a bus cannot send to another bus yet: put the sends on the tracks that feed this bus instead");
    }

    Track& track = *track_by_id(project, *id);
    if (std::optional<std::string> v = arg_str_opt(a, "name")) track.name = *v;
    if (std::optional<std::string> v = arg_str_opt(a, "color")) track.color = *v;
    if (std::optional<double> v = arg_number_opt(a, "volume_db")) track.volume_db = std::clamp(*v, -60.0, 12.0);
    if (std::optional<double> v = arg_number_opt(a, "pan")) track.pan = std::clamp(*v, -1.0, 1.0);
    if (std::optional<bool> v = arg_bool(a, "mute")) track.mute = *v;
    if (std::optional<bool> v = arg_bool(a, "solo")) track.solo = *v;
    if (std::optional<bool> v = arg_bool(a, "armed")) track.armed = *v;
    if (std::optional<bool> v = arg_bool(a, "monitor")) track.monitor = *v;
    if (std::optional<bool> v = arg_bool(a, "low_latency")) track.low_latency = *v;
    if (a.is_object() && a.contains("midi_in")) {
      // The command entry has already turned the text into a device name
      // (text) or "every input" (anything else).
      const json& m = a["midi_in"];
      if (m.is_string()) track.midi_in = m.get<std::string>();
      else track.midi_in.reset();
    }
    if (std::optional<std::uint64_t> ch = member_unsigned(a, "midi_channel")) {
      if (*ch > 16) return fail("midi_channel is 1-16, or 0 for all channels");
      track.midi_ch = static_cast<std::uint8_t>(*ch);
    }
    if (a.is_object() && a.contains("input") && a["input"].is_array()) {
      std::vector<std::uint64_t> channels;
      for (const json& v : a["input"]) {
        if (channels.size() == 2) break;
        if (std::optional<std::uint64_t> channel = json_unsigned(v)) channels.push_back(*channel);
      }
      track.input = std::move(channels);
    }
    if (output && track.kind == TrackKind::bus) return fail("buses always output to master for now");
    if (output) track.output = *output;
    if (sends) track.sends = std::move(*sends);
    return track_json(track);
  });
}

CommandResult track_set_instrument(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    Result<std::string> text = arg_str(a, "track");
    if (!text) return std::move(text).take_error();
    Result<std::string> id = resolve_track_id(project, *text);
    if (!id) return std::move(id).take_error();
    if (project.find_track(*id)->kind != TrackKind::instrument)
      return fail("instruments go on instrument tracks (track_add kind=instrument)");
    Result<std::string> type = arg_str(a, "type");
    if (!type) return std::move(type).take_error();
    Result<std::optional<ParamMap>> params = parse_params_object(a);
    if (!params) return std::move(params).take_error();
    Result<Plugin> device = make_plugin(engine, *type, *params);
    if (!device) return std::move(device).take_error();
    if (!plugin_is_instrument(*device)) return fail("'" + device->name + "' is an effect, not an instrument — use fx_add");
    json out = serialize_plugin(*device);
    project.find_track(*id)->instrument = std::move(*device);
    // Lanes and MIDI mappings of the replaced instrument go in the same step.
    drop_dangling_references(project);
    return out;
  });
}

CommandResult master_set(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    Result<double> level = arg_number(a, "volume_db");
    if (!level) return std::move(level).take_error();
    project.master.volume_db = std::clamp(*level, -60.0, 6.0);
    return json{{"volume_db", project.master.volume_db}};
  });
}

bool plugin_is_instrument(const Plugin& device) {
  if (device.kind != PluginKind::builtin) return false;  // no scanned plugins in this build
  const DeviceSpec* spec = find_device_spec(device.type);
  return spec && spec->is_instrument;
}

}  // namespace vornell::editing
