#include "engine/dsp/pitch/key_scale.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "engine/dsp/catalogue.h"

namespace vornell {

namespace {

constexpr uint8_t kMajor[] = {0, 2, 4, 5, 7, 9, 11};
constexpr uint8_t kMinor[] = {0, 2, 3, 5, 7, 8, 10};
constexpr uint8_t kChromatic[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kDorian[] = {0, 2, 3, 5, 7, 9, 10};
constexpr uint8_t kPhrygian[] = {0, 1, 3, 5, 7, 8, 10};
constexpr uint8_t kLydian[] = {0, 2, 4, 6, 7, 9, 11};
constexpr uint8_t kMixolydian[] = {0, 2, 4, 5, 7, 9, 10};
constexpr uint8_t kLocrian[] = {0, 1, 3, 5, 6, 8, 10};
constexpr uint8_t kMajorPentatonic[] = {0, 2, 4, 7, 9};
constexpr uint8_t kMinorPentatonic[] = {0, 3, 5, 7, 10};
constexpr uint8_t kBlues[] = {0, 3, 5, 6, 7, 10};
constexpr uint8_t kHarmonicMinor[] = {0, 2, 3, 5, 7, 8, 11};
constexpr uint8_t kMelodicMinor[] = {0, 2, 3, 5, 7, 9, 11};

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Trimmed, lower case, blanks and hyphens as underscores.
std::string normalise(std::string_view text) {
  std::string out(trim(text));
  for (char& c : out) {
    if (c == ' ' || c == '-')
      c = '_';
    else
      c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

template <std::size_t N>
std::optional<double> pick(const std::string& word, const std::pair<std::string_view, double> (&table)[N]) {
  for (const auto& [w, v] : table)
    if (word == w) return v;
  return std::nullopt;
}

// A finite value of the map, else nothing.
std::optional<double> value_of(const ParamMap& params, std::string_view name) {
  auto it = params.find(name);
  if (it == params.end() || !std::isfinite(it->second)) return std::nullopt;
  return it->second;
}

int rounded_in(double v, int lo, int hi) { return int(std::clamp(std::round(v), double(lo), double(hi))); }

}  // namespace

const std::array<TuneScale, 13> TUNE_SCALES = {{
    {"major", "Major", kMajor},
    {"minor", "Minor", kMinor},
    {"chromatic", "Chromatic", kChromatic},
    {"dorian", "Dorian", kDorian},
    {"phrygian", "Phrygian", kPhrygian},
    {"lydian", "Lydian", kLydian},
    {"mixolydian", "Mixolydian", kMixolydian},
    {"locrian", "Locrian", kLocrian},
    {"major_pentatonic", "Major pentatonic", kMajorPentatonic},
    {"minor_pentatonic", "Minor pentatonic", kMinorPentatonic},
    {"blues", "Blues", kBlues},
    {"harmonic_minor", "Harmonic minor", kHarmonicMinor},
    {"melodic_minor", "Melodic minor", kMelodicMinor},
}};

const std::array<VoiceRange, 4> VOICE_RANGES = {{
    {"low", "Bass / Baritone", 60.0f, 440.0f, 20.0f},
    {"mid", "Alto / Tenor", 90.0f, 720.0f, 16.0f},
    {"high", "Soprano", 140.0f, 1200.0f, 10.0f},
    {"instrument", "Instrument", 60.0f, 1200.0f, 20.0f},
}};

std::optional<int> parse_pitch_class(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.empty() || t.size() > 2) return std::nullopt;
  static constexpr int kLetters[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  const char letter = char(std::toupper(static_cast<unsigned char>(t[0])));
  if (letter < 'A' || letter > 'G') return std::nullopt;
  const int base = kLetters[letter - 'A'];
  if (t.size() == 1) return base;
  const char accidental = t[1];
  if (accidental == '#') {
    if (letter == 'E' || letter == 'B') return std::nullopt;
    return (base + 1) % 12;
  }
  if (accidental == 'b' || accidental == 'B') {
    if (letter == 'C' || letter == 'F') return std::nullopt;
    return (base + 11) % 12;
  }
  return std::nullopt;
}

std::optional<int> parse_note_with_octave(std::string_view text) {
  const std::string_view t = trim(text);
  const std::size_t split = t.find_first_of("-0123456789");
  if (split == std::string_view::npos || split == 0) return std::nullopt;
  const std::optional<int> pc = parse_pitch_class(t.substr(0, split));
  if (!pc) return std::nullopt;
  std::string_view octave = t.substr(split);
  const bool negative = octave.front() == '-';
  if (negative) octave.remove_prefix(1);
  // Octaves far beyond the MIDI range are no notes; the bound keeps the sum in range.
  if (octave.empty() || octave.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : octave) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return *pc + 12 * (negative ? -value : value) + 12;
}

std::optional<int> parse_scale_name(std::string_view text) {
  static constexpr std::pair<std::string_view, double> kNames[] = {
      {"major", 0},         {"ionian", 0},           {"minor", 1},          {"aeolian", 1},
      {"natural_minor", 1}, {"chromatic", 2},        {"dorian", 3},         {"phrygian", 4},
      {"lydian", 5},        {"mixolydian", 6},       {"locrian", 7},        {"major_pentatonic", 8},
      {"pentatonic_major", 8}, {"pentatonic", 8},    {"minor_pentatonic", 9}, {"pentatonic_minor", 9},
      {"blues", 10},        {"minor_blues", 10},     {"harmonic_minor", 11}, {"melodic_minor", 12},
      {"custom", 13}};
  if (auto v = pick(normalise(text), kNames)) return int(*v);
  return std::nullopt;
}

std::optional<double> tune_param_from_text(std::string_view name, std::string_view text) {
  if (name == "key") {
    if (auto pc = parse_pitch_class(text)) return double(*pc);
    return std::nullopt;
  }
  const std::string word = normalise(text);
  if (name == "scale") {
    if (auto s = parse_scale_name(text)) return double(*s);
    return std::nullopt;
  }
  if (name == "mode") {
    static constexpr std::pair<std::string_view, double> t[] = {
        {"live", 0}, {"tracking", 0}, {"low_latency", 0}, {"mix", 1}, {"mixing", 1}, {"quality", 1}};
    return pick(word, t);
  }
  if (name == "voice") {
    static constexpr std::pair<std::string_view, double> t[] = {
        {"low", 0},  {"bass", 0},  {"baritone", 0},   {"bass_baritone", 0}, {"bass_/_baritone", 0},
        {"mid", 1},  {"alto", 1},  {"tenor", 1},      {"alto_tenor", 1},    {"alto_/_tenor", 1},
        {"high", 2}, {"soprano", 2}, {"instrument", 3}};
    return pick(word, t);
  }
  if (name == "vibrato") {
    static constexpr std::pair<std::string_view, double> t[] = {
        {"keep", 1}, {"natural", 1}, {"reduce", 0.5}, {"flat", 0}, {"flatten", 0}, {"none", 0}};
    return pick(word, t);
  }
  for (std::string_view sw : kNoteSwitches)
    if (name == sw) {
      static constexpr std::pair<std::string_view, double> t[] = {{"off", 0}, {"on", 1}, {"bypass", 2}};
      return pick(word, t);
    }
  if (const DeviceSpec* tune = find_device_spec("tune"))
    if (const ParamSpec* row = find_param_spec(*tune, name); row && row->unit == "bool") {
      static constexpr std::pair<std::string_view, double> t[] = {{"on", 1},  {"yes", 1}, {"true", 1},
                                                                  {"off", 0}, {"no", 0},  {"false", 0}};
      return pick(word, t);
    }
  return std::nullopt;
}

uint64_t pitch_lookahead_samples(const ParamMap& params, float sample_rate) {
  const auto mode = value_of(params, "mode");
  if (!mode || !(float(*mode) > 0.5f)) return 0;
  const int voice = rounded_in(value_of(params, "voice").value_or(1.0), 0, 3);
  const float n = std::round(sample_rate * (VOICE_RANGES[std::size_t(voice)].lookahead_ms * 0.001f));
  return n > 0.0f ? uint64_t(n) : 0;
}

KeyScale device_key_scale(const ParamMap& params, std::string_view project_key, std::string_view project_scale) {
  KeyScale ks{rounded_in(value_of(params, "key").value_or(0.0), 0, 11),
              rounded_in(value_of(params, "scale").value_or(0.0), 0, 13)};
  const auto follow = value_of(params, "follow_project");
  if (follow && !(*follow > 0.5)) return ks;
  if (auto pc = parse_pitch_class(project_key)) ks.key = *pc;
  ks.scale = parse_scale_name(project_scale).value_or(2);
  return ks;
}

std::array<uint8_t, 12> scale_note_states(const ParamMap& params, std::string_view project_key,
                                          std::string_view project_scale) {
  const KeyScale ks = device_key_scale(params, project_key, project_scale);
  std::array<uint8_t, 12> states{};
  if (ks.scale == int(kCustomScale)) {
    for (std::size_t i = 0; i < 12; ++i)
      states[i] = uint8_t(rounded_in(value_of(params, kNoteSwitches[i]).value_or(1.0), 0, 2));
    return states;
  }
  for (uint8_t s : TUNE_SCALES[std::size_t(ks.scale)].steps) states[std::size_t((ks.key + s) % 12)] = 1;
  return states;
}

ParamMap with_project_key_scale(const ParamMap& params, std::string_view project_key,
                                std::string_view project_scale) {
  ParamMap out = params;
  out["_pkey"] = double(parse_pitch_class(project_key).value_or(-1));
  out["_pscale"] = double(parse_scale_name(project_scale).value_or(2));
  return out;
}

KeyScale resolve_device_key_scale(const ParamMap& params, int max_scale) {
  const auto follow = value_of(params, "follow_project");
  const bool following = !follow || *follow > 0.5;
  const auto pkey = value_of(params, "_pkey");
  if (following && pkey && *pkey >= 0.0)
    return {rounded_in(*pkey, 0, 11), rounded_in(value_of(params, "_pscale").value_or(2.0), 0, max_scale)};
  return {rounded_in(value_of(params, "key").value_or(0.0), 0, 11),
          rounded_in(value_of(params, "scale").value_or(0.0), 0, max_scale)};
}

}  // namespace vornell
