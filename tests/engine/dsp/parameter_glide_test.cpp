// Gain-like parameters changed once per automation block reach the audio as
// a per-sample glide, and the chorus's delay time glides instead of jumping.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/dsp/factory.h"
#include "test_signals.h"

namespace vornell {
namespace {

using namespace vornell::testing;

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 64;

struct GlideCase {
  const char* kind;
  const char* param;
  double from_db, to_db;
  ParamMap fixed;  // the rest of the settings
  bool sine;       // a 220 Hz sine instead of a constant (for devices that block DC)
};

// Runs the device over `input` in automation blocks, setting `param` before
// each block to from_db, then ramping to to_db in equal steps per block
// between `ramp_start` and `ramp_end` (frames).
std::vector<float> automate(const GlideCase& c, const std::vector<float>& input, std::size_t ramp_start,
                            std::size_t ramp_end, bool ramp) {
  auto dev = create_builtin(c.kind);
  dev->prepare(kRate, kBlock);
  std::vector<float> l = input, r = input;
  for (std::size_t s = 0; s < l.size(); s += kBlock) {
    double v = c.from_db;
    if (ramp && s >= ramp_start)
      v = s >= ramp_end ? c.to_db : c.from_db + (c.to_db - c.from_db) * double(s - ramp_start) / double(ramp_end - ramp_start);
    ParamMap params = c.fixed;
    params[c.param] = v;
    dev->set_params(params);
    const std::size_t n = std::min(kBlock, l.size() - s);
    dev->process(std::span<float>(l.data() + s, n), std::span<float>(r.data() + s, n), {});
  }
  return l;
}

TEST(ParameterGlide, RampedGainParametersMoveEverySampleNotEveryBlock) {
  const std::vector<GlideCase> cases = {
      {"utility", "gain_db", 0, 12, {}, false},
      {"compressor", "makeup_db", 0, 12, {{"threshold_db", 0.0}}, false},
      {"imager", "output_db", -6, 6, {}, false},
      {"multiband", "low_gain_db", -6, 6, {}, false},
      {"amp", "level_db", -12, 0, {{"model", 0.0}, {"gain_db", 0.0}}, true},
  };
  const std::size_t n = std::size_t(1.5 * kRate), ramp_start = std::size_t(0.5 * kRate) / kBlock * kBlock,
                    ramp_end = ramp_start + std::size_t(0.25 * kRate) / kBlock * kBlock;
  for (const GlideCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.param);
    const std::vector<float> input = c.sine ? sine(n, 220.0, 0.05, kRate) : std::vector<float>(n, 0.05f);
    const std::vector<float> ref = automate(c, input, ramp_start, ramp_end, false);
    const std::vector<float> out = automate(c, input, ramp_start, ramp_end, true);
    // The device is linear in the parameter, so out / ref is the gain the
    // ramp applied (relative to its starting value), sample by sample.
    const double floor = 0.2 * peak_of(std::span<const float>(ref).subspan(ramp_start));
    double steepest = 0.0, prev = std::nan("");
    for (std::size_t i = ramp_start - kBlock; i < n; ++i) {
      if (std::abs(ref[i]) < floor) {
        prev = std::nan("");
        continue;
      }
      const double g = double(out[i]) / double(ref[i]);
      if (!std::isnan(prev)) steepest = std::max(steepest, std::abs(g - prev));
      prev = g;
    }
    const double blocks = double(ramp_end - ramp_start) / double(kBlock);
    const double total = std::pow(10.0, (c.to_db - c.from_db) / 20.0);
    // A stepped ramp moves the gain by up to total x (10^(step/20) - 1) at
    // one block edge; a per-sample glide spreads that over the block.
    const double block_step = total * (std::pow(10.0, (c.to_db - c.from_db) / 20.0 / blocks) - 1.0);
    EXPECT_LT(steepest, 0.1 * block_step);
    EXPECT_NEAR(double(out[n - 1]) / double(ref[n - 1]), total, 1e-3 * total);  // and it arrives
  }
}

TEST(ParameterGlide, ChorusDelayTimeGlidesWithoutAJump) {
  // No sweep, all wet: the output is the input delayed by delay_ms plus half
  // the dry. A sine through a read point that moves at d' samples per sample
  // changes by at most w A (1 + |d'|) per sample; a jump of the read point
  // would change it by up to 2 A.
  const double freq = 500.0, amp = 0.5, w = 2 * kPi * freq / kRate;
  auto dev = create_builtin("chorus");
  dev->prepare(kRate, kBlock);
  std::vector<float> l = sine(std::size_t(kRate), freq, amp, kRate), r = l;
  double steepest = 0.0;
  float prev = 0.0f;
  for (std::size_t s = 0; s < l.size(); s += kBlock) {
    const double delay = s < l.size() / 2 ? 5.0 : 25.5;
    dev->set_params({{"depth_ms", 0.0}, {"delay_ms", delay}, {"mix", 1.0}, {"feedback", 0.0}});
    dev->process(std::span<float>(l.data() + s, kBlock), std::span<float>(r.data() + s, kBlock), {});
    for (std::size_t i = s; i < s + kBlock; ++i) {
      if (s > 0) steepest = std::max(steepest, double(std::abs(l[i] - prev)));
      prev = l[i];
    }
  }
  // The glide's first step moves the read point by 20 ms x its coefficient:
  // at most a few hundredths of a sample per sample for any glide of 20 ms or more.
  const double fastest_slide = 0.020 * kRate * (1.0 - std::exp(-1.0 / (0.020 * kRate)));
  EXPECT_LT(steepest, w * amp * (1.0 + fastest_slide) + w * 0.5 * amp + 1e-3);
  // It lands on the new delay: 25.5 ms of 500 Hz is 12.75 periods, so the
  // wet part is the input a quarter turn ahead.
  const std::size_t last = l.size() - 1;
  EXPECT_NEAR(l[last], amp * std::cos(w * double(last)) + 0.5 * amp * std::sin(w * double(last)), 0.01);
}

}  // namespace
}  // namespace vornell
