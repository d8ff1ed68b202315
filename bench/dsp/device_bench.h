#pragma once
// What the per-kind device benchmarks share: a device at its catalogue
// defaults, a second of seeded stereo noise fed block by block, and the
// ns-per-frame counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/catalogue.h"
#include "engine/dsp/factory.h"

namespace vornell::bench_dsp {

inline constexpr std::size_t kBlock = 256;

// A device of `kind` prepared at 48 kHz with its catalogue defaults, then
// `overrides` applied.
inline std::unique_ptr<BuiltinProcessor> prepared_device(const std::string& kind, const ParamMap& overrides) {
  auto dev = create_builtin(kind);
  dev->prepare(48000.0f, 1024);
  ParamMap params;
  if (const DeviceSpec* spec = find_device_spec(kind))
    for (const ParamSpec& p : spec->params) params[std::string(p.name)] = p.default_value;
  for (const auto& [name, value] : overrides) params[name] = value;
  dev->set_params(params);
  return dev;
}

// One second of stereo noise, handed out a block at a time.
class NoiseFeed {
 public:
  explicit NoiseFeed(uint32_t seed) : left_(48000), right_(48000), l(kBlock), r(kBlock) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    for (std::size_t i = 0; i < left_.size(); ++i) {
      left_[i] = noise(rng);
      right_[i] = noise(rng);
    }
  }
  // Fills `l` and `r` with the next block.
  void next() {
    if (pos_ + kBlock > left_.size()) pos_ = 0;
    std::copy_n(left_.begin() + long(pos_), kBlock, l.begin());
    std::copy_n(right_.begin() + long(pos_), kBlock, r.begin());
    pos_ += kBlock;
  }

 private:
  std::vector<float> left_, right_;
  std::size_t pos_ = 0;

 public:
  std::vector<float> l, r;
};

inline void report_ns_per_frame(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBlock));
  state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * double(kBlock),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace vornell::bench_dsp
