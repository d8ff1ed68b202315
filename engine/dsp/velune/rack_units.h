#pragma once
// Two units of the Velune synth's effect rack that drive built-in processors:
// the comp unit (a single-band compressor for glue, or a three-band upward
// and downward squash) and the reverb unit (the classic comb-and-allpass
// reverb). Parameters are positional, as the rack stores them.
#include <array>
#include <cstddef>
#include <span>

#include "engine/dsp/biquad.h"
#include "engine/dsp/builtin/dynamics.h"
#include "engine/dsp/processor.h"
#include "engine/dsp/reverb/algo_reverb.h"

namespace vornell {

// One unit of the rack: prepared for a rate, then updated with its
// parameter list and run on blocks of both channels in place.
class SynthFxUnit {
 public:
  virtual ~SynthFxUnit() = default;
  virtual void prepare(float sample_rate) = 0;
  virtual void reset() = 0;
  virtual void update(std::span<const float> params) = 0;
  virtual void process(std::span<const float> params, std::span<float> left, std::span<float> right,
                       const ProcessContext& ctx) = 0;
  virtual void meters(std::span<float> out) { (void)out; }
  // The unit's latency in samples.
  virtual std::size_t latency() const { return 0; }
};

// The three-band squash: Linkwitz-Riley splits at 120 Hz and 2500 Hz (held
// at or below 0.49 of the rate); each band is lifted when quiet and turned
// down when loud.
class SquashCore {
 public:
  void prepare(float sample_rate);
  void reset();
  void process(float amount, float attack_ms, float release_ms, float makeup, float mix, std::span<float> left,
               std::span<float> right);
  float low_split() const { return f_lo_; }
  float high_split() const { return f_hi_; }
  // The section designs of a split (0 low, 1 high), as the filters hold them.
  const BiquadCoeffs& lowpass(int split) const { return lp_[split]; }
  const BiquadCoeffs& highpass(int split) const { return hp_[split]; }

  // A band's gain in dB for its smoothed level L in dB.
  static float band_gain_db(float amount, float level_db);

 private:
  float rate_ = 48000.0f;
  float f_lo_ = 120.0f, f_hi_ = 2500.0f;
  BiquadCoeffs lp_[2], hp_[2];
  // Per channel: two low-pass and two high-pass sections at each split.
  std::array<std::array<Biquad, 8>, 2> filters_{};
  std::array<float, 3> level_db_{-90.0f, -90.0f, -90.0f};
};

class CompUnit final : public SynthFxUnit {
 public:
  CompUnit();
  void prepare(float sample_rate) override;
  void reset() override;
  void update(std::span<const float> params) override;
  void process(std::span<const float> params, std::span<float> left, std::span<float> right,
               const ProcessContext& ctx) override;
  // How many times the compressor was handed new settings.
  std::size_t settings_applied() const { return applied_count_; }
  const SquashCore& squash() const { return squash_; }

 private:
  Compressor compressor_;
  ParamMap map_;
  SquashCore squash_;
  std::array<float, 5> applied_{};
  std::size_t applied_count_ = 0;
  std::array<float, 64> dry_l_{}, dry_r_{}, wet_l_{}, wet_r_{};
};

class ReverbUnit final : public SynthFxUnit {
 public:
  ReverbUnit();
  void prepare(float sample_rate) override;
  void reset() override;
  void update(std::span<const float> params) override;
  void process(std::span<const float> params, std::span<float> left, std::span<float> right,
               const ProcessContext& ctx) override;

 private:
  ClassicReverbUnit reverb_;
  ParamMap map_;
  std::array<float, 5> applied_{};
  std::array<float, 64> wet_l_{}, wet_r_{};
};

}  // namespace vornell
