#include "engine/dsp/param_values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <span>

#include "engine/dsp/device_support.h"
#include "engine/dsp/pitch/key_scale.h"

namespace vornell {

double clamp_param_value(const ParamSpec& row, double value) {
  if (std::isnan(value)) return row.default_value;
  if (value < row.min) return row.min;
  if (value > row.max) return row.max;
  return value;
}

namespace {

// The nearest allowed step, rounded to four decimals as stored.
double snap_to_list(double value, std::initializer_list<float> entries) {
  return std::round(double(nearest_step(value, entries)) * 10000.0) / 10000.0;
}

double snap_switch(double value) { return value >= 0.5 ? 1.0 : 0.0; }

std::string normalise_word(std::string_view text) {
  std::size_t b = 0, e = text.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  std::string out;
  out.reserve(e - b);
  for (std::size_t i = b; i < e; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (blank(c) || c == '-') c = '_';
    out.push_back(c);
  }
  return out;
}

struct WordValue {
  std::string_view word;
  double value;
};

std::optional<double> lookup(std::string_view word, std::span<const WordValue> table) {
  for (const WordValue& w : table)
    if (w.word == word) return w.value;
  return std::nullopt;
}

constexpr WordValue kWave[] = {{"saw", 0},    {"sawtooth", 0}, {"square", 1}, {"pulse", 2},
                               {"narrow", 2}, {"buzz", 2},     {"reed", 2},   {"super", 3},
                               {"supersaw", 3}, {"unison", 3}};
constexpr WordValue kNotes[] = {{"follow", 0},   {"auto", 0},      {"sung", 0},     {"voice", 0},
                                {"pitch", 0},    {"chord", 1},     {"hold", 1},     {"held", 1},
                                {"fixed", 1},    {"midi", 2},      {"keys", 2},     {"played", 2},
                                {"keyboard", 2}, {"harmony", 3},   {"chords", 3},   {"steady", 3},
                                {"harmonise", 3}, {"harmonize", 3}};
constexpr WordValue kChord[] = {{"unison", 0}, {"single", 0},  {"off", 0},      {"none", 0},
                                {"mono", 0},   {"octave", 1},  {"octaves", 1},  {"fifth", 2},
                                {"fifths", 2}, {"power", 2},   {"triad", 3},    {"triads", 3},
                                {"harmony", 3}, {"seventh", 4}, {"sevenths", 4}, {"7th", 4},
                                {"7", 4},      {"open", 5},    {"wide", 5},     {"spread", 5}};
constexpr WordValue kFreeze[] = {{"on", 1}, {"yes", 1}, {"true", 1}, {"hold", 1},
                                 {"off", 0}, {"no", 0},  {"false", 0}};
constexpr WordValue kCarrier[] = {{"synth", 0},     {"builtin", 0},    {"built_in", 0},
                                  {"internal", 0},  {"sidechain", 1},  {"side_chain", 1},
                                  {"key", 1},       {"track", 1},      {"external", 1}};

// The first run of '-' and digits in the text, read as a number.
std::optional<double> first_number_run(std::string_view text) {
  std::size_t i = 0;
  auto in_run = [](char c) { return c == '-' || (c >= '0' && c <= '9'); };
  while (i < text.size()) {
    while (i < text.size() && !in_run(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && in_run(text[j])) ++j;
    if (j > i) {
      std::string run(text.substr(i, j - i));
      char* end = nullptr;
      const double v = std::strtod(run.c_str(), &end);
      if (end && end != run.c_str()) return v;
    }
    i = j;
  }
  return std::nullopt;
}

}  // namespace

double snap_param_value(std::string_view kind, std::string_view name, double value) {
  if (kind == "buscomp") {
    if (name == "ratio") return snap_to_list(value, {2.0f, 4.0f, 10.0f});
    if (name == "attack_ms") return snap_to_list(value, {0.1f, 0.3f, 1.0f, 3.0f, 10.0f, 30.0f});
    if (name == "release_s") return snap_to_list(value, {0.1f, 0.3f, 0.6f, 1.2f});
    if (name == "auto_release") return snap_switch(value);
  } else if (kind == "fet") {
    if (name == "ratio") return snap_to_list(value, {4.0f, 8.0f, 12.0f, 20.0f});
    if (name == "all") return snap_switch(value);
  } else if (kind == "opto") {
    if (name == "limit") return snap_switch(value);
  } else if (kind == "clipper") {
    if (name == "delta") return snap_switch(value);
  }
  return value;
}

std::optional<double> vocoder_param_from_text(std::string_view name, std::string_view text) {
  if (name == "root") {
    // A number, or a note name with its octave ("C4" is 60); a number inside
    // other words ("note 48") is read last.
    std::string_view t = text;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    double number = 0.0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), number);
    if (!t.empty() && ec == std::errc() && end == t.data() + t.size() && std::isfinite(number))
      return std::round(number);
    if (std::optional<int> note = parse_note_with_octave(t)) return double(*note);
    auto v = first_number_run(text);
    if (!v) return std::nullopt;
    return std::round(*v);
  }
  const std::string word = normalise_word(text);
  if (name == "wave") return lookup(word, kWave);
  if (name == "notes") return lookup(word, kNotes);
  if (name == "chord") return lookup(word, kChord);
  if (name == "freeze") return lookup(word, kFreeze);
  if (name == "carrier") return lookup(word, kCarrier);
  return std::nullopt;
}

Result<double> check_builtin_param(std::string_view kind, std::string_view name, double value) {
  const DeviceSpec* spec = find_device_spec(kind);
  if (!spec) return fail("unknown builtin '" + std::string(kind) + "'");
  const ParamSpec* row = find_param_spec(*spec, name);
  if (!row) {
    std::string valid;
    for (const ParamSpec& p : spec->params) {
      if (!valid.empty()) valid += ", ";
      valid += p.name;
    }
    return fail("'" + std::string(kind) + "' has no parameter '" + std::string(name) + "'. Valid: " + valid);
  }
  return snap_param_value(spec->id, name, clamp_param_value(*row, value));
}

Status set_builtin_params(std::string_view kind, ParamMap& params,
                          const std::map<std::string, double, std::less<>>& values) {
  ParamMap checked;
  for (const auto& [name, value] : values) {
    auto r = check_builtin_param(kind, name, value);
    if (!r) return std::move(r).take_error();
    checked[name] = *r;
  }
  for (auto& [name, value] : checked) params[name] = value;
  return {};
}

void sanitize_params(const DeviceSpec& spec, ParamMap& params) {
  for (const ParamSpec& row : spec.params) {
    auto it = params.find(row.name);
    if (it != params.end()) it->second = clamp_param_value(row, it->second);
  }
}

}  // namespace vornell
