// The play-head record of a block, from the song's tempo map or, without
// one, from the block's own tempo and meter.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/hosted/plugin_instance.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {
namespace {

ProcessContext at(uint64_t position, float rate, const TempoMap* map) {
  ProcessContext c;
  c.position = position;
  c.sample_rate = rate;
  c.tempo_map = map;
  c.playing = true;
  return c;
}

TEST(TransportForBlock, TempoRampGivesTheTempoAtTheBlockStart) {
  const TempoPointInput points[] = {{0, 120, true}, {8, 180, false}};
  const TempoMap map = TempoMap::from_inputs(120, 4, 4, points, {});
  struct Case {
    double beat;
    double bpm;
  };
  for (const Case c : {Case{2, 135}, Case{0, 120}, Case{4, 150}, Case{12, 180}}) {
    const double seconds = map.beat_to_seconds(c.beat);
    // A rate of 2^20 Hz puts the block start within a millionth of a second.
    const float rate = 1048576.0f;
    const VhTransport t = transport_for_block(at(uint64_t(std::llround(seconds * rate)), rate, &map));
    EXPECT_NEAR(t.bpm, c.bpm, 1e-3) << c.beat;
    EXPECT_NEAR(t.ppq_position, c.beat, 1e-5);
    EXPECT_EQ(t.playing, 1);
  }
}

TEST(TransportForBlock, MeterIsSeenJustBeforeItsBarButTempoIsNot) {
  // 60 bpm: one beat per second. Meter 3/4 and 90 bpm from beat 4 (bar 1).
  const TempoPointInput points[] = {{0, 60, false}, {4, 90, false}};
  const SigPointInput sigs[] = {{0, 4, 4}, {1, 3, 4}};
  const TempoMap map = TempoMap::from_inputs(60, 4, 4, points, sigs);
  // At 2^31 Hz one frame before beat 4 is 4.66e-10 beats early.
  const float rate = 2147483648.0f;
  const VhTransport early = transport_for_block(at(uint64_t(4) * 2147483648ull - 1, rate, &map));
  EXPECT_LT(early.ppq_position, 4.0);
  EXPECT_GT(early.ppq_position, 4.0 - 1e-9);
  EXPECT_EQ(early.numerator, 3);
  EXPECT_EQ(early.denominator, 4);
  EXPECT_DOUBLE_EQ(early.bar_start_ppq, 4.0);
  EXPECT_DOUBLE_EQ(early.bpm, 60.0);
  const VhTransport later = transport_for_block(at(uint64_t(7) * 2147483648ull, rate, &map));
  EXPECT_DOUBLE_EQ(later.bpm, 90.0);
  EXPECT_NEAR(later.bar_start_ppq, 7.0, 1e-9);  // bars of 3 from beat 4
}

TEST(TransportForBlock, WithoutAMapTheBlockTempoAndMeterAreUsed) {
  ProcessContext c = at(120000, 48000.0f, nullptr);  // 2.5 s at 120 bpm: beat 5
  c.bpm = 120;
  c.meter_num = 0;
  c.meter_den = 0;
  c.playing = false;
  VhTransport t = transport_for_block(c);
  EXPECT_DOUBLE_EQ(t.ppq_position, 5.0);
  EXPECT_DOUBLE_EQ(t.bar_start_ppq, 4.0);
  EXPECT_EQ(t.numerator, 0);
  EXPECT_EQ(t.denominator, 0);
  EXPECT_EQ(t.playing, 0);
  EXPECT_EQ(t.sample_position, 120000);
  EXPECT_EQ(t.recording, 0);
  EXPECT_EQ(t.loop_end, 0.0);
  c.meter_num = 6;
  c.meter_den = 8;  // bars of 3 quarter notes
  t = transport_for_block(c);
  EXPECT_DOUBLE_EQ(t.bar_start_ppq, 3.0);
}

}  // namespace
}  // namespace vornell
