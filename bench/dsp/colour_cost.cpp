// Cost per stereo frame of the colour, rhythm, amp and instrument devices at
// 48 kHz with the transport playing. Targets: amp at most 400 ns per frame;
// retro and halftime at most 1 us per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/catalogue.h"
#include "engine/dsp/denormals.h"
#include "engine/dsp/factory.h"

namespace {

using namespace vornell;

struct Setup {
  const char* kind;
  ParamMap params;
};

void colour_cost(benchmark::State& state, const Setup& setup) {
  constexpr std::size_t kBlock = 256;
  auto dev = create_builtin(setup.kind);
  dev->prepare(48000.0f, 1024);
  ParamMap params;
  if (const DeviceSpec* spec = find_device_spec(setup.kind))
    for (const ParamSpec& p : spec->params) params[std::string(p.name)] = p.default_value;
  for (const auto& [name, value] : setup.params) params[name] = value;
  dev->set_params(params);

  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  std::vector<float> src_l(48000), src_r(48000);
  for (std::size_t i = 0; i < src_l.size(); ++i) {
    src_l[i] = noise(rng);
    src_r[i] = noise(rng);
  }
  std::vector<float> l(kBlock), r(kBlock);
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
  std::size_t pos = 0;
  uint64_t block = 0;
  static constexpr uint8_t kPads[] = {36, 38, 42, 46, 39, 41, 49, 51, 56, 37, 45, 48};
  for (auto _ : state) {
    if (pos + kBlock > src_l.size()) pos = 0;
    std::copy_n(src_l.begin() + long(pos), kBlock, l.begin());
    std::copy_n(src_r.begin() + long(pos), kBlock, r.begin());
    pos += kBlock;
    events.clear();
    if (synth && block % 64 == 0)
      for (uint8_t k = 0; k < 8; ++k) events.push_back({k, 0x90, uint8_t(48 + 3 * k), 100, 3});
    if (drums) events.push_back({0, 0x90, kPads[block % 12], 110, 3});
    ctx.events = events;
    ctx.position = block * kBlock;
    dev->process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
    ++block;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBlock));
  state.counters["ns_per_frame"] =
      benchmark::Counter(double(state.iterations()) * double(kBlock), benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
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
