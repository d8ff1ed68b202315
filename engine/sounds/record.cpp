#include "engine/sounds/record.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <set>
#include <thread>

#include "engine/editing/recording_and_render.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/recording.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

using nlohmann::json;

namespace {

std::mutex g_start_mutex;
// The engine's recorder; tests put a stand-in in its place.
StartRecordingFn g_start_recording = start_recording;

StartRecordingFn start_recording_fn() {
  std::lock_guard lock(g_start_mutex);
  return g_start_recording;
}

std::uint32_t read_bars(const json& args) {
  if (!args.is_object()) return 1;
  auto it = args.find("count_in_bars");
  if (it == args.end() || !it->is_number()) return 1;
  const double v = std::trunc(it->get<double>());
  if (!(v > 0)) return 0;  // NaN, zero and below
  return v > 4 ? 4u : static_cast<std::uint32_t>(v);
}

std::uint64_t round_frames(double v) {
  if (!(v > 0)) return 0;
  const double r = std::round(v);
  return r >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(r);
}

}  // namespace

void set_start_recording(StartRecordingFn start) {
  std::lock_guard lock(g_start_mutex);
  g_start_recording = std::move(start);
}

bool start_recording_available() { return static_cast<bool>(start_recording_fn()); }

StereoBuffer count_in_click(double bpm, std::uint32_t beats_per_bar, std::uint32_t beat_unit, std::uint32_t bars,
                            double rate) {
  const double beat = 60.0 / std::max(bpm, 1.0) * 4.0 / double(beat_unit < 2 ? 1 : beat_unit);
  const std::uint64_t per_bar = std::max<std::uint32_t>(beats_per_bar, 1);
  const std::uint64_t clicks = std::uint64_t(bars) * per_bar;
  const std::uint64_t length = round_frames(double(clicks) * beat * rate);
  StereoBuffer out;
  out.left.assign(length, 0.0f);
  const double t_len = std::trunc(0.03 * rate);
  const std::uint64_t t_frames = t_len > 0 ? static_cast<std::uint64_t>(t_len) : 0;
  for (std::uint64_t k = 0; k < clicks; ++k) {
    const std::uint64_t start = round_frames(double(k) * beat * rate);
    if (start >= length) break;
    const std::uint64_t n = std::min(t_frames, length - start);
    const double freq = k % per_bar == 0 ? 1600.0 : 1000.0;
    for (std::uint64_t j = 0; j < n; ++j) {
      const double fade = 1.0 - double(j) / t_len;
      const double v = std::sin(2.0 * std::numbers::pi * freq * double(j) / rate) * fade * fade * 0.4;
      out.left[start + j] += static_cast<float>(v);
    }
  }
  out.right = out.left;
  return out;
}

std::vector<std::uint64_t> next_free_input(const Engine& engine, const EngineState& state) {
  const std::uint64_t open = engine.audio ? engine.audio->input_channels.load() : 0;
  const std::uint64_t n = open > 0 ? open : 1;
  std::set<std::uint64_t> used;
  for (const Track& t : state.project.tracks)
    if (t.kind == TrackKind::audio) used.insert(t.input.begin(), t.input.end());
  for (std::uint64_t c = 0; c < n; ++c)
    if (!used.count(c)) return {c};
  return {0};
}

CommandResult record_now_command(Engine& engine, const json& args) {
  StartRecordingFn start = start_recording_fn();
  AudioShared& audio = *engine.audio;
  if (audio.recording.load() || audio.preview.count_in.load())
    return fail("already recording \u2014 transport_stop ends the take");
  if (!audio.output_running.load()) return fail("no audio output is open \u2014 use audio_configure");
  const std::uint32_t bars = read_bars(args);
  if (audio.playing.exchange(false)) {
    audio.reset_request.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  std::vector<std::uint64_t> free_input;
  {
    EngineLock guard = lock_project(engine);
    free_input = next_free_input(engine, *guard);
  }
  Result<std::optional<std::string>> armed =
      arm_for_recording(engine, args.is_object() ? args : json::object(), audio.input_channels.load() > 0, free_input);
  if (!armed) return std::move(armed).take_error();
  const std::optional<std::string> created = *armed;

  json start_args = json{{"defer", bars > 0}};
  if (args.is_object() && args.contains("takes")) start_args["takes"] = args["takes"];
  CommandResult started = start ? start(engine, start_args) : CommandResult(fail("recording is not available"));
  if (!started) {
    // Only the track this command added goes: other edits, and an undo step
    // the caller's gesture joined, stay as they are.
    if (created) {
      json remove = json{{"track", *created}};
      if (const std::optional<std::string>& g = current_gesture()) remove["gesture"] = *g;
      (void)execute_command(engine, "track_remove", remove);
    }
    return std::move(started).take_error();
  }

  TempoAndMeter tm;
  double rate = 48000;
  {
    const std::uint64_t frame = audio.position.load();
    EngineLock guard = lock_project(engine);
    rate = guard->sample_rate;
    tm = TempoMap::of(guard->project).tempo_and_meter_at_sample(frame, static_cast<float>(rate));
  }
  json seconds = 0;
  if (bars > 0) {
    auto click = std::make_shared<const StereoBuffer>(count_in_click(tm.bpm, tm.num, tm.den, bars, rate));
    const double s = std::round(double(click->left.size()) / rate * 100.0) / 100.0;
    seconds = std::isfinite(s) ? json(s) : json(nullptr);
    audio.preview.play(std::move(click), true);
  }
  json out = json::object();
  out["recording"] = bars == 0;
  out["count_in_bars"] = bars;
  out["count_in_seconds"] = seconds;
  out["tracks"] = started->is_object() && started->contains("tracks") ? (*started)["tracks"] : json::array();
  out["created_track"] = created ? json(*created) : json(nullptr);
  return out;
}

}  // namespace vornell
