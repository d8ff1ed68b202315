#include <algorithm>
#include <cmath>

#include "engine/commands/args.h"
#include "engine/commands/own_commands.h"
#include "engine/commands/transaction.h"
#include "engine/io/audio_shared.h"
#include "engine/io/io_thread.h"
#include "engine/runtime/engine.h"

namespace vornell {

using nlohmann::json;

std::uint64_t seconds_to_frames(double seconds, double rate) {
  double frames = seconds * rate;
  if (!(frames > 0.0)) return 0;
  if (frames >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(frames);
}

namespace {

double device_rate(Engine& engine) {
  EngineLock guard = lock_project(engine);
  return guard->sample_rate;
}

void fade_preview(AudioShared& audio) { audio.preview.stop(); }

void seek_to(AudioShared& audio, std::uint64_t frames) {
  // The pending seek goes first, so the audio thread never sees a position
  // that its next block would immediately move away from.
  audio.seek_request.store(static_cast<std::int64_t>(std::min<std::uint64_t>(frames, INT64_MAX)));
  audio.position.store(frames);
}

json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

}  // namespace

CommandResult transport_play_command(Engine& engine, const json& args) {
  AudioShared& audio = *engine.audio;
  audio.preview.count_in.store(false);
  fade_preview(audio);
  if (std::optional<double> from = arg_number_opt(args, "from")) {
    seek_to(audio, seconds_to_frames(std::max(*from, 0.0), device_rate(engine)));
  }
  if (!audio.output_running.load()) return fail("no audio output is open — use audio_configure");
  audio.playing.store(true);
  return json{{"playing", true}};
}

CommandResult transport_stop_command(Engine& engine) {
  AudioShared& audio = *engine.audio;
  audio.preview.count_in.store(false);
  fade_preview(audio);
  bool was_playing = audio.playing.exchange(false);
  audio.reset_request.store(true);
  if (!was_playing) seek_to(audio, 0);
  return json{{"playing", false}};
}

CommandResult transport_seek_command(Engine& engine, const json& args) {
  Result<double> time = arg_number(args, "time");
  if (!time) return std::move(time).take_error();
  double seconds = std::max(*time, 0.0);
  seek_to(*engine.audio, seconds_to_frames(seconds, device_rate(engine)));
  return json{{"position", seconds}};
}

CommandResult transport_set_command(Engine& engine, const json& args) {
  return edit_project(engine, args, [](Project& p, const json& a) -> CommandResult {
    if (std::optional<bool> v = arg_bool(a, "loop_enabled")) p.loop_enabled = *v;
    if (std::optional<double> v = arg_number_opt(a, "loop_start")) p.loop_start = std::max(*v, 0.0);
    if (std::optional<double> v = arg_number_opt(a, "loop_end")) p.loop_end = std::max(*v, 0.0);
    if (std::optional<bool> v = arg_bool(a, "metronome")) p.metronome = *v;
    if (std::optional<double> v = arg_number_opt(a, "metronome_db")) p.metronome_db = std::clamp(*v, -60.0, 6.0);
    if (std::optional<double> v = arg_number_opt(a, "metronome_pan")) p.metronome_pan = std::clamp(*v, -1.0, 1.0);
    json out = json::object();
    out["loop_enabled"] = p.loop_enabled;
    out["loop_start"] = finite_or_null(p.loop_start);
    out["loop_end"] = finite_or_null(p.loop_end);
    out["metronome"] = p.metronome;
    out["metronome_db"] = finite_or_null(p.metronome_db);
    out["metronome_pan"] = finite_or_null(p.metronome_pan);
    return out;
  });
}

CommandResult audio_configure_command(Engine& engine, const json& args) {
  AudioConfig config;
  config.driver = arg_str_opt(args, "driver");
  config.input = arg_str_opt(args, "input");
  config.output = arg_str_opt(args, "output");
  auto u32 = [](double v) -> std::uint32_t {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
  };
  if (std::optional<double> v = arg_number_opt(args, "sample_rate")) config.sample_rate = u32(*v);
  if (std::optional<double> v = arg_number_opt(args, "buffer_size")) config.buffer_size = u32(*v);
  return open_audio_device(engine, config);
}

}  // namespace vornell
