#include "engine/tempo/timeline_commands.h"

#include "engine/library/library_state.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <thread>

#include "engine/commands/args.h"
#include "engine/commands/transaction.h"
#include "engine/dsp/catalogue.h"
#include "engine/dsp/param_values.h"
#include "engine/graph/graph.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"
#include "engine/tempo/model_access.h"
#include "engine/tempo/tempo_map.h"
#include "engine/tempo/tempo_track.h"
#include "engine/tempo/text_util.h"
#include "engine/tempo/time_args.h"

namespace vornell {

using nlohmann::json;
using tempo_text::json_unsigned;
using tempo_text::read_decimal;
using tempo_text::round3;
using tempo_text::trim;

namespace {

std::string meter_text(uint32_t num, uint32_t den) { return std::to_string(num) + "/" + std::to_string(den); }

// A time argument: a number is seconds, a text goes through parse_time, null
// or absent is nothing, anything else is "<key> is seconds or a bar".
Result<std::optional<double>> read_time_arg(const Project& project, const json& args, const char* key) {
  using Time = std::optional<double>;
  if (!args.is_object()) return Time{};
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return Time{};
  if (it->is_number()) return Time{it->get<double>()};
  if (it->is_string()) {
    Result<double> t = parse_time(project, it->get_ref<const std::string&>());
    if (!t.ok()) return fail(t.error());
    return Time{*t};
  }
  return fail(std::string(key) + " is seconds or a bar");
}

int64_t add_saturating(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
  return a + b;
}

std::string bar_beat_text(const TempoMap& map, double seconds) {
  BarPosition p = map.position_at_seconds(seconds);
  int64_t beat = saturate_i64(std::floor(p.beat_in_bar + 1e-6) + 1.0);
  return std::to_string(add_saturating(p.bar, 1)) + "." + std::to_string(beat);
}

// --- named outputs ---

struct NamedOutput {
  const char* name;
  const char* label;
};
constexpr NamedOutput kNamedOutputs[] = {
    {"monitor", "Monitor only"}, {"out 3-4", "Outputs 3-4"}, {"out 5-6", "Outputs 5-6"}, {"out 7-8", "Outputs 7-8"}};

// "monitor", "cue", "out 3-4", "outputs 5-6", "hw 7" ... to the index of a
// named output.
std::optional<size_t> parse_output_name(std::string_view text) {
  std::string t = tempo_text::ascii_lower(trim(text));
  if (t == "monitor" || t == "monitor only" || t == "cue") return 0;
  std::string_view rest;
  bool matched = false;
  for (std::string_view prefix : {"outputs", "output", "out", "hw"}) {
    if (tempo_text::starts_with(t, prefix)) {
      rest = std::string_view(t).substr(prefix.size());
      matched = true;
      break;
    }
  }
  if (!matched) return std::nullopt;
  while (!rest.empty() && (rest.front() == ':' || rest.front() == ' ')) rest.remove_prefix(1);
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0 || digits > 9) return std::nullopt;
  if (digits < rest.size()) {
    char c = rest[digits];
    if (c != '-' && c != '/' && c != '+' && c != ' ') return std::nullopt;
  }
  int n = std::stoi(std::string(rest.substr(0, digits)));
  if (n == 3 || n == 5 || n == 7) return size_t((n - 1) / 2);
  return std::nullopt;
}

std::optional<size_t> named_output_index(const std::string& output) {
  for (size_t i = 0; i < std::size(kNamedOutputs); ++i) {
    if (output == kNamedOutputs[i].name) return i;
  }
  return std::nullopt;
}

const char* kClickSounds[] = {"beep", "wood", "tick", "bell"};

double param_or(const Plugin* p, const char* name, double fallback) {
  if (p == nullptr) return fallback;
  auto it = p->params.find(name);
  return it == p->params.end() ? fallback : it->second;
}

json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

}  // namespace

// ------------------------------------------------------------------ meter

Result<std::optional<uint32_t>> arg_bar(const json& args, const char* key) {
  using Bar = std::optional<uint32_t>;
  if (!args.is_object()) return Bar{};
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return Bar{};
  std::optional<double> value;
  if (it->is_number()) {
    value = it->get<double>();
  } else if (it->is_string()) {
    std::string_view s = trim(it->get_ref<const std::string&>());
    while (tempo_text::starts_with(s, "bar")) s.remove_prefix(3);
    value = read_decimal(trim(s));
  }
  if (!value || std::isnan(*value)) return fail(std::string(key) + " is a bar number from 1");
  if (*value < 1) return fail("bars count from 1");
  return Bar{saturate_u32(std::floor(*value))};
}

