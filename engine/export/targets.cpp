#include "engine/export/targets.h"

#include "engine/commands/text.h"

namespace vornell {

using nlohmann::json;

namespace {

std::string preset_names() {
  std::string out;
  for (const json& p : target_presets()) {
    if (!out.empty()) out += ", ";
    out += p["name"].get<std::string>();
  }
  return out;
}

}  // namespace

const json& target_presets() {
  static const json kPresets = json::array({
      {{"name", "streaming"}, {"lufs", -14}, {"ceiling_db", -1}, {"format", "wav"}, {"bit_depth", 24}},
      {{"name", "loud"}, {"lufs", -9}, {"ceiling_db", -1}, {"format", "wav"}, {"bit_depth", 24}},
      {{"name", "archive"}, {"format", "wav"}, {"bit_depth", 24}},
      {{"name", "cd"}, {"format", "wav"}, {"bit_depth", 16}, {"sample_rate", 44100}},
      {{"name", "mp3"}, {"lufs", -14}, {"ceiling_db", -1}, {"format", "mp3"}, {"mp3_mode", "cbr"}},
  });
  return kPresets;
}

std::optional<json> find_target_preset(std::string_view name) {
  for (const json& p : target_presets()) {
    if (cmdtext::ascii_iequal(p["name"].get<std::string>(), name)) return p;
  }
  return std::nullopt;
}

Result<LoudnessTarget> parse_master_targets(const json& target, const ExportTags& tags) {
  json object;
  if (target.is_string()) {
    const std::string text = target.get<std::string>();
    std::optional<json> preset = find_target_preset(text);
    if (!preset) {
      return fail("unknown target '" + text + "'. Presets: " + preset_names() +
                  ". Or give an object with name, lufs, ceiling_db, format");
    }
    object = std::move(*preset);
  } else if (target.is_object()) {
    object = json::object();
    if (auto it = target.find("preset"); it != target.end() && it->is_string()) {
      std::optional<json> preset = find_target_preset(it->get<std::string>());
      if (!preset) return fail("unknown preset '" + it->get<std::string>() + "'. Presets: " + preset_names());
      object = std::move(*preset);
    }
    // nlohmann's object is ordered by key, so target_lufs (after lufs) wins.
    for (auto it = target.begin(); it != target.end(); ++it) {
      object[it.key() == "target_lufs" ? std::string("lufs") : it.key()] = it.value();
    }
  } else {
    return fail("each target is a preset name or an object");
  }

  LoudnessTarget out;
  if (auto it = object.find("lufs"); it != object.end() && !it->is_null()) {
    const double v = it->is_number() ? it->get<double>() : 0.0;
    if (!it->is_number() || !(v >= -40.0 && v <= -3.0)) {
      return fail("a target's lufs must be a number between -40 and -3");
    }
    out.lufs = v;
  }
  double ceiling = -1.0;
  if (auto it = object.find("ceiling_db"); it != object.end() && it->is_number()) ceiling = it->get<double>();
  out.ceiling_db = std::clamp(ceiling, -12.0, 0.0);

  Result<ExportFormat> options = parse_format_options(object, std::nullopt, tags);
  if (!options) return std::move(options).take_error();
  out.options = std::move(*options);

  std::string name;
  if (auto it = object.find("name"); it != object.end() && it->is_string()) {
    name = std::string(cmdtext::trim(it->get<std::string>()));
  }
  if (name.empty()) name = out.lufs ? shortest_number(*out.lufs) + " LUFS" : "mix level";
  out.name = std::move(name);
  return out;
}

}  // namespace vornell
