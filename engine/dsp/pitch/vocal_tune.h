#pragma once
// The Vocal Tune device object: its settings from the parameter map, the
// note mask of the key and scale in force, the detector set-up, the history
// rings, the interpolation kernels and the latency of mix mode. The
// per-sample correction belongs to the voice-processing engine; until it is
// wired in, process passes the voice through delayed by the reported
// latency, so delay compensation keeps the track aligned.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/dsp/device_support.h"
#include "engine/dsp/pitch/tune_detector.h"
#include "engine/dsp/processor.h"

namespace vornell {

struct VocalTuneSettings {
  std::array<uint8_t, 12> note_mask = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};
  float speed_ms = 20.0f, humanize = 0.3f, vibrato = 1.0f, vib_depth = 0.0f, vib_rate_hz = 5.5f;
  float vib_delay_ms = 350.0f, amount = 1.0f, tolerance_st = 0.0f, transpose_st = 0.0f, ref_offset_st = 0.0f;
  float formant_ratio = 1.0f, mix = 1.0f, output_gain = 1.0f, range_low = 24.0f, range_high = 108.0f;
  bool formant_follow = false, midi_target = false;
  int key = 0, scale = 0, voice = 1;
  bool hard_tune = false;
};

class VocalTune final : public BuiltinProcessor {
 public:
  static constexpr std::size_t kInterpRows = 257;
  static constexpr std::size_t kInterpTaps = 8;

  VocalTune();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::size_t latency() override { return std::size_t(latency_samples_); }
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

  const VocalTuneSettings& settings() const { return settings_; }
  const TunePitchDetector& detector() const { return detector_; }
  std::size_t history_length() const { return hist_left_.size(); }
  const std::array<float, kInterpTaps>& interp_row(std::size_t r) const { return interp_table_[r]; }
  uint16_t held_notes() const { return held_count_; }
  bool tracking() const { return tracking_; }

 private:
  void clear_tracking();

  VocalTuneSettings settings_;
  std::vector<float> hist_left_, hist_right_, hist_mono_;
  uint64_t hist_mask_ = 0, write_pos_ = 0;
  TunePitchDetector detector_;
  std::array<std::array<float, kInterpTaps>, kInterpRows> interp_table_{};
  DeviceMeterSet meters_{4, 0};
  std::array<bool, 128> held_{};
  std::array<uint8_t, 12> held_by_class_{};
  uint16_t held_count_ = 0;
  float sample_rate_ = 48000.0f;
  uint64_t latency_samples_ = 0;
  float mix_smoothed_ = 1.0f, gain_smoothed_ = 1.0f;
  bool tracking_ = false;
  float peak_out_ = 0.0f;
};

}  // namespace vornell
