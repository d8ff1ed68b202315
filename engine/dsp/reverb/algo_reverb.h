#pragma once
// The algorithmic reverb (kind "reverb"): algorithm 0 is the classic
// parallel-comb / series-allpass tank; 1 plate, 2 hall, 3 room, 4 chamber and
// 5 space share one engine (pre-delay, early reflections, an input diffuser
// and an eight-line feedback delay network with a Householder matrix) and
// differ only in one row of constants.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/dsp/biquad.h"
#include "engine/dsp/device_support.h"
#include "engine/dsp/processor.h"
#include "engine/dsp/smoothed_value.h"

namespace vornell {

// The comb and allpass of the classic tank.
struct CombFilter {
  std::vector<float> buffer;
  std::size_t index = 0;
  float store = 0.0f;  // damping low-pass state

  float process(float in, float feedback, float damp1, float damp2) {
    const float out = buffer[index];
    store = flush_tiny(store * damp1 + out * damp2);
    buffer[index] = flush_tiny(in + store * feedback);
    if (++index >= buffer.size()) index = 0;
    return out;
  }
  void clear() {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    store = 0.0f;
  }
};

struct AllpassFilter {
  std::vector<float> buffer;
  std::size_t index = 0;

  float process(float in) {
    const float b = buffer[index];
    buffer[index] = flush_tiny(in + 0.5f * b);
    if (++index >= buffer.size()) index = 0;
    return b - in;
  }
  void clear() { std::fill(buffer.begin(), buffer.end(), 0.0f); }
};

// Comb and allpass lengths in samples at 44100 Hz; the right channel's are
// kClassicSpread samples longer.
inline constexpr float kClassicCombTunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
inline constexpr float kClassicAllpassTunings[4] = {556, 441, 341, 225};
inline constexpr float kClassicSpread = 23.0f;

// Sizes (and clears) the classic network's eight combs and four all-passes
// per side for a sample rate; the tunings are given at 44.1 kHz.
void size_classic_network(CombFilter (&combs)[2][8], AllpassFilter (&allpasses)[2][4], float rate);

// One row of constants of the network algorithms.
struct ReverbAlgorithm {
  float early_ms[8];
  float early_gain[8];
  float line_ms[8];
  float diffuser_ms[4];
  float diffusion;
  float early_level;
  float mod_depth_ms;
  float space_allpass_ms;
  float output_level;
};
// Rows for algorithms 1 (plate) to 5 (space).
extern const ReverbAlgorithm REVERB_ALGORITHMS[5];

// One feedback line of a network algorithm (1..5): its length and the extra
// all-pass length of the space algorithm (samples), its loop gain and the
// coefficient of its damping low-pass.
struct ReverbLineDesign {
  float len = 0, extra = 0, gain = 0, damp = 0;
};
ReverbLineDesign reverb_line_design(uint32_t algorithm, int line, float size, float damping, float decay_s,
                                    float rate);
// Seconds for the tail to fall 60 dB at f Hz with these parameters (the
// lines' mean for the network algorithms).
double reverb_decay_at(const ParamMap& params, float rate, double f);
// The pre-delay heard, in seconds: synced to the beat when predelay_sync is
// above 0, else predelay_ms.
double reverb_predelay_seconds(const ParamMap& params, double bpm);

class AlgoReverb final : public BuiltinProcessor {
 public:
  AlgoReverb();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

  int algorithm() const { return int(algorithm_); }