Result<std::pair<uint32_t, uint32_t>> parse_meter(const json& value) {
  const char* shape = "a meter looks like \"17/8\" or [17, 8]";
  uint64_t num = 0, den = 0;
  if (value.is_string()) {
    std::string_view s = value.get_ref<const std::string&>();
    size_t slash = s.find('/');
    if (slash == std::string_view::npos) return fail(shape);
    auto n = tempo_text::read_u32(trim(s.substr(0, slash)));
    auto d = tempo_text::read_u32(trim(s.substr(slash + 1)));
    if (!n || !d) return fail(shape);
    num = *n;
    den = *d;
  } else if (value.is_array() && value.size() == 2) {
    auto n = json_unsigned(value[0]);
    auto d = json_unsigned(value[1]);
    if (!n || !d) return fail(shape);
    num = *n;
    den = *d;
  } else {
    return fail(shape);
  }
  std::string text = std::to_string(num) + "/" + std::to_string(den);
  if (num < 1 || num > 32) return fail(text + ": the top number must be 1 to 32");
  if (den != 1 && den != 2 && den != 4 && den != 8 && den != 16 && den != 32) {
    return fail(text + ": the bottom number must be 1, 2, 4, 8, 16 or 32");
  }
  return std::pair{uint32_t(num), uint32_t(den)};
}

json meter_map_json(const Project& project) {
  TempoMap map = TempoMap::of(project);
  json meters = json::array();
  for (const MeterSegment& m : map.meter_segments()) {
    json e = json::object();
    e["bar"] = add_saturating(m.bar, 1);
    e["sig"] = meter_text(m.num, m.den);
    e["num"] = m.num;
    e["den"] = m.den;
    e["time"] = round3(map.beat_to_seconds(m.beat));
    e["qn"] = round3(m.beat);
    e["bar_quarter_notes"] = round3(double(m.num) * 4.0 / double(m.den));
    meters.push_back(std::move(e));
  }
  json out = json::object();
  out["changes"] = meters.empty() ? 0 : meters.size() - 1;
  out["meters"] = std::move(meters);
  return out;
}

json meter_entry_json(const TempoMap& map, int64_t bar_from_zero) {
  double start_beat = map.bar_to_beat(bar_from_zero);
  double s0 = map.beat_to_seconds(start_beat);
  double s1 = map.beat_to_seconds(map.bar_to_beat(add_saturating(bar_from_zero, 1)));
  auto [num, den] = map.meter_at_beat(start_beat);
  json e = json::object();
  e["bar"] = add_saturating(bar_from_zero, 1);
  e["sig"] = meter_text(num, den);
  e["start"] = round3(s0);
  e["length_s"] = round3(s1 - s0);
  e["beats"] = num;
  e["beat_note"] = den;
  return e;
}

CommandResult meter_get_report(const Project& project, const json& args) {
  json out = meter_map_json(project);
  Result<std::optional<uint32_t>> bar = arg_bar(args, "bar");
  if (!bar.ok()) return fail(bar.error());
  if (bar->has_value()) out["at"] = meter_entry_json(TempoMap::of(project), int64_t(**bar) - 1);
  return out;
}

