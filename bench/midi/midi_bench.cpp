// Learned controls and recording: the input callback's routing cost, a fast
// CC sweep through the channel without loss, learned edits on a 100-track
// project, one recording drain tick, and landing a long capture.
// Targets: routing < 1 µs; a 1 kHz sweep for 10 s drops nothing; learned
// edits ≥ 25 per second on 100 tracks; a drain tick < 1 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "engine/commands/command.h"
#include "engine/io/audio_shared.h"
#include "engine/io/midi_ports.h"
#include "engine/midi/controller.h"
#include "engine/model/document.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/recording.h"

namespace vornell {
namespace {

std::vector<MidiMap> some_mappings(std::size_t count) {
  std::vector<MidiMap> maps;
  for (std::size_t i = 0; i < count; ++i) {
    MidiMap m;
    m.port = "Bench Keys";
    m.ch = static_cast<std::uint8_t>(1 + i % 16);
    m.cc = static_cast<std::uint8_t>(i % 120);
    m.track = "trk_" + std::to_string(i);
    m.param = "volume";
    m.min = -60;
    m.max = 6;
    maps.push_back(m);
  }
  return maps;
}

void BM_RouteControllerMessage(benchmark::State& state) {
  refresh_controller_filter(some_mappings(64));
  const std::uint8_t port = midi_port_index("Bench Keys");
  const std::uint8_t unmapped[] = {0xB0, 119, 64};
  for (auto _ : state) benchmark::DoNotOptimize(route_controller_message(port, unmapped, 3));
  refresh_controller_filter({});
}
BENCHMARK(BM_RouteControllerMessage);

// 10 000 moves, one per millisecond, through the bounded channel to a reader
// that settles bursts as the control thread does: none may be lost.
void BM_CcSweepKeepsEveryMove(benchmark::State& state) {
  for (auto _ : state) {
    ControllerChannel channel;
    std::atomic<bool> done{false};
    std::size_t dropped = 0, bursts = 0;
    std::thread reader([&] {
      while (!done.load() || channel.try_take()) {
        if (auto first = channel.wait(std::chrono::milliseconds(200))) {
          settle_controller_burst(*first, channel);
          ++bursts;
        }
      }
    });
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < 10000; ++i) {
      if (!channel.offer(ControllerMessage{0, 1, 7, static_cast<std::uint8_t>(i % 128)})) ++dropped;
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
    done.store(true);
    reader.join();
    state.counters["dropped"] = static_cast<double>(dropped);
    state.counters["bursts"] = static_cast<double>(bursts);
  }
}
BENCHMARK(BM_CcSweepKeepsEveryMove)->Iterations(1)->Unit(benchmark::kSecond);

// Learned volume edits (the whole command path) on a project of 100 tracks.
void BM_LearnedEditsOn100Tracks(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("vornell-midi-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("VORNELL_SETTINGS_DIR", dir.c_str(), 1);
  std::shared_ptr<Engine> engine = Engine::start(false);
  std::string first;
  for (int i = 0; i < 100; ++i) {
    CommandResult t = execute_command(*engine, "track_add", nlohmann::json{{"kind", i % 2 ? "audio" : "instrument"}});
    if (i == 0) first = (*t)["id"];
  }
  MidiMap m;
  m.cc = 7;
  m.track = first;
  m.param = "volume";
  m.min = -60;
  m.max = 6;
  std::uint8_t v = 0;
  for (auto _ : state) {
    v = static_cast<std::uint8_t>((v + 1) % 128);
    benchmark::DoNotOptimize(apply_midi_control(*engine, m, v));
  }
  state.counters["edits_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  engine.reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LearnedEditsOn100Tracks)->Unit(benchmark::kMillisecond);

// One drain tick: 15 ms of 8-channel input and some MIDI into a recording.
void BM_DrainTick(benchmark::State& state) {
  auto audio = AudioShared::create(48000.0f);
  auto ring = SampleRing<float>::make(4 * 48000 * 8);
  audio->set_capture_ring(std::move(ring.writer), std::move(ring.reader));
  RingWriter<float>* writer = audio->capture_writer.get();
  RecordingSlot slot;
  slot.capture = std::make_shared<RecordCapture>();
  slot.capture->input_channels = 8;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 720 * 8; ++i) writer->push(0.25f);
    for (int i = 0; i < 16; ++i) audio->midi_capture_writer.push(CapturedMidi{std::uint64_t(i), 0, 0x90, 60, 100});
    if (slot.capture->sample_count() > (1u << 26)) slot.capture->samples.clear();
    state.ResumeTiming();
    drain_recording(*audio, slot);
  }
}
BENCHMARK(BM_DrainTick)->Unit(benchmark::kMicrosecond);

// Landing a 10-minute stereo capture: drain, copy per channel, write the WAV,
// one undo step.
void BM_StopTenMinuteCapture(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("vornell-rec-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("VORNELL_SETTINGS_DIR", dir.c_str(), 1);
  std::shared_ptr<Engine> engine = Engine::start(false);
  CommandResult t = execute_command(*engine, "track_add", nlohmann::json{{"kind", "audio"}});
  (void)execute_command(*engine, "track_set", nlohmann::json{{"track", (*t)["id"]}, {"armed", true}, {"input", {0, 1}}});
  (void)execute_command(*engine, "project_save", nlohmann::json{{"path", (dir / "Song").string()}});
  const std::size_t frames = 10 * 60 * 48000;
  std::vector<float> block(2 * 48000, 0.1f);
  for (auto _ : state) {
    state.PauseTiming();
    auto capture = std::make_shared<RecordCapture>();
    capture->input_channels = 2;
    for (std::size_t f = 0; f < frames; f += 48000) capture->append_samples(block.data(), block.size());
    {
      std::lock_guard lock(engine->recording->mutex);
      engine->recording->capture = capture;
    }
    capture.reset();
    state.ResumeTiming();
    CommandResult r = stop_recording(*engine);
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    if (r.ok()) state.counters["clips"] = static_cast<double>((*r)["clips"].size());
    state.ResumeTiming();
  }
  Project p;
  {
    EngineLock g = lock_project(*engine);
    p = g->project;
  }
  engine.reset();
  for (const auto& [id, a] : p.assets) std::filesystem::remove(a.path);
  if (p.path) std::filesystem::remove_all(*p.path);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StopTenMinuteCapture)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vornell
