#pragma once
// A realistic song for the real-time tests: audio tracks with an EQ and a
// compressor, a keyed compressor, sends to buses, automation lanes, a synth
// played with the sustain pedal, a master limiter (so the graph compensates
// latency), the metronome and a loop. And a rig that plays it the way the
// audio callback does, from the engine state the command thread edits.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/commands/runtime_sync.h"
#include "engine/graph/graph.h"
#include "engine/io/audio_shared.h"
#include "engine/io/render_block.h"
#include "engine/model/project.h"
#include "engine/runtime/engine.h"
#include "tests/engine/graph/graph_fixture.h"

namespace vornell::testing_rt {

inline constexpr double kRate = 48000.0;
inline constexpr std::size_t kBlock = 64;

inline SharedAudio drum_loop(double seconds) {
  auto a = std::make_shared<DecodedAudio>();
  a->sample_rate = kRate;
  const std::size_t n = static_cast<std::size_t>(seconds * kRate);
  a->channels.assign(2, std::vector<float>(n, 0.0f));
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = i % 12000;  // a hit every quarter second
    const float env = std::exp(-static_cast<float>(k) / 1500.0f);
    const float v = 0.8f * env * std::sin(2.0f * 3.14159265f * 60.0f * static_cast<float>(k) / 48000.0f);
    a->channels[0][i] = v;
    a->channels[1][i] = v;
  }
  return a;
}

inline SharedAudio tone(double seconds, double hz, float level) {
  auto a = std::make_shared<DecodedAudio>();
  a->sample_rate = kRate;
  const std::size_t n = static_cast<std::size_t>(seconds * kRate);
  a->channels.assign(1, std::vector<float>(n, 0.0f));
  for (std::size_t i = 0; i < n; ++i)
    a->channels[0][i] = level * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate));
  return a;
}

inline Plugin device(const std::string& id, const std::string& type, std::map<std::string, double> params = {}) {
  Plugin p;
  p.id = id;
  p.type = type;
  p.name = id;
  p.params = std::move(params);
  return p;
}

using testing::track;

inline Clip audio_clip(const std::string& asset, double start, double length) {
  Clip c;
  c.id = "clip_" + asset + std::to_string(static_cast<int>(start * 1000));
  c.kind = ClipKind::audio;
  c.asset = asset;
  c.start = start;
  c.length = length;
  return c;
}

// Notes every half beat for `beats` beats, held down by the sustain pedal
// from beat 0.25 to beats - 1 (at 120 bpm a beat is half a second).
inline Clip pedal_clip(double beats) {
  Clip c;
  c.id = "clip_keys";
  c.kind = ClipKind::midi;
  c.start = 0.0;
  c.length = beats * 0.5;
  for (int i = 0; i < static_cast<int>(beats * 2) - 3; ++i) {
    Note n;
    n.pitch = static_cast<std::uint8_t>(48 + (i * 7) % 24);
    n.velocity = 90;
    n.start = i * 0.5;
    n.length = 0.4;
    c.notes.push_back(n);
  }
  c.ctl.push_back(Ctl{0.25, 64, 127});
  c.ctl.push_back(Ctl{beats - 1.0, 64, 0});
  return c;
}

inline Lane lane(const std::string& param, std::vector<std::pair<double, double>> points) {
  Lane l;
  l.param = param;
  for (auto [t, v] : points) {
    Point p;
    p.t = t;
    p.v = v;
    l.points.push_back(p);
  }
  return l;
}