CommandResult apply_meter_set(Project& project, const json& args) {
  Result<std::optional<uint32_t>> bar_arg = arg_bar(args, "bar");
  if (!bar_arg.ok()) return fail(bar_arg.error());
  uint32_t bar = bar_arg->value_or(1);

  std::optional<std::pair<uint32_t, uint32_t>> meter;
  if (args.is_object()) {
    const json* given = nullptr;
    if (auto it = args.find("sig"); it != args.end()) {
      given = &*it;
    } else if (auto m = args.find("meter"); m != args.end()) {
      given = &*m;
    }
    if (given != nullptr) {
      auto parsed = parse_meter(*given);
      if (!parsed.ok()) return fail(parsed.error());
      meter = *parsed;
    } else {
      std::optional<uint64_t> num, den;
      if (auto it = args.find("num"); it != args.end()) num = json_unsigned(*it);
      if (auto it = args.find("den"); it != args.end()) den = json_unsigned(*it);
      if (num && den) {
        auto parsed = parse_meter(json::array({*num, *den}));
        if (!parsed.ok()) return fail(parsed.error());
        meter = *parsed;
      } else if (num || den) {
        return fail("give num and den together, or sig like \"17/8\"");
      }
    }
  }

  Result<std::optional<uint32_t>> from_arg = arg_bar(args, "from");
  if (!from_arg.ok()) return fail(from_arg.error());
  std::vector<SigPoint>& sigs = project.tempo.sigs;
  if (from_arg->has_value()) {
    uint32_t from = **from_arg;
    if (from >= 2) {
      auto found = std::find_if(sigs.begin(), sigs.end(), [&](const SigPoint& s) { return s.bar == from - 1; });
      if (found == sigs.end()) return fail("there is no meter change at bar " + std::to_string(from));
      if (!meter) meter = std::pair{tempo_model::sig_num(*found), tempo_model::sig_den(*found)};
      sigs.erase(std::remove_if(sigs.begin(), sigs.end(), [&](const SigPoint& s) { return s.bar == from - 1; }),
                 sigs.end());
    } else if (bar != 1) {
      return fail("bar 1's meter cannot move; set a change at another bar instead");
    }
  }
  if (!meter) return fail("give the meter: sig \"17/8\", or num and den");

  if (bar >= 2) {
    sigs.erase(std::remove_if(sigs.begin(), sigs.end(), [&](const SigPoint& s) { return s.bar == bar - 1; }),
               sigs.end());
    sigs.push_back(tempo_model::make_sig(bar - 1, meter->first, meter->second));
  } else {
    tempo_model::set_project_sig(project, meter->first, meter->second);
  }
  normalize_tempo_track(project);
  json out = meter_map_json(project);
  out["at"] = meter_entry_json(TempoMap::of(project), int64_t(bar) - 1);
  return out;
}

CommandResult apply_meter_remove(Project& project, const json& args) {
  std::vector<SigPoint>& sigs = project.tempo.sigs;
  bool all = args.is_object() && args.contains("all") && args["all"].is_boolean() && args["all"].get<bool>();
  if (all) {
    sigs.clear();
  } else {
    Result<std::optional<uint32_t>> bar_arg = arg_bar(args, "bar");
    if (!bar_arg.ok()) return fail(bar_arg.error());
    if (!bar_arg->has_value()) return fail("give the bar of the change to remove");
    uint32_t bar = **bar_arg;
    if (bar == 1) return fail("bar 1 always has a meter: set it with meter_set bar 1 instead");
    size_t before = sigs.size();
    sigs.erase(std::remove_if(sigs.begin(), sigs.end(), [&](const SigPoint& s) { return s.bar == bar - 1; }),
               sigs.end());
    if (sigs.size() == before) return fail("there is no meter change at bar " + std::to_string(bar));
  }
  normalize_tempo_track(project);
  return meter_map_json(project);
}

// ------------------------------------------------------------------ loop

json loop_json(const Project& project) {
  TempoMap map = TempoMap::of(project);
  json out = json::object();
  out["loop_enabled"] = project.loop_enabled;
  out["loop_start"] = round3(project.loop_start);
  out["loop_end"] = round3(project.loop_end);
  out["from"] = bar_beat_text(map, project.loop_start);
  out["to"] = bar_beat_text(map, project.loop_end);
  out["length_beats"] = round3(map.beats_between(project.loop_start, project.loop_end));
  return out;
}

CommandResult apply_loop_set(Project& project, const json& args) {
  TempoMap map = TempoMap::of(project);
  std::optional<double> start, end;
  if (args.is_object() && !args.empty()) {
    auto s = read_time_arg(project, args, "start");
    if (!s.ok()) return fail(s.error());
    start = *s;
    auto e = read_time_arg(project, args, "end");
    if (!e.ok()) return fail(e.error());
    end = *e;

    if (auto bars = args.find("bars"); bars != args.end() && bars->is_string()) {
      const std::string& text = bars->get_ref<const std::string&>();
      const char* shape = "bars looks like \"9-17\"";
      size_t dash = text.find('-');
      size_t en = text.find("\u2013");
      size_t cut = std::min(dash, en);
      if (cut == std::string::npos) return fail(shape);
      size_t width = cut == en && (dash == std::string::npos || en < dash) ? std::string("\u2013").size() : 1;
      auto left = read_decimal(trim(std::string_view(text).substr(0, cut)));
      auto right = read_decimal(trim(std::string_view(text).substr(cut + width)));
      if (!left || !right || std::isnan(*left) || std::isnan(*right)) return fail(shape);
      auto bar_time = [&](double v) {
        int64_t k = add_saturating(saturate_i64(std::trunc(std::max(v, 1.0))), -1);
        return map.beat_to_seconds(map.bar_to_beat(k));
      };
      start = bar_time(*left);
      end = bar_time(*right);
    }

    std::vector<std::string> ids;
    if (auto clips = args.find("clips"); clips != args.end() && clips->is_array()) {
      for (const json& id : *clips) {
        if (id.is_string()) ids.push_back(id.get<std::string>());
      }
    }
    if (auto clip = args.find("clip"); clip != args.end() && clip->is_string()) ids.push_back(clip->get<std::string>());
    if (!ids.empty()) {
      double lo = std::numeric_limits<double>::infinity();
      double hi = -std::numeric_limits<double>::infinity();
      for (const std::string& id : ids) {
        const Clip* found = nullptr;
        for (const Track& t : project.tracks) {
          for (const Clip& c : t.clips) {
            if (c.id == id) {
              found = &c;
              break;
            }
          }
          if (found != nullptr) break;
        }
        if (found == nullptr) return fail("no clip '" + id + "'");
        lo = std::min(lo, found->start);
        hi = std::max(hi, found->start + found->length);
      }
      start = lo;
      end = hi;
    }
  }
  double s = start.value_or(project.loop_start);
  double e = end.value_or(project.loop_end);
  if (std::isnan(e)) e = s;
  double lo = std::max(std::min(s, e), 0.0);
  double hi = std::max(std::max(s, e), 0.0);
  if (!(hi - lo >= 0.001)) return fail("the loop needs a start before its end");
  project.loop_start = lo;
  project.loop_end = hi;
  bool enabled = true;
  if (args.is_object()) {
    if (auto it = args.find("enabled"); it != args.end() && it->is_boolean()) enabled = it->get<bool>();
  }
  project.loop_enabled = enabled;
  return loop_json(project);
}

