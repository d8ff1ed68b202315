#pragma once
// The stream callbacks the io thread installs: the output callback turns each
// device buffer into render_block calls and converts to the device format;
// the input callbacks convert device samples to floats and push them into the
// input ring, directly or resampled to the output rate. Every buffer they use
// is made when the stream is built; a longer device buffer is handled in
// chunks of at most kConvertFrames frames.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/core/result.h"
#include "engine/io/audio_shared.h"
#include "engine/io/driver.h"
#include "engine/io/render_block.h"
#include "engine/io/sample_ring.h"

namespace vornell {

// Microseconds between the callback and the moment its buffer is heard;
// falls back to the duration of `frames` at `rate` when the instants are
// unusable.
uint32_t output_latency_value(const OutputTiming& timing, size_t frames, uint32_t rate);
// Microseconds between capture and callback, or nothing when unusable.
std::optional<uint32_t> input_latency_value(const InputTiming& timing);

// Linear interpolation from the input device's rate to the output rate.
struct InputResampler {
  InputResampler(RingWriter<float> writer, double step, size_t channels);
  RingWriter<float> writer;
  std::array<float, 64> previous{};
  std::array<float, 64> current{};
  double phase = 0.0;
  double step = 1.0;   // device input rate ÷ output rate
  size_t channels = 1; // delivered channels (at most 64)
  bool primed = false;
};

// Pushes `count` interleaved floats of `device_channels` per frame through
// the resampler into its ring.
void push_converted_input(InputResampler& resampler, const float* samples, size_t count,
                          size_t device_channels);

// The formats a stream is opened in for a device whose default is `wanted`:
// handled formats as they are; others are replaced by f32, i32 or i16 (in
// that order) when the device supports one of them, else refused with a text
// that the device error sentences read as a format problem.
Result<SampleFormat> negotiate_format(SampleFormat wanted, const std::vector<ConfigRange>& ranges);

// Samples one conversion pass holds for a stream of `channels` channels
// (a stream without channels is treated as mono).
inline size_t scratch_samples(size_t channels) {
  return (channels == 0 ? 1 : channels) * kConvertFrames;
}

// The output callback for `format` around a CallbackState.
std::unique_ptr<OutputCallback> make_output_callback(SampleFormat format,
                                                     std::unique_ptr<CallbackState> state);
// The direct input callback: pushes the first min(device channels, 64)
// samples of every frame into `writer`.
std::unique_ptr<InputCallback> make_input_callback(SampleFormat format, AudioSharedPtr shared,
                                                   RingWriter<float> writer,
                                                   uint16_t device_channels);
// The converting input callback.
std::unique_ptr<InputCallback> make_converting_input_callback(SampleFormat format,
                                                              AudioSharedPtr shared,
                                                              InputResampler resampler,
                                                              uint16_t device_channels);

// Builds a stream in the device's own format with the matching callback (the
// stream adapter). Errors are the device layer's, unchanged.
Result<std::unique_ptr<Stream>> build_output_stream_for_format(
    Device& device, const StreamConfig& config, SampleFormat format,
    std::unique_ptr<CallbackState> state);
Result<std::unique_ptr<Stream>> build_input_stream_for_format(
    Device& device, const StreamConfig& config, SampleFormat format,
    std::unique_ptr<InputCallback> callback);

}  // namespace vornell
