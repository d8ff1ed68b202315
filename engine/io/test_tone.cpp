#include "engine/io/test_tone.h"

#include <algorithm>
#include <cmath>

namespace vornell {

using nlohmann::json;

json audio_test_tone_spec() {
  json level = json::object();
  level["type"] = "number";
  level["description"] = "Peak level in dBFS (default -14, at most -6)";
  json parameters = json::object();
  parameters["type"] = "object";
  parameters["properties"] = json::object({{"level_db", level}});
  parameters["required"] = json::array();
  parameters["additionalProperties"] = false;
  json entry = json::object();
  entry["name"] = "audio_test_tone";
  entry["description"] =
      "Play a short three-note chime through the output (the preview bus, after the master; the "
      "project is not touched) so someone can check they hear Vornell. Errors when no output is "
      "open. Use it when someone says they hear nothing.";
  entry["parameters"] = parameters;
  return json::array({entry});
}

StereoBuffer render_test_chime(float rate, float gain) {
  struct Note {
    float start, omega, level, left, right;
  };
  static constexpr Note kNotes[] = {
      {0.0f, 3287.6768f, 1.0f, 0.8f, 0.2f},   // C5
      {0.22f, 4142.253f, 0.5f, 1.0f, 1.0f},   // E5
      {0.44f, 4925.9546f, 1.0f, 0.2f, 0.8f},  // G5
  };
  StereoBuffer out;
  const float length = std::floor(1.4f * rate);
  const size_t frames = length > 0.0f ? static_cast<size_t>(length) : 0;
  out.left.assign(frames, 0.0f);
  out.right.assign(frames, 0.0f);
  for (const Note& note : kNotes) {
    const size_t first = static_cast<size_t>(std::floor(note.start * rate));
    for (size_t i = first; i < frames; ++i) {
      const float t = static_cast<float>(i - first) / rate;
      const float envelope = std::min(t / 0.008f, 1.0f) * std::exp(-3.2f * t);
      const float wave = std::sin(note.omega * t) + 0.25f * std::sin(2.0f * note.omega * t);
      const float value = envelope * wave * gain * 0.62f * note.level;
      out.left[i] += value * note.left;
      out.right[i] += value * note.right;
    }
  }
  const size_t n = static_cast<size_t>(std::floor(0.02f * rate));
  for (size_t m = 0; m < std::min(n, frames); ++m) {
    const float w = static_cast<float>(m) / static_cast<float>(n);
    out.left[frames - 1 - m] *= w;
    out.right[frames - 1 - m] *= w;
  }
  return out;
}

Result<json> audio_test_tone(AudioShared& shared, const json& args) {
  if (std::string lost = shared.output_lost(); !lost.empty())
    return fail(lost);
  if (!shared.output_running.load())
    return fail(
        "no audio output is open \u2014 choose one with audio_configure (or audio_devices to list "
        "them)");
  const uint32_t rate = std::max<uint32_t>(shared.sample_rate.load(), 8000);
  double level = -14.0;
  if (args.is_object() && args.contains("level_db") && args["level_db"].is_number())
    level = std::min(args["level_db"].get<double>(), -6.0);
  const float gain = std::pow(10.0f, static_cast<float>(level) / 20.0f);
  auto chime = std::make_shared<const StereoBuffer>(render_test_chime(static_cast<float>(rate), gain));
  shared.preview.play(std::move(chime), false);
  json answer = json::object();
  answer["playing"] = true;
  answer["seconds"] = 1.4;
  answer["sample_rate"] = rate;
  return answer;
}

}  // namespace vornell
