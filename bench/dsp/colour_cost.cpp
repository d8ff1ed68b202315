// Cost per stereo frame of the colour, rhythm, amp and instrument devices at
// 48 kHz with the transport playing. Targets: amp at most 400 ns per frame;
// retro and halftime at most 1 us per frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "device_bench.h"
#include "engine/dsp/denormals.h"

namespace {

using namespace vornell;

struct Setup {
  const char* kind;
  ParamMap params;
};

void colour_cost(benchmark::State& state, const Setup& setup) {
  auto dev = bench_dsp::prepared_device(setup.kind, setup.params);
  bench_dsp::NoiseFeed feed(7);
  // Instruments: eight held synth notes, renewed every 64 blocks; a drum
  // hit on a different pad every block.
  const bool synth = std::string(setup.kind) == "synth";
  const bool drums = std::string(setup.kind) == "drums";
  std::vector<MidiEvent> events;
  events.reserve(16);
  ScopedFlushDenormals ftz;
  ProcessContext ctx;
  ctx.playing = true;
  ctx.bpm = 120.0;
  uint64_t block = 0;
  static constexpr uint8_t kPads[] = {36, 38, 42, 46, 39, 41, 49, 51, 56, 37, 45, 48};
  for (auto _ : state) {
    feed.next();
    events.clear();
    if (synth && block % 64 == 0)
      for (uint8_t k = 0; k < 8; ++k) events.push_back({k, 0x90, uint8_t(48 + 3 * k), 100, 3});
    if (drums) events.push_back({0, 0x90, kPads[block % 12], 110, 3});
    ctx.events = events;
    ctx.position = block * bench_dsp::kBlock;
    dev->process(feed.l, feed.r, ctx);
    benchmark::DoNotOptimize(feed.l.data());
    ++block;
  }
  bench_dsp::report_ns_per_frame(state);
}

const int registered = [] {
  static const Setup setups[] = {
      {"amp", {{"model", 2}, {"cab", 1}}},
      {"amp_clean", {}},
      {"retro", {{"noise", 0.5}, {"wobble", 0.5}, {"distort", 0.5}, {"digital", 0.5}, {"space", 0.5},
                 {"magnetic", 0.5}}},
      {"halftime", {{"mode", 0}}},
      {"halftime_stutter", {}},
      {"saturator", {{"mode", 4}, {"auto_gain", 1}, {"tilt_db", 3}, {"low_cut_hz", 80}, {"tone_hz", 8000}}},
      {"saturator_4x", {}},
      {"gate", {}},
      {"bassenh", {}},
      {"synth", {}},
      {"drums", {}},
  };
  for (const Setup& s : setups) {
    std::string name = s.kind;
    Setup run = s;
    if (name == "amp_clean") run = {"amp", {{"model", 0}, {"cab", 1}}};
    if (name == "halftime_stutter") run = {"halftime", {{"mode", 1}, {"slice_beats", 0.125}}};
    if (name == "saturator_4x") run = {"saturator", {{"mode", 7}, {"oversample", 1}, {"auto_gain", 1}}};
    benchmark::RegisterBenchmark((std::string("colour_cost/") + name).c_str(),
                                 [run](benchmark::State& st) { colour_cost(st, run); });
  }
  return 0;
}();

}  // namespace
