#include "engine/analysis/spectral.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "engine/dsp/vocoder/pvoc_band.h"

namespace vornell {

std::uint64_t to_count(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 18446744073709551616.0f) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

std::vector<float> periodic_hann(std::size_t n) {
  std::vector<float> w(n);
  const float two_pi = 6.28318530717958647692f;
  for (std::size_t i = 0; i < n; ++i)
    w[i] = 0.5f - 0.5f * std::cos(two_pi * static_cast<float>(i) / static_cast<float>(n));
  return w;
}

SpectralFrames stft_magnitudes(std::span<const float> samples, std::size_t fft_size, std::size_t hop) {
  SpectralFrames out;
  out.fft_size = fft_size;
  out.hop = hop;
  if (fft_size == 0 || hop == 0 || samples.size() < fft_size) return out;
  const std::vector<float> w = periodic_hann(fft_size);
  FftPlan plan(fft_size, true);
  // The plan is out of place: FFTW does not allow running it in place.
  std::vector<std::complex<float>> buf(fft_size), spec(fft_size);
  const std::size_t bins = fft_size / 2 + 1;
  out.frames.reserve((samples.size() - fft_size) / hop + 1);
  for (std::size_t s = 0; s + fft_size <= samples.size(); s += hop) {
    for (std::size_t i = 0; i < fft_size; ++i) buf[i] = {samples[s + i] * w[i], 0.0f};
    plan.execute(buf.data(), spec.data());
    std::vector<float>& m = out.frames.emplace_back(bins);
    for (std::size_t k = 0; k < bins; ++k) m[k] = std::hypot(spec[k].real(), spec[k].imag());
  }
  return out;
}

namespace {

constexpr std::size_t kOnsetFrame = 1024;
constexpr std::size_t kOnsetHop = 256;
constexpr std::size_t kOnsetBlock = 32;

// The start of the 32-sample block whose first-difference energy rises most
// within the frame before l and frame l itself.
std::uint64_t place_onset(std::span<const float> x, std::size_t l) {
  const std::size_t end = std::min(l * kOnsetHop + kOnsetFrame, x.size());
  std::size_t start = end > kOnsetFrame + kOnsetHop ? end - (kOnsetFrame + kOnsetHop) : 0;
  start = std::max<std::size_t>(start, 1);
  if (start + kOnsetBlock > end) return start;
  std::size_t best = start;
  float best_rise = 0.0f;
  float previous = 0.0f;
  for (std::size_t b = start; b + kOnsetBlock <= end; b += kOnsetBlock) {
    float e = 0.0f;
    for (std::size_t j = b; j < b + kOnsetBlock; ++j) {
      const float d = x[j] - x[j - 1];
      e += d * d;
    }
    const float rise = e - previous;
    if (rise > 0.0f && rise > best_rise) {
      best_rise = rise;
      best = b;
    }
    previous = e;
  }
  return best;
}

}  // namespace

std::vector<std::uint64_t> detect_onsets(std::span<const float> samples, float sample_rate, float sensitivity) {
  std::vector<std::uint64_t> onsets;
  const SpectralFrames sf = stft_magnitudes(samples, kOnsetFrame, kOnsetHop);
  const std::size_t n = sf.frames.size();
  if (n < 4) return onsets;
  std::vector<float> flux(n, 0.0f);
  for (std::size_t j = 1; j < n; ++j) {
    const std::vector<float>& cur = sf.frames[j];
    const std::vector<float>& prev = sf.frames[j - 1];
    float sum = 0.0f;
    for (std::size_t k = 1; k <= kOnsetFrame / 2; ++k) {
      const float rise = std::log(1.0f + 100.0f * cur[k]) - std::log(1.0f + 100.0f * prev[k]);
      if (rise > 0.0f) sum += rise;
    }
    flux[j] = sum;
  }
  float largest = 0.0f;
  for (float f : flux)
    if (f > largest) largest = f;
  const float norm = std::max(largest, 0.000001f);
  for (float& f : flux) f /= norm;

  const float sens = std::isnan(sensitivity) ? 0.1f : std::max(sensitivity, 0.1f);
  const float delta = 0.04f / sens;
  const std::size_t gap = std::max<std::size_t>(to_count(0.06f * sample_rate) / kOnsetHop, 1);
  bool any = false;
  std::size_t last = 0;
  for (std::size_t l = 1; l + 1 < n; ++l) {
    const std::size_t lo = l >= 12 ? l - 12 : 0;
    const std::size_t hi = std::min(l + 12, n);
    float mean = 0.0f;
    for (std::size_t i = lo; i < hi; ++i) mean += flux[i];
    mean /= static_cast<float>(hi - lo);
    const bool candidate = flux[l] > 1.5f * mean + delta && flux[l] >= flux[l - 1] && flux[l] > flux[l + 1];
    if (!candidate) continue;
    if (any && l - last < gap) continue;
    onsets.push_back(place_onset(samples, l));
    last = l;
    any = true;
  }
  return onsets;
}

}  // namespace vornell
