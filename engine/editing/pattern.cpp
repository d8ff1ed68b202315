#include "engine/editing/pattern.h"

#include <algorithm>
#include <cmath>

#include "engine/commands/text.h"
#include "engine/dsp/drums/drum_kit.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

using nlohmann::json;

std::optional<std::size_t> drum_note_map(int note) {
  if (note < 0 || note > 127) return std::nullopt;
  return drum_pad_for_note(static_cast<uint8_t>(note));
}

std::optional<std::size_t> drum_pad_from_name(std::string_view input) {
  std::string t = cmdtext::ascii_lower(cmdtext::trim(input));
  for (char& c : t)
    if (c == ' ' || c == '-') c = '_';
  // A note number: an optional "+", then digits only; no name is tried for it.
  std::string_view digits = t;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    unsigned n = 0;
    for (char c : digits) {
      n = n * 10 + static_cast<unsigned>(c - '0');
      if (n > 255) return std::nullopt;
    }
    return drum_note_map(static_cast<int>(n));
  }
  static const std::pair<const char*, const char*> kAliases[] = {
      {"bd", "kick"}, {"bass_drum", "kick"}, {"kick_drum", "kick"}, {"sd", "snare"}, {"sn", "snare"},
      {"cp", "clap"}, {"claps", "clap"}, {"rs", "rim"}, {"rimshot", "rim"}, {"sidestick", "rim"},
      {"side_stick", "rim"}, {"ch", "hat"}, {"hh", "hat"}, {"hats", "hat"}, {"hihat", "hat"}, {"hi_hat", "hat"},
      {"closed_hat", "hat"}, {"closed_hihat", "hat"}, {"closed_hi_hat", "hat"}, {"oh", "open_hat"},
      {"open", "open_hat"}, {"open_hihat", "open_hat"}, {"open_hi_hat", "open_hat"}, {"lt", "tom_low"},
      {"tom", "tom_low"}, {"low_tom", "tom_low"}, {"floor_tom", "tom_low"}, {"mt", "tom_mid"}, {"mid_tom", "tom_mid"},
      {"ht", "tom_high"}, {"hi_tom", "tom_high"}, {"high_tom", "tom_high"}, {"cr", "crash"}, {"cymbal", "crash"},
      {"rd", "ride"}, {"conga", "perc"}, {"cowbell", "perc"}, {"percussion", "perc"}};
  for (const auto& [alias, name] : kAliases)
    if (t == alias) {
      t = name;
      break;
    }
  for (std::size_t i = 0; i < DRUM_PADS.size(); ++i) {
    std::string label = cmdtext::ascii_lower(DRUM_PADS[i].name);
    std::replace(label.begin(), label.end(), ' ', '_');
    if (t == DRUM_PADS[i].id || t == label) return i;
  }
  return std::nullopt;
}

Result<std::vector<std::uint8_t>> parse_step_text(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    len = std::min(len, text.size() - i);
    std::string_view ch = text.substr(i, len);
    i += len;
    if (ch == "x") out.push_back(100);
    else if (ch == "X") out.push_back(122);
    else if (ch == "o") out.push_back(58);
    else if (ch == "." || ch == "-" || ch == "_" || ch == "0" || ch == " ") out.push_back(0);
    else if (ch == "," || ch == "|") continue;
    else return fail("step '" + std::string(ch) + "' — use x (hit), X (accent), o (ghost) and . (rest)");
  }
  return out;
}

std::optional<std::uint8_t> parse_lane_pitch(const json& value) {
  if (value.is_number_unsigned()) return static_cast<std::uint8_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), 127));
  if (value.is_number_integer()) {
    std::int64_t v = value.get<std::int64_t>();
    if (v < 0) return std::nullopt;
    return static_cast<std::uint8_t>(std::min<std::int64_t>(v, 127));
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view t = cmdtext::trim(value.get_ref<const std::string&>());
  {
    std::string_view digits = t;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (!digits.empty() && digits.size() <= 3 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      int n = std::stoi(std::string(digits));
      if (n <= 255) return static_cast<std::uint8_t>(std::min(n, 127));
    }
  }
  if (t.empty()) return std::nullopt;
  static const int kBase[] = {21, 23, 12, 14, 16, 17, 19};  // A B C D E F G
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  if (letter < 'A' || letter > 'G') return std::nullopt;
  int pitch = kBase[letter - 'A'];
  std::size_t i = 1;
  if (i < t.size() && t[i] == 'b') {
    pitch -= 1;
    ++i;
  } else if (i < t.size() && t[i] == '#') {
    pitch += 1;
    ++i;
  }
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  if (i >= t.size() || t.size() - i > 4) return std::nullopt;
  int octave = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    octave = octave * 10 + (t[i] - '0');
  }
  if (negative) octave = -octave;
  return static_cast<std::uint8_t>(std::clamp(pitch + 12 * octave, 0, 127));
}