CommandResult apply_loop_nudge(Project& project, const json& args) {
  if (project.loop_end <= project.loop_start + 1e-6) return fail("there is no loop range yet: set one with loop_set");
  int64_t n = 1;
  if (args.is_object()) {
    if (auto it = args.find("bars"); it != args.end() && it->is_number()) n = saturate_i64(std::round(it->get<double>()));
  }
  TempoMap map = TempoMap::of(project);
  std::string edge = "both";
  if (args.is_object()) {
    if (auto it = args.find("edge"); it != args.end() && it->is_string()) edge = it->get<std::string>();
  }
  if (edge != "both" && edge != "start" && edge != "end") return fail("edge is both, start or end, not '" + edge + "'");
  auto move = [&](double t) {
    BarPosition p = map.position_at_seconds(t);
    int64_t k = std::max<int64_t>(add_saturating(p.bar, n), 0);
    double q = map.bar_to_beat(k);
    auto [num, den] = map.meter_at_beat(q);
    double offset = std::min(p.beat_in_bar * 4.0 / double(den), double(num) * 4.0 / double(den));
    return map.beat_to_seconds(q + offset);
  };
  double new_start = project.loop_start;
  double new_end = project.loop_end;
  if (edge == "start") {
    new_start = move(project.loop_start);
  } else if (edge == "end") {
    new_end = move(project.loop_end);
  } else {
    new_start = move(project.loop_start);
    double len = map.beats_between(project.loop_start, project.loop_end);
    new_end = map.beat_to_seconds(map.seconds_to_beat(new_start) + len);
  }
  if (!(new_end > new_start + 0.001)) return fail("that would leave the loop empty");
  project.loop_start = std::max(new_start, 0.0);
  project.loop_end = std::max(new_end, 0.0);
  return loop_json(project);
}

// ------------------------------------------------------------------ click tracks

bool is_click_track(const Track& track) {
  return track.instrument && track.instrument->kind == PluginKind::builtin && track.instrument->type == "click";
}

Result<std::string> find_click_track(const Project& project, const json& args) {
  if (args.is_object()) {
    if (auto it = args.find("track"); it != args.end() && it->is_string()) {
      const std::string& text = it->get_ref<const std::string&>();
      Result<std::string> id = resolve_track_id(project, text);
      if (!id.ok()) return id;
      const Track* t = project.find_track(*id);
      if (t == nullptr || !is_click_track(*t)) {
        return fail("'" + text + "' is not a click track (click_track_add makes one)");
      }
      return id;
    }
  }
  for (const Track& t : project.tracks) {
    if (is_click_track(t)) return t.id;
  }
  return fail("there is no click track: add one with click_track_add");
}

