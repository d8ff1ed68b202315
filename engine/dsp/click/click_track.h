#pragma once
// The metronome as an instrument (kind "click"): while the transport plays it
// sounds a short click on every beat of the song's tempo and meter, accents
// the first beat of a bar and can add subdivision clicks. The click is added
// to whatever the block already holds.
#include <cstdint>
#include <optional>

#include "engine/dsp/device_support.h"
#include "engine/dsp/processor.h"

namespace vornell {

// Tone frequencies (Hz) of the three click classes and the click length.
struct ClickSound {
  float accent_hz;
  float beat_hz;
  float sub_hz;
  float length_s;
};
inline constexpr ClickSound CLICK_SOUNDS[4] = {
    {1600.0f, 1000.0f, 1250.0f, 0.03f},  // Beep
    {2350.0f, 1800.0f, 1500.0f, 0.06f},  // Wood
    {4200.0f, 3200.0f, 2600.0f, 0.02f},  // Tick
    {760.0f, 560.0f, 480.0f, 0.25f},     // Bell
};

// 0 first beat of a bar, 1 other beat, 2 subdivision.
enum class ClickClass : uint8_t { Bar = 0, Beat = 1, Sub = 2 };

struct ClickVoice {
  uint32_t remaining = 0;  // samples still to play; 0 = silent
  uint32_t elapsed = 0;
  uint32_t total = 0;
  float amplitude = 0.0f;
  float frequency = 0.0f;
  uint32_t noise = 0;
  uint8_t sound = 0;
};

struct ClickAt {
  uint64_t position = 0;  // song sample
  ClickClass kind = ClickClass::Beat;
};

// The first click at or after sample `from` (none when four candidates in a
// row fall before it).
std::optional<ClickAt> next_click(float sample_rate, uint32_t subdivision, const ProcessContext& ctx, uint64_t from);

// The voice's next output sample; advances the voice.
float render_click_voice(ClickVoice& voice, float sample_rate);

class ClickTrack final : public BuiltinProcessor {
 public:
  ClickTrack();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return shared_; }

 private:
  ClickVoice voices_[2];
  std::size_t next_voice_ = 0;
  std::shared_ptr<DeviceMeters> shared_;
  float sample_rate_ = 48000.0f;
  float accent_db_ = 6.0f;
  uint32_t subdivision_ = 1;
  float level_ = 0.5011872f;
  uint8_t sound_ = 0;
  bool accent_ = true;
};

}  // namespace vornell