Result<ParsedLanes> parse_pattern_lanes(const json& args, std::uint32_t base_length, const PadResolver& resolver) {
  if (!args.is_object() || !args.contains("lanes") || !args["lanes"].is_array()) return fail("missing 'lanes'");
  ParsedLanes out;
  std::size_t longest = 0;
  for (const json& element : args["lanes"]) {
    if (!element.is_object()) return fail("each lane needs `sound` (a drum pad) or `pitch`");
    PatternLane lane;
    auto sound = element.find("sound");
    if (sound != element.end() && sound->is_string()) {
      const std::string& text = sound->get_ref<const std::string&>();
      std::optional<std::uint8_t> note;
      if (resolver) note = resolver(text);
      if (!note) {
        if (std::optional<std::size_t> row = drum_pad_from_name(text)) note = DRUM_PADS[*row].note;
      }
      if (!note)
        return fail("no drum sound '" + text +
                    "'. Sounds: kick, snare, clap, rim, hat, open_hat, tom_low, tom_mid, tom_high, crash, ride, perc");
      lane.pitch = *note;
    } else {
      auto pitch = element.find("pitch");
      if (pitch == element.end()) return fail("each lane needs `sound` (a drum pad) or `pitch`");
      std::optional<std::uint8_t> p = parse_lane_pitch(*pitch);
      if (!p) return fail("lane pitch must be a MIDI note number or a name like C2");
      lane.pitch = *p;
    }
    auto steps = element.find("steps");
    if (steps != element.end() && steps->is_string()) {
      Result<std::vector<std::uint8_t>> read = parse_step_text(steps->get_ref<const std::string&>());
      if (!read) return std::move(read).take_error();
      lane.steps = std::move(*read);
    } else if (steps != element.end() && steps->is_array()) {
      for (const json& v : *steps) {
        if (v.is_number()) {
          double x = v.get<double>();
          lane.steps.push_back(std::isnan(x) ? 0 : static_cast<std::uint8_t>(std::trunc(std::clamp(x, 0.0, 127.0))));
        } else if (v.is_boolean()) {
          lane.steps.push_back(v.get<bool>() ? 100 : 0);
        } else {
          lane.steps.push_back(0);
        }
      }
    } else {
      return fail("lane `steps` must be a string like \"x...x...\" or an array of velocities");
    }
    auto gate = element.find("gate");
    if (gate != element.end() && gate->is_number()) lane.gate = std::clamp(gate->get<double>(), 0.05, 64.0);
    longest = std::max(longest, lane.steps.size());
    out.lanes.erase(std::remove_if(out.lanes.begin(), out.lanes.end(), [&](const PatternLane& l) { return l.pitch == lane.pitch; }),
                    out.lanes.end());
    out.lanes.push_back(std::move(lane));
  }
  std::optional<double> given;
  if (args.contains("length") && args["length"].is_number()) given = std::trunc(args["length"].get<double>());
  if (given && *given >= 1) {
    out.length = static_cast<std::uint32_t>(std::min(*given, 1024.0));
  } else {
    std::uint64_t length = base_length == 0 ? 1 : base_length;
    while (length < longest) length *= 2;
    out.length = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 1024));
  }
  return out;
}

namespace {

bool single_tempo(const TempoMap& map) { return map.tempo_segments().size() == 1; }

}  // namespace