Status apply_click_settings(Project& project, const std::string& track_id, const json& args) {
  std::map<std::string, double, std::less<>> values;
  std::optional<std::string> output;
  if (args.is_object()) {
    if (auto it = args.find("sound"); it != args.end()) {
      if (it->is_number()) {
        double v = std::round(it->get<double>());
        values["sound"] = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 3.0);
      } else if (it->is_string()) {
        std::string t = tempo_text::ascii_lower(trim(it->get_ref<const std::string&>()));
        std::optional<int> index;
        for (int i = 0; i < 4 && !index; ++i) {
          if (t == kClickSounds[i] || (i == 0 && t == "sine") || (i == 1 && t.find("wood") != std::string::npos) ||
              (i == 3 && t == "cowbell")) {
            index = i;
          }
        }
        if (!index) return fail("no click sound '" + t + "': beep, wood, tick or bell");
        values["sound"] = *index;
      } else {
        return fail("sound is beep, wood, tick or bell");
      }
    }
    if (auto it = args.find("accent"); it != args.end()) {
      if (it->is_boolean()) {
        values["accent"] = it->get<bool>() ? 1.0 : 0.0;
      } else if (it->is_number()) {
        values["accent"] = it->get<double>() >= 0.5 ? 1.0 : 0.0;
      }
    }
    for (const char* key : {"accent_db", "subdivision", "level_db"}) {
      if (auto it = args.find(key); it != args.end() && it->is_number()) values[key] = it->get<double>();
    }
    if (auto it = args.find("output"); it != args.end() && it->is_string()) {
      const std::string& text = it->get_ref<const std::string&>();
      std::string lower = tempo_text::ascii_lower(text);
      if (lower == "mix" || lower == "master") {
        output = "master";
      } else if (auto named = parse_output_name(text)) {
        output = kNamedOutputs[*named].name;
      } else {
        Result<std::string> id = resolve_track_id(project, text);
        if (!id.ok()) {
          return fail("output '" + text +
                      "' is not \"monitor\", \"out 3-4\", \"out 5-6\", \"out 7-8\", \"master\" or a bus");
        }
        const Track* bus = project.find_track(*id);
        if (bus == nullptr || bus->kind != TrackKind::bus) return fail("output '" + text + "' is not a bus");
        output = *id;
      }
    }
  }
  Track* track = project.find_track(track_id);
  if (track == nullptr) return fail("no such track");
  if (output) track->output = *output;
  if (!track->instrument) return fail("the click track lost its instrument");
  // The device tables keep their maps with a transparent comparator; the
  // record's map is copied across and back.
  ParamMap params(track->instrument->params.begin(), track->instrument->params.end());
  if (Status s = set_builtin_params("click", params, values); !s.ok()) return s;
  track->instrument->params = std::map<std::string, double>(params.begin(), params.end());
  return {};
}

json click_json(const Track& track) {
  const Plugin* p = track.instrument ? &*track.instrument : nullptr;
  double sound = std::round(param_or(p, "sound", 0.0));
  size_t sound_index = std::isnan(sound) ? 0 : size_t(std::clamp(sound, 0.0, 3.0));
  std::optional<size_t> named = named_output_index(track.output);
  json out = json::object();
  out["track"] = track.id;
  out["name"] = track.name;
  out["sound"] = kClickSounds[sound_index];
  out["accent"] = param_or(p, "accent", 1.0) >= 0.5;
  out["accent_db"] = finite_or_null(param_or(p, "accent_db", 6.0));
  out["subdivision"] = finite_or_null(param_or(p, "subdivision", 1.0));
  out["level_db"] = finite_or_null(param_or(p, "level_db", -6.0));
  out["output"] = track.output;
  out["in_mix"] = !named.has_value();
  out["output_note"] = named ? std::string(kNamedOutputs[*named].label) + ": heard, never in a mix or export"
                             : std::string("in the mix (and in exports)");
  out["volume_db"] = finite_or_null(track.volume_db);
  out["mute"] = track.mute;
  out["solo"] = track.solo;
  return out;
}

CommandResult add_click_track(Project& project, const json& args) {
  std::string name = "Click";
  if (args.is_object()) {
    if (auto it = args.find("name"); it != args.end() && it->is_string()) name = it->get<std::string>();
  }
  Track track = Track::create(TrackKind::instrument, name, project.tracks.size());
  track.color = "#9aa1ab";
  track.output = "monitor";
  Plugin click;
  click.id = new_id("fx");
  click.kind = PluginKind::builtin;
  click.type = "click";
  click.name = "Click";
  click.bypass = false;
  click.isolate = true;
  if (const DeviceSpec* spec = find_device_spec("click")) {
    for (const ParamSpec& row : spec->params) click.params[std::string(row.name)] = row.default_value;
  }
  track.instrument = std::move(click);
  std::string id = track.id;
  project.tracks.push_back(std::move(track));
  if (Status s = apply_click_settings(project, id, args); !s.ok()) return fail(s.error());
  return click_json(*project.find_track(id));
}

