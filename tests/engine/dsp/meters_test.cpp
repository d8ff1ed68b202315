#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "engine/dsp/filter_response.h"
#include "engine/dsp/midi_event.h"
#include "engine/dsp/processor.h"
#include "engine/dsp/spsc_queue.h"
#include "engine/dsp/tap/device_meters.h"
#include "test_signals.h"

namespace vornell {
namespace {

using namespace vornell::testing;

TEST(SignalTap, ReadLatestPadsAndOrders) {
  auto [slots, meters] = DeviceMeters::create(1, 1);
  EXPECT_EQ(read_tap_latest(meters->taps[0], 4), std::vector<float>(4, 0.0f));
  EXPECT_TRUE(read_tap_latest(meters->taps[0], 0).empty());
  SignalTap& t = meters->taps[0];
  for (int i = 1; i <= 1500; ++i) t.write(float(i));
  const auto v = read_tap_latest(t, 2000);
  ASSERT_EQ(v.size(), 2000u);
  for (std::size_t i = 0; i < 976; ++i) ASSERT_EQ(v[i], 0.0f);
  for (std::size_t i = 976; i < 2000; ++i) ASSERT_EQ(v[i], float(1500 - 1999 + i));
  EXPECT_EQ(meters->taps[1].capacity(), 8192u);
}

TEST(MeterSlot, FoldingRules) {
  auto [slots, meters] = DeviceMeters::create(3, 0);
  prepare_meter_slots(slots, *meters, 44100);
  EXPECT_EQ(slots[0].interval, 368u);
  EXPECT_NEAR(meters->meter_rate.load(), 44100.0 / 368.0, 1e-3);
  slots[1].init = -INFINITY;
  slots[2].is_max = false;
  for (uint32_t i = 0; i < 368; ++i) {
    const float v = (i == 100) ? 5.0f : 1.0f + float(i) * 0.001f;
    for (int k = 0; k < 3; ++k) meter_take(slots[k], meters->taps[k], v);
  }
  EXPECT_EQ(read_tap_latest(meters->taps[0], 1)[0], 5.0f);                   // largest
  EXPECT_FLOAT_EQ(read_tap_latest(meters->taps[1], 1)[0], 1.0f + 0.367f);     // latest
  EXPECT_EQ(read_tap_latest(meters->taps[2], 1)[0], 0.0f);                    // min never rises above 0
}

TEST(SpectrumAnalyzer, SilenceAndASineAtABinCentre) {
  SpectrumAnalyzer a(1000);
  EXPECT_EQ(a.size(), 1024u);
  EXPECT_EQ(a.db()[10], -140.0f);
  SignalTap t(8192);
  a.analyze(t);
  EXPECT_NEAR(a.db()[100], -140.0f, 1e-3);
  // Amplitude 0.5 at bin 64: Hann coherent gain 0.5 and the 4 / n scale read 0.5.
  for (int i = 0; i < 1024; ++i) t.write(float(0.5 * std::cos(2 * kPi * 64 * i / 1024.0)));
  a.analyze(t);
  EXPECT_NEAR(a.db()[64], db(0.5), 0.01);
  EXPECT_LT(a.db()[200], -100.0f);
}

TEST(SpscQueue, CapacityWrapAndEmpty) {
  auto [prod, cons] = SpscQueue<int>::create(4);
  EXPECT_FALSE(cons.pop().has_value());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(prod.push(i));
  EXPECT_FALSE(prod.push(99));
  EXPECT_EQ(cons.pop(), 0);
  EXPECT_TRUE(prod.push(4));
  int expect = 1;
  for (int round = 0; round < 50; ++round) {  // many times round 2 x capacity
    while (auto v = cons.pop()) EXPECT_EQ(*v, expect++);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(prod.push(expect + i + 0 * round));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cons.pop(), expect++);
    EXPECT_TRUE(prod.push(expect));
  }
}

TEST(SpscQueue, TwoThreadsLoseAndRepeatNothing) {
  auto [prod, cons] = SpscQueue<uint32_t>::create(64);
  constexpr uint32_t kCount = 200000;
  std::thread producer([&, p = std::move(prod)]() mutable {
    for (uint32_t i = 0; i < kCount;)
      if (p.push(i)) ++i;
  });
  uint32_t next = 0;
  while (next < kCount) {
    if (auto v = cons.pop()) {
      ASSERT_EQ(*v, next++);
    }
  }
  producer.join();
  EXPECT_FALSE(cons.pop().has_value());
}

TEST(FilterResponse, ClosedFormPoints) {
  FilterSlotSettings s;
  s.cutoff = 1000;
  for (uint32_t type = 0; type < 10; ++type) {
    s.type = type;
    s.mix = 0;
    EXPECT_NEAR(filter_response_db(s, 48000, 333), 0.0f, 1e-5) << type;
  }
  s.mix = 1;
  s.type = 0;
  s.resonance = 0;
  EXPECT_NEAR(filter_response_db(s, 48000, 1000), 20 * std::log10(0.707), 1e-3);
  s.type = 5;  // notch at its cutoff: the floor
  EXPECT_NEAR(filter_response_db(s, 48000, 1000), -180.0f, 1e-3);
  FilterSlotSettings low = s, clamped = s;
  low.type = clamped.type = 0;
  low.cutoff = 5;
  clamped.cutoff = 16;
  EXPECT_EQ(filter_response_db(low, 48000, 100), filter_response_db(clamped, 48000, 100));
  // lp24 at its cutoff: 1/2 x 1/k^2 in power: -3.01 - 3.01 dB at resonance 0.
  s.type = 1;
  EXPECT_NEAR(filter_response_db(s, 48000, 1000), 10 * std::log10(0.5 * 0.707 * 0.707), 1e-3);
}

TEST(DefaultProcessMidi, CopiesContextThenInputAndDropsSurplus) {
  struct Fx final : BuiltinProcessor {
    void prepare(float, std::size_t) override {}
    void set_params(const ParamMap&) override {}
    void process(std::span<float>, std::span<float>, const ProcessContext&) override {}
    void reset() override {}
  } fx;
  const MidiEvent ctx_events[] = {{0, 0x90, 60, 100, 3}, {5, 0x80, 60, 0, 3}};
  const MidiEvent live[] = {{1, 0x90, 64, 90, 3}, {2, 0x90, 67, 90, 3}};
  ProcessContext ctx;
  ctx.events = ctx_events;
  MidiEventBuffer out(3);
  fx.process_midi(64, ctx, live, false, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].data1, 60);
  EXPECT_EQ(out[1].status, 0x80);
  EXPECT_EQ(out[2].data1, 64);
}

TEST(SharedDevice, LockSerialisesCalls) {
  struct Counter final : BuiltinProcessor {
    long n = 0;
    void prepare(float, std::size_t) override {}
    void set_params(const ParamMap&) override { ++n; }
    void process(std::span<float>, std::span<float>, const ProcessContext&) override { ++n; }
    void reset() override {}
  };
  auto dev = std::make_shared<SharedDevice>(std::make_unique<Counter>());
  std::thread a([&] {
    for (int i = 0; i < 100000; ++i) dev->with([](BuiltinProcessor& d) { d.set_params({}); });
  });
  for (int i = 0; i < 100000; ++i) dev->with([](BuiltinProcessor& d) { d.process({}, {}, {}); });
  a.join();
  EXPECT_EQ(static_cast<Counter&>(*dev->device).n, 200000);
}

}  // namespace
}  // namespace vornell