std::pair<double, double> beats_in_span(const Project& project, double start, double length) {
  TempoMap map = TempoMap::of(project);
  BarPosition pos = map.position_at_seconds(std::max(start, 0.0));
  double bar = pos.num * 4.0 / (pos.den == 0 ? 1.0 : pos.den);
  double beats = single_tempo(map) ? length * map.tempo_segments()[0].bpm_start / 60.0
                                   : map.seconds_to_beat(start + length) - map.seconds_to_beat(start);
  return {beats, bar};
}

double seconds_for_beats(const Project& project, double start, double beats) {
  TempoMap map = TempoMap::of(project);
  if (single_tempo(map)) return beats * 60.0 / map.tempo_segments()[0].bpm_start;
  return map.beat_to_seconds(map.seconds_to_beat(start) + beats) - start;
}

namespace {

double round_millionth(double v) { return std::round(v * 1e6) / 1e6; }

}  // namespace

std::vector<Note> pattern_to_notes(const StepPattern& pattern, double clip_beats) {
  std::vector<Note> notes;
  double total_d = std::ceil(clip_beats / pattern.grid - 0.000001);
  if (!(total_d > 0) || pattern.lanes.empty()) return notes;
  std::uint64_t total = static_cast<std::uint64_t>(std::min(total_d, 1e7));
  std::uint64_t cycle = std::max<std::uint32_t>(pattern.length, 1);
  double swing_delay = (std::clamp(pattern.swing, 50.0, 75.0) / 50.0 - 1.0) * pattern.grid;
  for (const PatternLane& lane : pattern.lanes) {
    if (lane.steps.empty()) continue;
    for (std::uint64_t j = 0; j < total; ++j) {
      std::uint8_t v = lane.steps[(j % cycle) % lane.steps.size()];
      if (v == 0) continue;
      double t = static_cast<double>(j) * pattern.grid + (j % 2 == 1 ? swing_delay : 0.0);
      double len = std::min(std::max(lane.gate, 0.05) * pattern.grid * 0.96, std::max(clip_beats - t, 0.01));
      Note n;
      n.start = round_millionth(t);
      n.length = round_millionth(len);
      n.pitch = lane.pitch;
      n.velocity = std::min<std::uint8_t>(v, 127);
      notes.push_back(n);
    }
  }
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.pitch < b.pitch;
  });
  return notes;
}

DecodedPattern pattern_from_notes(const std::vector<Note>& notes, double clip_beats, double grid, double bar_beats,
                                  bool keep_length, std::uint32_t wanted) {
  DecodedPattern out;
  double total_d = std::max(1.0, std::ceil(clip_beats / grid - 0.000001));
  std::size_t total = static_cast<std::size_t>(std::min(total_d, 1e6));
  bool exact = true;
  std::vector<std::size_t> idx(notes.size());
  std::vector<double> offsets;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    double pos = notes[i].start / grid;
    double f = std::floor(pos + 0.499);
    std::size_t k = f < 0 ? 0 : std::min(static_cast<std::size_t>(f), total - 1);
    idx[i] = k;
    if (k % 2 == 0) {
      if (exact && !(std::fabs(pos - static_cast<double>(k)) < 0.02)) exact = false;
    } else {
      offsets.push_back(pos - static_cast<double>(k));
    }
  }
  double mean = 0;
  for (double o : offsets) mean += o;
  if (!offsets.empty()) mean /= static_cast<double>(offsets.size());
  double swing = std::round(std::clamp(mean, 0.0, 0.5) * 50.0 + 50.0);
  for (double o : offsets)
    if (std::fabs(o - mean) > 0.03) exact = false;
  if (mean < -0.02) exact = false;
  std::vector<std::uint8_t> pitches;
  for (const Note& n : notes) pitches.push_back(n.pitch);
  std::sort(pitches.begin(), pitches.end());
  pitches.erase(std::unique(pitches.begin(), pitches.end()), pitches.end());
  std::vector<PatternLane> lanes;
  for (std::uint8_t p : pitches) {
    PatternLane lane;
    lane.pitch = p;
    lane.steps.assign(total, 0);
    double gate = 1.0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (notes[i].pitch != p) continue;
      lane.steps[idx[i]] = notes[i].velocity == 0 ? 1 : notes[i].velocity;
      gate = std::max(gate, std::round(notes[i].length / grid / 0.96 * 4.0) / 4.0);
    }
    lane.gate = gate;
    lanes.push_back(std::move(lane));
  }
  std::size_t length;
  if (keep_length && wanted > 0) {
    length = wanted;
  } else {
    std::size_t p = std::max<std::size_t>(1, static_cast<std::size_t>(std::max(0.0, std::round(bar_beats / grid))));
    auto repeats = [&](std::size_t period) {
      for (const PatternLane& lane : lanes)
        for (std::size_t i = 0; i < total; ++i)
          if (lane.steps[i] != lane.steps[i % period]) return false;
      return true;
    };
    while (p < total && !repeats(p)) p *= 2;
    length = std::min(p, total);
  }
  std::size_t period = std::max<std::size_t>(length, 1);
  for (const PatternLane& lane : lanes)
    for (std::size_t i = 0; i < total; ++i)
      if (lane.steps[i] != lane.steps[i % period]) exact = false;
  for (PatternLane& lane : lanes) lane.steps.resize(std::min(length, total));
  out.pattern.lanes = std::move(lanes);
  out.pattern.grid = grid;
  out.pattern.length = static_cast<std::uint32_t>(length);
  out.pattern.swing = swing;
  out.exact = exact;
  return out;
}

