// Every device built in this module runs its audio path without touching the
// heap, and keeps its output finite under hostile parameters and input.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/catalogue.h"
#include "engine/dsp/denormals.h"
#include "engine/dsp/factory.h"

#include "alloc_counter.h"


namespace vornell {
namespace {

// Counts allocations and frees together: the audit wants neither.
struct CountScope {
  CountScope() { test_alloc::reset(); }
  test_alloc::Scope counting;
};

long counted() { return long(test_alloc::allocations.load() + test_alloc::frees.load()); }

TEST(RealTime, CountingAllocatorSeesAllocations) {
  CountScope scope;
  auto* v = new std::vector<int>(100);
  delete v;
  EXPECT_GE(counted(), 2);
}

std::vector<std::string> own_kinds() {
  std::vector<std::string> kinds;
  for (const DeviceSpec& d : BUILTIN_DEVICES)
    if (!builtin_is_pass_through(d.id)) kinds.emplace_back(d.id);
  for (const DeviceSpec& d : MORE_DEVICES)
    if (!builtin_is_pass_through(d.id)) kinds.emplace_back(d.id);
  return kinds;
}

TEST(RealTime, NoAllocationAndFiniteOutputInEveryKind) {
  const auto kinds = own_kinds();
  ASSERT_GE(kinds.size(), 12u);
  for (const std::string& kind : kinds) {
    SCOPED_TRACE(kind);
    const DeviceSpec* spec = find_device_spec(kind);
    auto dev = create_builtin(kind);
    dev->prepare(48000, 1024);
    dev->set_state(std::nullopt);
    ParamMap params;
    for (const ParamSpec& p : spec->params) params[std::string(p.name)] = p.default_value;
    dev->set_params(params);
    std::vector<double*> slots;
    for (auto& [name, value] : params) slots.push_back(&value);

    std::mt19937 rng(std::hash<std::string>{}(kind));
    std::uniform_int_distribution<int> len_d(1, 1024);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<float> noise(0.0f, 0.5f);
    std::vector<float> left(1024), right(1024), key_l(1024), key_r(1024);
    const std::vector<double> hostile = {std::nan(""), INFINITY, -INFINITY, 1e9, -1e9};

    ScopedFlushDenormals ftz;
    long allocations = 0;
    bool finite = true;
    for (int block = 0; block < 1000; ++block) {
      const std::size_t n = std::size_t(len_d(rng));
      const float level = block % 97 == 0 ? 0.0f : (block % 13 == 0 ? 8.0f : 1.0f);
      for (std::size_t i = 0; i < n; ++i) {
        left[i] = noise(rng) * level;
        right[i] = noise(rng) * level;
        key_l[i] = noise(rng);
        key_r[i] = noise(rng);
      }
      ProcessContext ctx;
      // Mostly playing, so tempo-locked devices and the click take their
      // song-position paths; the playhead jumps now and then.
      ctx.playing = block % 4 != 3;
      ctx.bpm = block % 50 == 0 ? 20.0 + 400.0 * u(rng) : 120.0;
      ctx.position = block % 200 == 0 ? uint64_t(1e7 * u(rng)) : uint64_t(block) * 512;
      if (block % 3 == 0) ctx.sidechain = SidechainKey{std::span<const float>(key_l), std::span<const float>(key_r)};
      {
        CountScope scope;
        // Automation: new values every 64 frames (some outside the ranges,
        // some not finite), then the sub-block.
        for (std::size_t start = 0; start < n; start += 64) {
          for (std::size_t k = 0; k < slots.size(); ++k) {
            const ParamSpec& p = spec->params[k % spec->params.size()];
            double v = p.min + (p.max - p.min) * u(rng);
            if (u(rng) < 0.05) v = hostile[std::size_t(u(rng) * double(hostile.size())) % hostile.size()];
            *slots[k] = v;
          }
          dev->set_params(params);
          const std::size_t m = std::min<std::size_t>(64, n - start);
          // Notes, all-notes-off, bends and drum hits for the instruments,
          // some offsets past the end of the sub-block.
          std::array<MidiEvent, 4> midi{};
          const std::size_t events = std::size_t(u(rng) * 5.0) % 5;
          for (std::size_t e = 0; e < events; ++e) {
            static constexpr uint8_t kStatus[] = {0x90, 0x99, 0x80, 0xB0, 0xE0, 0x90};
            const uint8_t status = kStatus[std::size_t(u(rng) * 6.0) % 6];
            uint8_t d1 = uint8_t(30 + u(rng) * 40.0);
            if (status == 0xB0) d1 = u(rng) < 0.5 ? 120 : 123;
            midi[e] = MidiEvent{uint32_t(u(rng) * 80.0), status, d1, uint8_t(u(rng) * 128.0), 3};
          }
          ctx.events = std::span<const MidiEvent>(midi.data(), events);
          dev->process(std::span<float>(left.data() + start, m), std::span<float>(right.data() + start, m), ctx);
          ctx.position += m;
        }
        allocations += counted();
      }
      for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(left[i]) || !std::isfinite(right[i])) finite = false;
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(finite);
  }
}

}  // namespace
}  // namespace vornell