// `audio_tracks` audio tracks (the first is the kick that keys the second),
// one synth track, one silent track the edits play with, a drum bus and a
// reverb bus; the master has a compressor and a limiter.
inline Project realistic_song(int audio_tracks, double loop_seconds) {
  Project p = Project::create("Realistic", kRate);
  p.bpm = 120;
  p.metronome = true;
  p.metronome_db = -12;
  p.loop_enabled = true;
  p.loop_start = 0.0;
  p.loop_end = loop_seconds;
  p.tracks.clear();
  for (int i = 0; i < audio_tracks; ++i) {
    const std::string id = "trk_a" + std::to_string(i);
    Track t = track(id);
    t.clips.push_back(audio_clip(i == 0 ? "ast_drums" : "ast_tone" + std::to_string(i % 4), 0.0, loop_seconds));
    t.chain.push_back(device("fx_eq" + std::to_string(i), "tubeeq", {{"drive", 0.3}}));
    Plugin comp = device("fx_comp" + std::to_string(i), "compressor", {{"threshold_db", -24.0}, {"ratio", 4.0}});
    if (i == 1) comp.sidechain = SideKey{"trk_a0", false};  // the bass ducks under the kick
    t.chain.push_back(comp);
    t.volume_db = -6.0;
    if (i < 2) t.output = "trk_drums";
    else t.sends.push_back(TrackSend{"trk_verb", -12.0});
    if (i == 2) t.automation.lanes.push_back(lane("volume", {{0.0, -12.0}, {loop_seconds, 0.0}}));
    if (i == 3)
      t.automation.lanes.push_back(
          lane("fx:fx_comp3:threshold_db", {{0.0, -30.0}, {loop_seconds * 0.5, -10.0}, {loop_seconds, -30.0}}));
    p.tracks.push_back(std::move(t));
  }
  Track keys = track("trk_keys", TrackKind::instrument);
  keys.instrument = device("fx_synth", "synth", {{"release_ms", 120.0}});
  keys.clips.push_back(pedal_clip(loop_seconds * 2.0));
  keys.chain.push_back(device("fx_keys_eq", "tubeeq"));
  keys.chain.push_back(device("fx_keys_comp", "compressor", {{"threshold_db", -20.0}}));
  keys.sends.push_back(TrackSend{"trk_verb", -6.0});
  p.tracks.push_back(std::move(keys));
  Track quiet = track("trk_quiet");  // no clips: edits to it are never heard
  quiet.chain.push_back(device("fx_quiet_comp", "compressor"));
  p.tracks.push_back(std::move(quiet));
  Track drums = track("trk_drums", TrackKind::bus);
  drums.chain.push_back(device("fx_drums_eq", "tubeeq"));
  drums.chain.push_back(device("fx_drums_comp", "compressor", {{"threshold_db", -18.0}}));
  p.tracks.push_back(std::move(drums));
  Track verb = track("trk_verb", TrackKind::bus);
  verb.chain.push_back(device("fx_verb", "reverb", {{"size", 0.6}, {"mix", 0.4}}));
  p.tracks.push_back(std::move(verb));
  p.master.chain.push_back(device("fx_master_comp", "compressor", {{"threshold_db", -12.0}}));
  p.master.chain.push_back(device("fx_master_limiter", "limiter"));
  p.master.volume_db = -3.0;
  return p;
}

// The engine state and audio side of one song, without the rest of the
// engine: the test is the command thread.
struct Rig {
  explicit Rig(Project song) : audio(AudioShared::create(static_cast<float>(kRate))) {
    state.sample_rate = kRate;
    state.project = std::move(song);
    state.asset_cache["ast_drums"] = drum_loop(12.0);
    for (int k = 0; k < 4; ++k)
      state.asset_cache["ast_tone" + std::to_string(k)] = tone(12.0, 110.0 * (k + 2), 0.3f);
    apply_project(state, *audio);
    audio->playing.store(true);
  }

  // One edit the way the executor makes it: change the project, apply.
  template <class F>
  void edit(F&& change) {
    change(state.project);
    apply_project(state, *audio);
    state.warnings.clear();
  }

  EngineState state;
  AudioSharedPtr audio;
};

// Plays blocks of kBlock frames through the callback's render block; when
// `paced`, one block per block period of wall time.
struct BlockPlayer {
  explicit BlockPlayer(AudioSharedPtr shared) : callback(CallbackState::create(shared, 2)) {}

  void play(std::size_t blocks, bool paced, std::vector<float>* left,
            const std::function<void(std::size_t block)>& before = {}) {
    std::vector<float> out(kBlock * 2);
    const auto period = std::chrono::nanoseconds(static_cast<long long>(1e9 * kBlock / kRate));
    auto next = std::chrono::steady_clock::now();
    for (std::size_t b = 0; b < blocks; ++b) {
      if (before) before(b);
      render_block(*callback, out.data(), out.size());
      if (left)
        for (std::size_t i = 0; i < kBlock; ++i) (*left)[b * kBlock + i] = out[2 * i];
      if (paced) {
        next += period;
        std::this_thread::sleep_until(next);
      }
    }
  }

  std::unique_ptr<CallbackState> callback;
};

}  // namespace vornell::testing_rt