Result<std::string> write_pattern_to_clip(Project& project, const std::string& track_id,
                                          const std::optional<std::string>& clip_id, double start, bool bars_given,
                                          std::uint32_t bars, const StepPattern& pattern, bool merge) {
  Track* track = project.find_track(track_id);
  if (!track) return fail("track vanished");
  if (track->kind != TrackKind::instrument)
    return fail("'" + track->name + "' is not an instrument track — patterns are MIDI (track_create type=drums makes a drum track)");
  Clip* clip = nullptr;
  if (clip_id) {
    for (Clip& c : track->clips.edit())
      if (c.id == *clip_id) clip = &c;
    if (!clip) return fail("no such clip on that track");
  } else {
    for (Clip& c : track->clips.edit())
      if (c.kind == ClipKind::midi && std::fabs(c.start - start) <= 0.001) {
        clip = &c;
        break;
      }
    if (!clip) {
      double b = beats_in_span(project, start, 0).second;
      double count = bars_given ? std::max<double>(bars, 1)
                                : std::max(4.0, std::ceil(pattern.length * pattern.grid / b));
      bool drums = track->instrument && track->instrument->kind == PluginKind::builtin &&
                   (track->instrument->type == "drums" || track->instrument->type == "pandrel");
      Clip made = Clip::new_midi(drums ? "Beat" : "Pattern", start, seconds_for_beats(project, start, count * b), {});
      track->clips.push_back(std::move(made));
      clip = &track->clips.back();
    }
  }
  if (clip->kind != ClipKind::midi) return fail("that is an audio clip; patterns are written to MIDI clips");
  double b = beats_in_span(project, clip->start, clip->length).second;
  if (bars_given) clip->length = seconds_for_beats(project, clip->start, std::max<double>(bars, 1) * b);
  double clip_beats = beats_in_span(project, clip->start, clip->length).first;
  StepPattern written = pattern;
  if (merge) {
    DecodedPattern old = pattern_from_notes(clip->notes, clip_beats, pattern.grid, b, true, pattern.length);
    for (PatternLane& lane : old.pattern.lanes) {
      bool replaced = std::any_of(pattern.lanes.begin(), pattern.lanes.end(),
                                  [&](const PatternLane& l) { return l.pitch == lane.pitch; });
      if (!replaced) written.lanes.push_back(std::move(lane));
    }
  }
  clip->notes = pattern_to_notes(written, clip_beats);
  return clip->id;
}