 private:
  struct Line {
    std::vector<float> buf;
    // A read distance held to [lo, size - margin] samples; NaN becomes lo.
    float held(float d, float lo, float margin) const {
      const float hi = float(buf.size()) - margin;
      d = d < lo ? lo : (d > hi ? hi : d);
      return d >= lo ? d : lo;
    }
    // Linear-interpolated read `d` samples behind write position w.
    float read(std::size_t w, float d) const {
      const std::size_t len = buf.size();
      const double q = double(w + len) - double(held(d, 1.0f, 2.0f));
      std::size_t j = std::size_t(q);
      const float f = float(q - double(j));
      if (j >= len) j -= len;
      std::size_t j1 = j + 1;
      if (j1 >= len) j1 -= len;
      const float a = buf[j];
      return a + (buf[j1] - a) * f;
    }
    // Inside a feedback loop a fractional read filters the signal on every
    // pass, and by how much depends on the rate. A still line reads the
    // nearest whole sample instead, which passes every frequency unchanged.
    float read_whole(std::size_t w, float d) const {
      const std::size_t len = buf.size();
      std::size_t j = w + len - std::size_t(held(d, 1.0f, 2.0f) + 0.5f);
      if (j >= len) j -= len;
      return buf[j];
    }
    // A moving read inside a loop: four-point cubic (Catmull-Rom)
    // interpolation, whose high-frequency loss per pass is a small fraction
    // of the linear one's.
    float read_cubic(std::size_t w, float d) const {
      const std::size_t len = buf.size();
      const double q = double(w + len) - double(held(d, 2.0f, 3.0f));
      const std::size_t j = std::size_t(q);
      const float f = float(q - double(j));
      auto at = [&](std::size_t k) { return buf[k % len]; };
      const float xm = at(j + len - 1), x0 = at(j), x1 = at(j + 1), x2 = at(j + 2);
      const float c1 = 0.5f * (x1 - xm);
      const float c2 = xm - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
      const float c3 = 0.5f * (x2 - xm) + 1.5f * (x0 - x1);
      return ((c3 * f + c2) * f + c1) * f + x0;
    }
  };

  void clear_tank();
  // The classic tank's block (algorithm 0 with no switch pending).
  void process_classic(std::span<float> left, std::span<float> right, std::size_t n, std::size_t classic_d,
                       float feedback, float damp1, float damp2, float fade_step, std::size_t tank_len);
  // The ducking gain of a sample whose dry peak is `peak`; moves the
  // follower `env` and the reduction `db`.
  float duck_gain(float duck, float peak, float& env, float& db) const;
  // Filter clean-up and the meter values, after every block.
  void finish_block();
  const ReverbAlgorithm& row() const { return REVERB_ALGORITHMS[algorithm_ == 0 ? 0 : algorithm_ - 1]; }

  CombFilter combs_[2][8];
  AllpassFilter allpasses_[2][4];
  Line lines_[8];
  Line space_lines_[8];
  Line diffusers_[2][4];
  Line predelay_[2];
  DeviceMeterSet meters_{2, 0};
  SmoothedValue predelay_s_{0.002f};
  SmoothedValue size_{0.002f}, mod_depth_{0.002f}, early_{0.002f}, width_{0.002f}, mix_{0.002f}, duck_{0.002f};
  uint32_t algorithm_ = 1, algorithm_target_ = 1;
  float damp_state_[8] = {};
  float line_len_[8] = {}, line_gain_[8] = {}, line_damp_[8] = {};
  float target_len_[8] = {}, target_gain_[8] = {}, target_damp_[8] = {};
  std::size_t tank_pos_ = 0, predelay_pos_ = 0;
  float mod_c_[8], mod_s_[8];
  Biquad low_cut_[2], high_cut_[2];
  float duck_env_ = 0.0f, duck_db_ = 0.0f;
  float duck_c_[4] = {};
  float rate_ = 48000.0f;
  float fade_ = 1.0f;
  float line_k_ = 0.002f;
  uint32_t counter_ = 0;
  float predelay_target_ = 1.0f;
  float decay_s_ = 1.8f, damping_ = 0.4f, mod_rate_ = 0.6f, predelay_ms_ = 20.0f, predelay_sync_ = 0.0f;
  bool snap_ = false, processed_ = false, high_cut_on_ = false;
};

// The compact comb-and-allpass reverb of the synth effect rack: eight damped
// combs and four allpasses per channel, a quarter-second pre-delay line, a
// low-cut, width and mix. Parameters are read unclamped except the pre-delay,
// which is held inside its line.
class ClassicReverbUnit {
 public:
  ClassicReverbUnit();
  void prepare(float sample_rate);
  void reset();
  void set_params(const ParamMap& params);
  void process(std::span<float> left, std::span<float> right);
  std::shared_ptr<DeviceMeters> shared() { return meters_.shared; }

 private:
  CombFilter combs_[2][8];
  AllpassFilter allpasses_[2][4];
  std::vector<float> predelay_;
  std::size_t write_index_ = 0;
  std::size_t predelay_samples_ = 1;
  DeviceMeterSet meters_{2, 0};
  Biquad low_cut_[2];
  float sample_rate_ = 48000.0f;
  float size_ = 0.6f, damping_ = 0.4f, width_ = 1.0f, mix_ = 0.2f;
  float predelay_ms_ = 20.0f;
};

}  // namespace vornell
