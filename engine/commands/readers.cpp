// Argument readers that need no project: text, numbers, switches, parameter
// maps, grids, pitches and scales.
#include <cmath>

#include "engine/commands/args.h"
#include "engine/commands/text.h"
#include "engine/dsp/param_values.h"
#include "engine/dsp/pitch/key_scale.h"

namespace vornell {

using nlohmann::json;

Result<std::string> arg_str(const json& args, std::string_view key) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_string()) return it->get<std::string>();
  }
  return fail("missing '" + std::string(key) + "'");
}

std::optional<std::string> arg_str_opt(const json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> arg_number_opt(const json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return std::nullopt;
  double value = it->get<double>();
  // A NaN or infinity never reaches a handler as a usable number.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

Result<double> arg_number(const json& args, std::string_view key) {
  if (std::optional<double> value = arg_number_opt(args, key)) return *value;
  return fail("missing number '" + std::string(key) + "'");
}

std::optional<bool> arg_bool(const json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

Result<std::optional<ParamMap>> parse_params_object(const json& args) {
  if (!args.is_object()) return std::optional<ParamMap>();
  auto it = args.find("params");
  if (it == args.end() || it->is_null()) return std::optional<ParamMap>();
  if (!it->is_object()) return fail("'params' must be an object of name → number");
  ParamMap out;
  for (auto entry = it->begin(); entry != it->end(); ++entry) {
    const json& v = entry.value();
    if (v.is_number()) {
      double x = v.get<double>();
      if (!std::isfinite(x)) return fail("parameter '" + entry.key() + "' must be a number");
      out[entry.key()] = x;
    } else if (v.is_boolean()) {
      out[entry.key()] = v.get<bool>() ? 1.0 : 0.0;
    } else if (v.is_string()) {
      // Words of the parameters that have them ("key": "A", "root": "C4",
      // "wave": "saw"): the pitch devices' words first, then the vocoder's.
      const std::string& text = v.get_ref<const std::string&>();
      std::optional<double> word = tune_param_from_text(entry.key(), text);
      if (!word) word = vocoder_param_from_text(entry.key(), text);
      if (!word || !std::isfinite(*word)) return fail("parameter '" + entry.key() + "' must be a number");
      out[entry.key()] = *word;
    } else {
      return fail("parameter '" + entry.key() + "' must be a number");
    }
  }
  return std::optional<ParamMap>(std::move(out));
}

Result<double> parse_grid(std::string_view input) {
  std::string_view text = cmdtext::trim(input);
  double whole = 0.0;
  if (cmdtext::read_decimal(text, whole) && whole > 0.0) return whole;
  double factor = 1.0;
  std::string_view body = text;
  if (!body.empty()) {
    char last = body.back();
    if (last == 'T' || last == 't') {
      factor = 2.0 / 3.0;
      body.remove_suffix(1);
    } else if (last == '.' || last == 'D' || last == 'd') {
      factor = 1.5;
      body.remove_suffix(1);
    }
  }
  std::size_t slash = body.find('/');
  if (slash == std::string_view::npos) return fail("bad grid '" + std::string(text) + "' — use e.g. 1/16, 1/8T");
  double num = 0.0, den = 0.0;
  if (!cmdtext::read_decimal(cmdtext::trim(body.substr(0, slash)), num) ||
      !cmdtext::read_decimal(cmdtext::trim(body.substr(slash + 1)), den) || !(num > 0.0) || !(den > 0.0))
    return fail("bad grid");
  return factor * (num * 4.0 / den);
}

std::optional<float> parse_loose_number(std::string_view input) {
  std::string_view text = cmdtext::trim(input);
  double number = 0.0;
  if (cmdtext::read_decimal(text, number)) return static_cast<float>(number);
  std::size_t split = text.find_first_of("0123456789-");
  if (split == std::string_view::npos) return std::nullopt;
  int pc = 0;
  if (!cmdtext::pitch_class(text.substr(0, split), pc)) return std::nullopt;
  std::string_view octave = text.substr(split);
  bool negative = false;
  if (!octave.empty() && octave.front() == '-') {
    negative = true;
    octave.remove_prefix(1);
  }
  if (octave.empty()) return std::nullopt;
  long long value = 0;
  for (char c : octave) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL || value < -2147483648LL) return std::nullopt;
  return static_cast<float>(pc + 12.0 * static_cast<double>(value) + 12.0);
}

std::vector<int> scale_intervals(std::string_view name) {
  std::string key = cmdtext::lower(name);
  if (key == "major" || key == "ionian") return {0, 2, 4, 5, 7, 9, 11};
  if (key == "minor" || key == "aeolian" || key == "natural minor") return {0, 2, 3, 5, 7, 8, 10};
  if (key == "harmonic minor") return {0, 2, 3, 5, 7, 8, 11};
  if (key == "dorian") return {0, 2, 3, 5, 7, 9, 10};
  if (key == "phrygian") return {0, 1, 3, 5, 7, 8, 10};
  if (key == "lydian") return {0, 2, 4, 6, 7, 9, 11};
  if (key == "mixolydian") return {0, 2, 4, 5, 7, 9, 10};
  if (key == "major pentatonic") return {0, 2, 4, 7, 9};
  if (key == "minor pentatonic") return {0, 3, 5, 7, 10};
  if (key == "blues") return {0, 3, 5, 6, 7, 10};
  return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
}

}  // namespace vornell
