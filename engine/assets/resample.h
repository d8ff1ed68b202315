#pragma once
// The system's one sample-rate conversion of planar audio: offline, in a
// single call, by a windowed-sinc interpolator (128 taps, cutoff at 0.95 of the
// lower Nyquist frequency, squared Blackman-Harris window, sinc tabulated at
// 128 sub-positions with linear interpolation between them), fed in chunks of
// 4096 input frames. The output has exactly round(N * out / in) frames and its
// first frame lines up with the input's first frame.
#include <cstddef>
#include <vector>

namespace vornell {

// Converts every channel from in_rate to out_rate (Hz). Rates less than 0.5 Hz
// apart, rates the converter refuses (not finite, zero or below, or a ratio
// beyond 1/256..256) and an empty channel list come back unchanged. Channels
// shorter than the first are read only up to their own end (zeros after).
// Pure; no shared state; safe on any thread.
std::vector<std::vector<float>> resample_channels(std::vector<std::vector<float>> channels,
                                                  double in_rate, double out_rate);

// The number of frames resample_channels gives for `frames` input frames:
// round(frames * out / in), or `frames` where the audio passes unchanged.
// Lets a caller refuse an output too large before anything is allocated.
size_t resampled_length(size_t frames, double in_rate, double out_rate);

// The converter's output delay in output frames for a ratio out/in: half the
// sinc length times the ratio, rounded down. Trimmed off by resample_channels.
size_t resample_output_delay(double ratio);

}  // namespace vornell