CommandResult apply_click_set(Project& project, const json& args) {
  Result<std::string> id = find_click_track(project, args);
  if (!id.ok()) return fail(id.error());
  if (Status s = apply_click_settings(project, *id, args); !s.ok()) return fail(s.error());
  const Track* track = project.find_track(*id);
  if (track == nullptr) return fail("no such track");
  return click_json(*track);
}

Result<ClickBounceRange> click_bounce_range(const Project& project, const json& args) {
  Result<std::string> id = find_click_track(project, args);
  if (!id.ok()) return fail(id.error());
  TempoMap map = TempoMap::of(project);
  auto s = read_time_arg(project, args, "start");
  if (!s.ok()) return fail(s.error());
  double start = std::max(s->value_or(0.0), 0.0);
  auto e = read_time_arg(project, args, "end");
  if (!e.ok()) return fail(e.error());
  double end;
  if (e->has_value()) {
    end = **e;
  } else {
    double e0 = project_end(project);
    if (project.loop_enabled) e0 = std::max(e0, project.loop_end);
    int64_t k = map.position_at_seconds(e0).bar;
    if (!(std::fabs(map.bar_to_seconds(k) - e0) <= 1e-6)) k = add_saturating(k, 1);
    k = std::max<int64_t>(k, 8);
    end = map.bar_to_seconds(k);
  }
  if (!(start + 0.01 < end)) return fail("the range to bounce is empty");
  // The bounce is rendered into memory whole: a range is refused before
  // anything is allocated.
  if (auto refused = render_length_refusal("click_bounce", end - start, "bounce a shorter range with start and end")) {
    return fail(*refused);
  }
  return ClickBounceRange{*id, start, end};
}

std::optional<std::pair<std::vector<float>, std::vector<float>>> render_click_track(Engine& engine,
                                                                                    const std::string& track_id,
                                                                                    uint64_t first_frame,
                                                                                    uint64_t end_frame) {
  if (!engine.audio) return std::nullopt;
  AudioShared& shared = *engine.audio;
  if (!stop_audio_thread(shared).ok()) return std::nullopt;
  std::optional<std::pair<std::vector<float>, std::vector<float>>> out;
  std::shared_ptr<Graph> graph = shared.load_graph();
  if (graph) {
    for (size_t i = 0; i < graph->entries.size(); ++i) {
      if (graph->entries[i].id != track_id) continue;
      StereoAudio audio = render_graph_offline(*graph, first_frame, end_frame, RenderMode::TrackPostChain, i, true);
      out.emplace(std::move(audio.left), std::move(audio.right));
      break;
    }
  }
  graph.reset();
  resume_audio_thread(shared);
  return out;
}

