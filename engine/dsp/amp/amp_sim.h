#pragma once
// The guitar and bass amp simulator (three voicings, preamp gain, a four-band
// tone stack, a fixed speaker cabinet and an output level), the bands the amp
// panel draws its response from, and the rig chain's three-band EQ.
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dsp/biquad.h"
#include "engine/dsp/device_support.h"
#include "engine/dsp/processor.h"
#include "engine/dsp/smoothed_value.h"

namespace vornell {

class AmpSim final : public BuiltinProcessor {
 public:
  static constexpr std::size_t kFilters = 15;
  AmpSim() = default;
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

  uint8_t model() const { return model_; }
  float drive() const { return drive_; }
  float level() const { return level_.target; }
  bool cab_on() const { return cab_on_; }
  const std::array<Biquad, kFilters>& chain(int ch) const { return chains_[std::size_t(ch)]; }

 private:
  DeviceMeterSet meters_{0, 1};
  std::array<std::array<Biquad, kFilters>, 2> chains_{};
  float rate_ = 48000.0f;
  float drive_ = 4.0f;
  SmoothedValue level_;
  bool cab_on_ = true;
  uint8_t model_ = 1;
};

// The shaping curve of gain stage 0, 1 or 2 (the clipper) for its driven
// input x: each is centred so that silence stays silent.
inline float amp_stage_shape(int stage, float x) {
  constexpr float kBias0 = 0.14888504f;            // tanh(0.15)
  constexpr float kBias1 = 0.0996679961681366f;    // tanh(0.1)
  if (stage == 0) return std::tanh(x + 0.15f) - kBias0;
  if (stage == 1) return std::tanh(x - 0.1f) + kBias1;
  return std::tanh(x);
}

// One band of a response curve, in the design_biquad terms.
struct CurveBand {
  float freq_hz;
  float q;
  uint8_t kind;  // 0 low-pass, 1 high-pass, 2 bell, 3 low shelf, 4 high shelf
  float gain_db;
};

// The amp's tone stack (four bands) and, with the cabinet on, the six
// cabinet bands after them.
std::vector<CurveBand> amp_curve_bands(float bass_db, float mid_db, float treble_db, float presence_db,
                                       bool cabinet_on);

// The rig chain's three-band tone control (low shelf 120 Hz, bell 800 Hz,
// high shelf 3200 Hz). Not a catalogue kind: the rig chain makes it.
class RigGraphicEq final : public BuiltinProcessor {
 public:
  RigGraphicEq() = default;
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;

  int designs() const { return designs_; }

 private:
  void design();
  static constexpr BiquadCoeffs kZero{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  std::array<Biquad, 3> left_{Biquad{kZero}, Biquad{kZero}, Biquad{kZero}};
  std::array<Biquad, 3> right_{Biquad{kZero}, Biquad{kZero}, Biquad{kZero}};
  float rate_ = 0.0f;
  float low_ = 0.0f, mid_ = 0.0f, high_ = 0.0f;
  int designs_ = 0;
};

}  // namespace vornell
