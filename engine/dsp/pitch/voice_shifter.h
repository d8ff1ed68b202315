#pragma once
// The Ruvev Avavavo: a Vocal Tune engine driven through a private parameter
// map derived from the device's own controls, then an anti-aliased
// saturation, a dry/wet mix against the latency-aligned dry voice and an
// output trim.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dsp/pitch/vocal_tune.h"
#include "engine/dsp/processor.h"

namespace vornell {

class VoiceShifter final : public BuiltinProcessor {
 public:
  VoiceShifter();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::size_t latency() override { return std::size_t(latency_); }
  std::shared_ptr<DeviceMeters> shared() override { return tune_.shared(); }

  const ParamMap& tune_params() const { return tune_params_; }
  const VocalTune& engine() const { return tune_; }
  std::size_t ring_length() const { return dry_left_.size(); }
  float drive_db() const { return drive_db_; }

 private:
  float drive_sample(float w, float k, float& prev) const;

  VocalTune tune_;
  std::vector<float> dry_left_, dry_right_;
  ParamMap tune_params_;
  double project_key_ = -1.0, project_scale_ = 2.0;
  uint64_t latency_ = 0, dry_pos_ = 0;
  float drive_db_smoothed_ = 0.0f, mix_smoothed_ = 1.0f, out_gain_smoothed_ = 1.0f;
  float smooth_coef_ = 0.002f;
  float prev_left_ = 0.0f, prev_right_ = 0.0f;
  float sample_rate_ = 48000.0f;
  float drive_db_ = 0.0f, mix_ = 1.0f, out_gain_ = 1.0f;
};

}  // namespace vornell