json lane_to_json(const PatternLane& lane, const std::optional<std::vector<std::pair<std::uint8_t, std::string>>>& pads,
                  bool drum_kit) {
  json out = json::object();
  out["pitch"] = lane.pitch;
  json steps = json::array();
  std::string text;
  for (std::uint8_t v : lane.steps) {
    steps.push_back(v);
    text += v == 0 ? '.' : v <= 70 ? 'o' : v <= 111 ? 'x' : 'X';
  }
  out["steps"] = std::move(steps);
  out["text"] = text;
  out["gate"] = std::isfinite(lane.gate) ? json(lane.gate) : json(nullptr);
  if (pads) {
    for (const auto& [note, name] : *pads)
      if (note == lane.pitch) {
        out["sound"] = name;
        break;
      }
  } else if (drum_kit) {
    if (std::optional<std::size_t> row = drum_note_map(lane.pitch)) out["sound"] = std::string(DRUM_PADS[*row].id);
  }
  return out;
}

const std::vector<DrumPatternPreset> DRUM_PATTERN_PRESETS = {
    {"Backbeat", "drums pattern pop rock basic", "Kick on 1 and 3, snare on 2 and 4, eighth-note hats",
     {{"kick", "X.......x.x....."}, {"snare", "....X.......X..."}, {"hat", "x.x.x.x.x.x.x.x."}}, 50},
    {"Four on the Floor", "drums pattern dance house disco", "Kick on every beat, clap on 2 and 4, off-beat open hats",
     {{"kick", "X...X...X...X..."}, {"clap", "....X.......X..."}, {"hat", "x.x.x.x.x.x.x.x."}, {"open_hat", "..x...x...x...x."}},
     50},
    {"Boom Bap", "drums pattern hip hop swing", "Swung sixteenths, lazy kick, hard snare",
     {{"kick", "X......x..X....."}, {"snare", "....X.......X..."}, {"hat", "x.xox.x.x.xox.x."}}, 62},
    {"Half-Time", "drums pattern slow trap half", "Snare on 3, room for everything else",
     {{"kick", "X.........x....."}, {"snare", "........X......."}, {"hat", "x.x.x.x.x.x.x.x."}}, 50},
    {"Trap Hats", "drums pattern trap rolls 808", "Two bars: sparse kick, clap on 3, rolling hats",
     {{"kick", "X......x..x.....X.....x...x....."},
      {"clap", "........X...............X......."},
      {"hat", "x.x.x.x.x.xxx.x.x.x.x.x.xxxxx.x."},
      {"open_hat", "..............x................."}},
     50},
    {"Shuffle", "drums pattern shuffle blues triplet", "Triplet-feel hats over a straight backbeat",
     {{"kick", "X.......x......."}, {"snare", "....X.......X..."}, {"hat", "x.ox.ox.ox.ox.ox"}}, 66},
    {"Breakbeat", "drums pattern break funk syncopated", "Syncopated kick and ghosted snare",
     {{"kick", "X.x.......x..x.."}, {"snare", "....X..o.o..X..o"}, {"hat", "x.x.x.x.x.x.x.x."}}, 54},
    {"Ballad", "drums pattern slow soft rim", "Rim on 2 and 4 with a ride",
     {{"kick", "X.........x....."}, {"rim", "....x.......x..."}, {"ride", "x...x...x...x..."}}, 50},
};

Result<const DrumPatternPreset*> find_drum_pattern_preset(std::string_view name) {
  for (const DrumPatternPreset& p : DRUM_PATTERN_PRESETS)
    if (p.name == name) return &p;
  return fail("no pattern '" + std::string(name) +
              "'. Patterns: Backbeat, Four on the Floor, Boom Bap, Half-Time, Trap Hats, Shuffle, Breakbeat, Ballad");
}

StepPattern pattern_from_preset(const DrumPatternPreset& preset) {
  StepPattern out;
  out.grid = 0.25;
  std::size_t longest = 0;
  for (const auto& [sound, text] : preset.lanes) {
    longest = std::max(longest, text.size());
    std::optional<std::size_t> row = drum_pad_from_name(sound);
    if (!row) continue;
    PatternLane lane;
    lane.pitch = DRUM_PADS[*row].note;
    for (char c : text) lane.steps.push_back(c == 'x' ? 100 : c == 'X' ? 122 : c == 'o' ? 58 : 0);
    lane.gate = 1;
    out.lanes.push_back(std::move(lane));
  }
  out.length = preset.lanes.empty() ? 16 : static_cast<std::uint32_t>(longest);
  out.swing = preset.swing;
  return out;
}

}  // namespace vornell