namespace {

uint64_t frames_of(double seconds, double rate) {
  double f = std::round(seconds * rate);
  if (!(f > 0)) return 0;
  if (f >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return uint64_t(f);
}

}  // namespace

CommandResult click_bounce(Engine& engine, const json& args) {
  ClickBounceRange range;
  double rate;
  double volume_db;
  {
    EngineLock guard = lock_project(engine);
    Result<ClickBounceRange> r = click_bounce_range(guard->project, args);
    if (!r.ok()) return fail(r.error());
    range = *r;
    const Track* t = guard->project.find_track(range.track_id);
    if (t == nullptr) return fail("no such track");
    rate = guard->sample_rate;
    volume_db = t->volume_db;
  }
  auto rendered = render_click_track(engine, range.track_id, frames_of(range.start, rate), frames_of(range.end, rate));
  if (!rendered) return fail("the click track is not in the audio graph");
  std::vector<float>& left = rendered->first;
  std::vector<float>& right = rendered->second;
  size_t common = std::min(left.size(), right.size());
  bool mono = true;
  for (size_t i = 0; i < common && mono; ++i) {
    if (!(std::fabs(left[i] - right[i]) < 1e-7f)) mono = false;
  }
  std::vector<std::vector<float>> channels;
  channels.push_back(std::move(left));
  if (!mono) channels.push_back(std::move(right));
  float peak = 0.0f;
  for (const auto& ch : channels) {
    for (float v : ch) {
      if (!std::isnan(v)) peak = std::max(peak, std::fabs(v));
    }
  }
  std::string name = "Click";
  bool mute = true;
  if (args.is_object()) {
    if (auto it = args.find("name"); it != args.end() && it->is_string()) name = it->get<std::string>();
    if (auto it = args.find("mute_source"); it != args.end() && it->is_boolean()) mute = it->get<bool>();
  }

  EngineLock guard = lock_project(engine);
  EngineState& state = *guard;
  Project snapshot = state.project.clone();
  CommandResult value = [&]() -> CommandResult {
    // The WAV writer creates the folder when it is missing.
    Result<std::string> asset = add_rendered_asset(state, name, channels, project_audio_dir(engine, state.project).string());
    if (!asset.ok()) return fail(asset.error());
    Project& project = state.project;
    size_t index = project.tracks.size();
    for (size_t i = 0; i < project.tracks.size(); ++i) {
      if (project.tracks[i].id == range.track_id) index = i;
    }
    if (index == project.tracks.size()) return fail("no such track");
    Track source = project.tracks[index];
    Track track = Track::create(TrackKind::audio, name, project.tracks.size());
    track.color = source.color;
    track.pan = source.pan;
    track.output = source.output;
    Clip clip = Clip::new_audio(name, *asset, range.start, range.end - range.start);
    clip.gain_db = volume_db;
    std::string clip_id = clip.id;
    track.clips.push_back(std::move(clip));
    std::string track_id = track.id;
    project.tracks.insert(project.tracks.begin() + std::ptrdiff_t(index) + 1, std::move(track));
    if (mute) project.tracks[index].mute = true;
    json out = json::object();
    out["track"] = track_id;
    out["clip"] = clip_id;
    out["asset"] = *asset;
    out["start"] = round3(range.start);
    out["end"] = round3(range.end);
    out["seconds"] = round3(range.end - range.start);
    out["peak_dbfs"] = round3(20.0 * std::log10(std::max(double(peak), 1e-9)));
    out["channels"] = channels.size();
    out["output"] = source.output;
    out["source_muted"] = mute;
    return out;
  }();
  return finish_edit(engine, state, std::move(snapshot), std::move(value));
}

// ------------------------------------------------------------------ family

std::optional<CommandResult> run_timeline_command(Engine& engine, const std::string& name, json& args) {
  if (name == "meter_get") {
    EngineLock guard = lock_project(engine);
    return meter_get_report(guard->project, args);
  }
  if (name == "meter_set") return edit_project(engine, args, apply_meter_set);
  if (name == "meter_remove") return edit_project(engine, args, apply_meter_remove);
  if (name == "loop_set") return edit_project(engine, args, apply_loop_set);
  if (name == "loop_nudge") return edit_project(engine, args, apply_loop_nudge);
  if (name == "click_set") return edit_project(engine, args, apply_click_set);
  if (name == "click_bounce") return click_bounce(engine, args);
  bool click_kind = false;
  if (name == "track_add" && args.is_object()) {
    auto it = args.find("kind");
    click_kind = it != args.end() && it->is_string() && it->get_ref<const std::string&>() == "click";
  }
  if (name == "click_track_add" || click_kind) return edit_project(engine, args, add_click_track);
  return std::nullopt;
}

std::vector<CommandSpec> timeline_command_specs() {
  auto entry = [](const char* name, const char* description, json props, bool read_only) {
    return object_schema(name, description, std::move(props), {}, read_only);
  };
  std::vector<CommandSpec> out;
  out.push_back(entry(
      "meter_get",
      "The meter map: the song's signature at bar 1 and every signature change after it (bar, meter, the time and "
      "quarter note where it starts, how long its bars are). With `bar` also that bar's meter, start time and length. "
      "Bars always count from 1 and follow every change (a 17/8 bar is 8.5 quarter notes).",
      json{{"bar", schema_prop("integer", "A bar to describe (from 1)")}}, true));
  out.push_back(entry(
      "meter_set",
      "Set the meter from a bar onward: any meter, e.g. 17/8, 7/8, 5/4, 3/4 (\"bar 9 is 7/8\", \"go to 17/8 at bar "
      "25\"). Bar 1 sets the song's own signature. The change lasts until the next change; to make one odd bar, also "
      "set the meter back at the bar after it. `from` moves an existing change to `bar` (keeping its meter unless sig "
      "is given). Nothing moves in time: clips, automation and markers stay where they are, and the ruler, grid, "
      "snap, click, bar numbers, quantize and pattern sync follow the new bars. One undo step.",
      json{{"bar", schema_prop("integer", "Bar from 1 where the meter starts (default 1)")},
           {"sig", {{"description", "Meter: \"17/8\", \"7/8\", [5, 4]. Top 1-32, bottom 1, 2, 4, 8, 16 or 32"}}},
           {"num", schema_prop("integer", "Or: beats per bar, 1-32")},
           {"den", schema_prop("integer", "Or: the beat note, 1, 2, 4, 8, 16 or 32")},
           {"from", schema_prop("integer", "Move the change that is at this bar to `bar`")}},
      false));
  out.push_back(entry("meter_remove",
                      "Remove the meter change at a bar (the meter before it carries on). `all`: remove every change, "
                      "keeping the song's own signature.",
                      json{{"bar", schema_prop("integer", "Bar from 1 with a change (not 1)")},
                           {"all", schema_prop("boolean", "")}},
                      false));
  out.push_back(entry(
      "loop_set",
      "Set the loop range (and turn it on unless enabled=false). start/end take seconds or bars (\"9\", \"17\"); or "
      "`bars`: \"9-17\" loops bar 9 up to the start of bar 17. `clip`: loop a clip, `clips`: the span of several. One "
      "undo step.",
      json{{"start", schema_prop("string", "Seconds (number) or a bar (\"9\")")},
           {"end", schema_prop("string", "Seconds or a bar")},
           {"bars", schema_prop("string", "\"9-17\": from the start of bar 9 to the start of bar 17")},
           {"clip", schema_prop("string", "Loop this clip")},
           {"clips",
            {{"type", "array"}, {"items", {{"type", "string"}}}, {"description", "Loop the span of these clips"}}},
           {"enabled", schema_prop("boolean", "Default true")}},
      false));
  out.push_back(entry("loop_nudge",
                      "Move the loop range, or one of its edges, by whole bars (following meter changes): bars +1 "
                      "moves it a bar later. edge start / end lengthens or shortens it from that side. One undo step.",
                      json{{"bars", schema_prop("integer", "Bars to move, negative = earlier (default 1)")},
                           {"edge",
                            {{"type", "string"},
                             {"enum", {"both", "start", "end"}},
                             {"description", "Default both (the whole loop)"}}}},
                      false));
  const char* outputs = "\"monitor\" (default), \"out 3-4\", \"out 5-6\", \"out 7-8\", \"master\" or a bus";
  out.push_back(entry(
      "click_track_add",
      "Add a click track: the metronome as a track of its own, following the tempo and meter maps, with its own "
      "fader, mute, solo, inserts and output. Its output defaults to \"monitor\" (heard, but never in the mix, a "
      "bounce or an export); \"out 3-4\" sends it to a separate pair of hardware outputs (a drummer's headphones); "
      "\"master\" puts it in the mix. Solo-safe while it is monitor-only.",
      json{{"name", schema_prop("string", "Default \"Click\"")},
           {"sound", schema_prop("string", "beep (default), wood, tick or bell")},
           {"subdivision", schema_prop("integer", "1 beats (default), 2, 3 or 4 clicks per beat")},
           {"accent", schema_prop("boolean", "Accent the first beat of each bar (default true)")},
           {"output", schema_prop("string", outputs)}},
      false));
  out.push_back(entry(
      "click_set",
      "Change a click track: sound (beep, wood, tick, bell), accent on/off and how much (accent_db), subdivision, "
      "level_db, and output (\"monitor\", \"out 3-4\", \"master\" ...). Without `track` it changes the first click "
      "track. Its fader, mute and solo are track_set like any track. One undo step.",
      json{{"track", schema_prop("string", "Click track id or name (default: the first)")},
           {"sound", schema_prop("string", "beep, wood, tick, bell (or 0-3)")},
           {"accent", schema_prop("boolean", "")},
           {"accent_db", schema_prop("number", "0-12")},
           {"subdivision", schema_prop("integer", "1-4")},
           {"level_db", schema_prop("number", "-36 to 6")},
           {"output", schema_prop("string", outputs)}},
      false));
  out.push_back(entry(
      "click_bounce",
      "Print a click track to audio (\"bounce the click\", \"give me a click stem\"): renders it through its inserts "
      "and fader, sample-accurate to the tempo and meter maps, into a new audio clip on a new audio track named "
      "\"Click\" right under it. The file goes in the project's audio pool. The new track keeps the click's output "
      "(monitor-only by default) and the click track is muted so it does not double. Range: start/end (seconds or "
      "bars), default from the start of the song to the end of the last bar with anything in it (or the loop end, "
      "whichever is later). One undo step.",
      json{{"track", schema_prop("string", "Click track (default: the first)")},
           {"start", schema_prop("string", "Seconds or a bar")},
           {"end", schema_prop("string", "Seconds or a bar")},
           {"mute_source", schema_prop("boolean", "Mute the click track afterwards (default true)")},
           {"name", schema_prop("string", "Default \"Click\"")}},
      false));
  return out;
}

}  // namespace vornell
