#include "engine/midi/midi_map.h"

#include <algorithm>
#include <cmath>

#include "engine/commands/args.h"
#include "engine/commands/text.h"
#include "engine/commands/transaction.h"
#include "engine/midi/learn.h"
#include "engine/model/document.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"

namespace vornell {

using nlohmann::json;

std::string cc_name(std::uint8_t number) {
  switch (number) {
    case 1: return "Mod wheel";
    case 2: return "Breath";
    case 4: return "Foot";
    case 7: return "Volume";
    case 10: return "Pan";
    case 11: return "Expression";
    case 64: return "Sustain";
    case 65: return "Portamento";
    case 66: return "Sostenuto";
    case 67: return "Soft pedal";
    case 74: return "Brightness";
    case 128: return "Pitch bend";
    case 129: return "Aftertouch";
    default: return "CC " + std::to_string(number);
  }
}

namespace {

std::string trim(const std::string& text) {
  // Unicode white space: the ASCII set plus the no-break and other spaces
  // met in pasted text, handled on whole UTF-8 sequences.
  static const char* const kSpaces[] = {"\xC2\xA0", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
                                        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                                        "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                        "\xE2\x81\x9F", "\xE3\x80\x80", "\xC2\x85"};
  std::string s = text;
  auto strip = [&](bool front) {
    for (;;) {
      if (s.empty()) return;
      const char c = front ? s.front() : s.back();
      if (c == ' ' || (c >= '\t' && c <= '\r')) {
        if (front) s.erase(0, 1);
        else s.pop_back();
        continue;
      }
      bool hit = false;
      for (const char* sp : kSpaces) {
        const std::string_view w(sp);
        if (front ? s.starts_with(w) : s.ends_with(w)) {
          if (front) s.erase(0, w.size());
          else s.erase(s.size() - w.size());
          hit = true;
          break;
        }
      }
      if (!hit) return;
    }
  };
  strip(true);
  strip(false);
  return s;
}

}  // namespace

std::optional<std::uint8_t> parse_controller(const std::string& text) {
  const std::string t = cmdtext::lower(trim(text));
  static const std::pair<const char*, std::uint8_t> kNames[] = {
      {"mod", 1},        {"modwheel", 1},   {"mod wheel", 1},   {"modulation", 1},     {"breath", 2},
      {"volume", 7},     {"expression", 11}, {"pedal", 64},     {"damper", 64},        {"sustain", 64},
      {"sustain pedal", 64}, {"sostenuto", 66}, {"soft", 67},   {"soft pedal", 67},    {"bend", 128},
      {"pitch", 128},    {"pitchbend", 128}, {"pitch bend", 128}, {"pressure", 129},   {"aftertouch", 129},
      {"channel pressure", 129}};
  for (const auto& [name, number] : kNames)
    if (t == name) return number;
  std::string rest = t;
  while (rest.starts_with("cc")) rest.erase(0, 2);
  rest = trim(rest);
  if (!rest.empty() && rest.front() == '+') rest.erase(0, 1);
  if (rest.empty() || rest.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + unsigned(c - '0');
  }
  if (value >= 120) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

json describe_midi_mapping(const Project& project, const MidiMap& map, std::size_t index) {
  json out = json::object();
  out["index"] = index;
  out["cc"] = map.cc;
  out["ch"] = map.ch;
  out["port"] = map.port ? json(*map.port) : json(nullptr);
  if (map.track == "master") {
    out["track"] = "Master";
  } else {
    const Track* t = project.find_track(map.track);
    out["track"] = t ? t->name : std::string("(deleted track)");
  }
  if (!map.plugin) {
    out["plugin"] = nullptr;
  } else {
    std::string name = "(removed)";
    for (const Plugin* p : all_plugins(project))
      if (p->id == *map.plugin) {
        name = p->name;
        break;
      }
    out["plugin"] = name;
  }
  out["param"] = map.param;
  out["map"] = serialize_midi_map(map);
  return out;
}

namespace {

json map_json(const std::optional<MidiMap>& m) { return m ? serialize_midi_map(*m) : json(nullptr); }

CommandResult midi_learn_command(Engine& engine, const json& args) {
  bool on = !learn_armed();
  if (auto it = args.find("on"); it != args.end()) on = it->is_boolean() && it->get<bool>();
  std::optional<MidiMap> target;
  bool one = false;
  if (on) {
    if (std::optional<std::string> param = arg_str_opt(args, "param")) {
      std::optional<std::string> track = arg_str_opt(args, "track");
      if (!track) return fail("track is required with param");
      std::optional<std::string> plugin = arg_str_opt(args, "plugin");
      if (!plugin) {
        const std::string key = *param == "arm" ? "armed" : *param == "volume" ? "volume_db" : *param;
        target = touched_control(engine, "track_set", json{{"track", *track}, {key, 0}});
      } else {
        target = touched_control(engine, "fx_set",
                                 json{{"target", *track}, {"plugin", *plugin}, {"params", json{{*param, 0}}}});
      }
      if (!target) return fail("no control '" + *param + "' on that track or plugin");
      one = true;
    }
  }
  begin_learn(on, one, std::move(target));
  return json{{"learning", on}, {"one", one}};
}

CommandResult midi_learn_state_command() {
  LearnSnapshot s = learn_snapshot();
  json out = json::object();
  out["learning"] = s.armed;
  out["waiting_for"] = s.pending_target && !s.pending_control   ? "cc"
                       : s.pending_control && !s.pending_target ? "control"
                                                                : "either";
  out["touched"] = map_json(s.pending_target);
  if (s.pending_control) {
    json moved = json::object();
    moved["port"] = s.pending_port_name ? json(*s.pending_port_name) : json(nullptr);
    moved["ch"] = s.pending_control->channel;
    moved["cc"] = s.pending_control->controller;
    out["moved"] = std::move(moved);
  } else {
    out["moved"] = nullptr;
  }
  out["last"] = map_json(s.last_learned);
  return out;
}

bool same_hardware(const MidiMap& a, const MidiMap& b) {
  return a.cc == b.cc && (a.ch == b.ch || a.ch == 0 || b.ch == 0) && (!a.port || !b.port || *a.port == *b.port);
}

bool same_target(const MidiMap& a, const MidiMap& b) {
  return a.track == b.track && a.param == b.param && a.plugin == b.plugin;
}

CommandResult midi_map_add_command(Engine& engine, const json& args) {
  auto it = args.find("map");
  if (it == args.end()) return fail("map is required");
  Result<MidiMap> read = midi_map_from_value(*it);
  if (!read) return fail("map: " + read.error());
  if (read->cc > 119) return fail("CC 120-127 are channel mode messages and cannot be learned");
  const MidiMap added = *read;
  return edit_project(engine, args, [added](Project& p, const json&) -> CommandResult {
    std::erase_if(p.midi_map, [&](const MidiMap& m) { return same_hardware(m, added); });
    std::erase_if(p.midi_map, [&](const MidiMap& m) { return same_target(m, added); });
    p.midi_map.push_back(added);
    return json{{"mappings", p.midi_map.size()}};
  });
}

CommandResult midi_map_remove_command(Engine& engine, const json& args) {
  return edit_project(engine, args, [](Project& p, const json& a) -> CommandResult {
    if (auto it = a.find("index"); it != a.end() && it->is_number_integer() &&
                                   (it->is_number_unsigned() || it->get<std::int64_t>() >= 0)) {
      const std::uint64_t index = it->get<std::uint64_t>();
      if (index >= p.midi_map.size()) return fail("no such mapping");
      p.midi_map.erase(p.midi_map.begin() + static_cast<std::ptrdiff_t>(index));
      return json{{"mappings", p.midi_map.size()}};
    }
    if (auto it = a.find("all"); it != a.end() && it->is_boolean() && it->get<bool>()) {
      p.midi_map.clear();
      return json{{"mappings", 0}};
    }
    if (auto it = a.find("param"); it != a.end()) {
      const std::string param = it->is_string() ? it->get<std::string>() : std::string();
      std::optional<std::string> track = arg_str_opt(a, "track");
      if (!track) return fail("track is required with param");
      std::string id = "master";
      if (!cmdtext::ascii_iequal(*track, "master")) {
        Result<std::string> resolved = resolve_track_id(p, *track);
        if (!resolved) return std::move(resolved).take_error();
        id = *resolved;
      }
      const std::optional<std::string> plugin = arg_str_opt(a, "plugin");
      const std::size_t removed = std::erase_if(p.midi_map, [&](const MidiMap& m) {
        return m.track == id && m.plugin == plugin && m.param == param;
      });
      if (removed == 0) return fail("nothing is learned to that control");
      return json{{"mappings", p.midi_map.size()}};
    }
    return fail("give index (see midi_map_list), a control (track, plugin, param) or all=true");
  });
}

constexpr const char* kControllerError = "controller: sustain, bend, mod, aftertouch, expression, or \"cc N\" (0-119)";

CommandResult midi_ctl_set_command(Engine& engine, const json& args) {
  std::optional<std::string> text = arg_str_opt(args, "controller");
  std::optional<std::uint8_t> number = text ? parse_controller(*text) : std::nullopt;
  if (!number) return fail(kControllerError);
  std::vector<std::pair<double, double>> points;
  if (auto it = args.find("points"); it != args.end() && it->is_array()) {
    for (const json& e : *it) {
      if (!e.is_array() || e.size() < 2 || !e[0].is_number() || !e[1].is_number()) continue;
      points.emplace_back(e[0].get<double>(), e[1].get<double>());
    }
  }
  std::optional<std::string> clip_id = arg_str_opt(args, "clip");
  if (!clip_id) return fail("clip is required");
  const std::uint8_t num = *number;
  return edit_transaction_prerender(engine, args, [num, points, id = *clip_id](EngineState& state, const json&) -> CommandResult {
    Result<Clip*> found = find_clip_mut(state, id);
    if (!found) return std::move(found).take_error();
    Clip& clip = **found;
    if (clip.kind != ClipKind::midi) return fail("not a MIDI clip");
    std::erase_if(clip.ctl, [num](const Ctl& c) { return c.num == num; });
    for (const auto& [beat, value] : points) {
      double v = num == 128 ? std::clamp(value, -1.0, 1.0) * 8191.0 + 8192.0 : std::clamp(value, 0.0, 127.0);
      v = std::clamp(std::round(v), 0.0, 65535.0);
      clip.ctl.push_back(Ctl{beat > 0.0 ? beat : 0.0, num, static_cast<std::uint16_t>(v)});
    }
    std::stable_sort(clip.ctl.begin(), clip.ctl.end(), [](const Ctl& a, const Ctl& b) { return a.at < b.at; });
    const auto count = std::count_if(clip.ctl.begin(), clip.ctl.end(), [num](const Ctl& c) { return c.num == num; });
    return json{{"controller", cc_name(num)}, {"points", count}};
  });
}

}  // namespace

std::optional<CommandResult> run_midi_map_command(Engine& engine, const std::string& name, json& args) {
  static const json kEmpty = json::object();
  const json& in = args.is_object() ? args : kEmpty;
  if (name == "midi_learn") return midi_learn_command(engine, in);
  if (name == "midi_learn_state") return midi_learn_state_command();
  if (name == "midi_map_list") {
    EngineLock state = lock_project(engine);
    json list = json::array();
    for (std::size_t i = 0; i < state->project.midi_map.size(); ++i)
      list.push_back(describe_midi_mapping(state->project, state->project.midi_map[i], i));
    return CommandResult(json{{"mappings", std::move(list)}});
  }
  if (name == "midi_map_add") return midi_map_add_command(engine, in);
  if (name == "midi_map_remove") return midi_map_remove_command(engine, in);
  if (name == "midi_ctl_set") return midi_ctl_set_command(engine, in);
  return std::nullopt;
}

}  // namespace vornell
