#include "engine/analysis/pitch_track.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/analysis/spectral.h"

namespace vornell {

float hz_to_midi(float hz) { return 12.0f * std::log2(hz / 440.0f) + 69.0f; }

namespace {

// The YIN difference function d(1..max_lag) of one frame: the bulk of the
// work, built for wider vector units where the processor has them (not under
// ThreadSanitizer, whose runtime is not up when the loader picks the clone).
#if !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void difference_function(const float* x, std::size_t half, std::size_t max_lag, float* d) {
  for (std::size_t tau = 1; tau <= max_lag; ++tau) {
    const float* y = x + tau;
    float sum = 0.0f;
#pragma omp simd reduction(+ : sum)
    for (std::size_t k = 0; k < half; ++k) {
      const float diff = x[k] - y[k];
      sum += diff * diff;
    }
    d[tau] = sum;
  }
}

// YIN over one frame: the refined frequency or 0.
float yin_frame(const float* x, std::size_t half, std::size_t max_lag, std::size_t min_lag, float rate,
                std::vector<float>& d, std::vector<float>& dn) {
  difference_function(x, half, max_lag, d.data());
  dn[0] = 1.0f;
  float running = 0.0f;
  for (std::size_t tau = 1; tau <= max_lag; ++tau) {
    running += d[tau];
    dn[tau] = running > 0.0f ? d[tau] * static_cast<float>(tau) / running : 1.0f;
  }
  std::size_t tau = min_lag;
  while (tau < max_lag && !(dn[tau] < 0.15f)) ++tau;
  if (tau >= max_lag) return 0.0f;
  while (tau + 1 <= max_lag - 1 && dn[tau + 1] < dn[tau]) ++tau;
  const float a = dn[tau - 1], b = dn[tau], c = dn[tau + 1];
  const float t = a - 2.0f * b + c;
  float delta = std::fabs(t) > 0.000000001f ? (a - c) * 0.5f / t : 0.0f;
  delta = std::clamp(delta, -1.0f, 1.0f);
  return rate / (static_cast<float>(tau) + delta);
}

float median3(float a, float b, float c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

std::size_t smoothing_half_width(std::size_t hop, float rate) {
  return static_cast<std::size_t>(to_count(0.18f * rate) / hop) / 2;
}

std::vector<float> moving_average(std::span<const float> v, std::size_t h) {
  std::vector<float> out(v.begin(), v.end());
  if (h == 0) return out;
  const std::size_t n = v.size();
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t lo = j >= h ? j - h : 0;
    const std::size_t hi = std::min(j + h, n - 1);
    float sum = 0.0f;
    for (std::size_t i = lo; i <= hi; ++i) sum += v[i];
    out[j] = sum / static_cast<float>(hi - lo + 1);
  }
  return out;
}

}  // namespace

PitchTrack detect_pitch_hz(std::span<const float> samples, float sample_rate) {
  PitchTrack track;
  const std::size_t len = samples.size();
  if (len < 2) return track;
  const std::size_t w = std::clamp<std::size_t>(len, 2, 2048);
  const std::size_t half = w / 2;
  const std::size_t by_rate = static_cast<std::size_t>(to_count(sample_rate / 65.0f));
  const std::size_t max_lag = half >= 1 ? std::min(by_rate, half - 1) : 0;
  const std::size_t min_lag = std::max<std::size_t>(static_cast<std::size_t>(to_count(sample_rate / 1100.0f)), 2);
  std::vector<float> d(max_lag + 2, 0.0f), dn(max_lag + 2, 1.0f);
  std::vector<float> raw;
  raw.reserve((len - w) / track.hop + 1);
  for (std::size_t s = 0; s + w <= len; s += track.hop) {
    const float* x = samples.data() + s;
    float energy = 0.0f;
    for (std::size_t k = 0; k < w; ++k) energy += x[k] * x[k];
    if (energy / static_cast<float>(w) < 0.000001f || max_lag < 2) {
      raw.push_back(0.0f);
      continue;
    }
    raw.push_back(yin_frame(x, half, max_lag, min_lag, sample_rate, d, dn));
  }
  track.hz = raw;
  for (std::size_t i = 1; i + 1 < raw.size(); ++i)
    if (raw[i] > 0.0f) track.hz[i] = median3(raw[i - 1], raw[i], raw[i + 1]);
  return track;
}

std::vector<PitchNote> pitch_track_to_notes(const PitchTrack& track, float sample_rate) {
  std::vector<PitchNote> notes;
  const std::size_t hop = std::max<std::size_t>(track.hop, 1);
  const std::size_t min_len = std::max<std::size_t>(static_cast<std::size_t>(to_count(0.07f * sample_rate)) / hop, 3);
  const std::size_t h = smoothing_half_width(hop, sample_rate);

  auto close = [&](std::size_t first, const std::vector<float>& v) {
    const std::size_t a = v.size();
    if (a < min_len) return;
    const std::size_t trim = std::min<std::size_t>(a / 6, 8);
    std::vector<float> middle(v.begin() + static_cast<std::ptrdiff_t>(trim),
                              v.end() - static_cast<std::ptrdiff_t>(trim));
    std::sort(middle.begin(), middle.end());
    PitchNote n;
    n.sung_midi = middle[middle.size() / 2];
    const float r = std::round(n.sung_midi);
    n.midi = r >= 2147483647.0f ? std::numeric_limits<std::int32_t>::max()
             : r <= -2147483648.0f ? std::numeric_limits<std::int32_t>::min()
                                   : static_cast<std::int32_t>(r);
    const std::vector<float> smooth = moving_average(v, h);
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (std::size_t i = trim; i < a - trim; ++i) {
      lo = std::min(lo, smooth[i]);
      hi = std::max(hi, smooth[i]);
    }
    n.drift_cents = std::max(hi - lo, 0.0f) * 100.0f;
    float sq = 0.0f;
    for (std::size_t i = 0; i < a; ++i) sq += (v[i] - smooth[i]) * (v[i] - smooth[i]);
    n.vibrato_cents = std::sqrt(sq / static_cast<float>(a)) * 100.0f;
    n.cents_from_semitone = (n.sung_midi - static_cast<float>(n.midi)) * 100.0f;
    n.start_frame = first;
    n.end_frame = first + a;
    n.start_sample = hop * first;
    n.end_sample = hop * (first + a);
    notes.push_back(n);
  };

  bool open = false;
  std::size_t first = 0;
  std::vector<float> values;
  for (std::size_t f = 0; f < track.hz.size(); ++f) {
    const float hz = track.hz[f];
    if (!(hz > 0.0f)) {
      if (open) close(first, values);
      open = false;
      values.clear();
      continue;
    }
    const float m = hz_to_midi(hz);
    if (open) {
      const std::size_t k = std::min<std::size_t>(values.size(), 12);
      float mean = 0.0f;
      for (std::size_t i = values.size() - k; i < values.size(); ++i) mean += values[i];
      mean /= static_cast<float>(k);
      if (std::fabs(m - mean) < 0.8f) {
        values.push_back(m);
        continue;
      }
      close(first, values);
    }
    open = true;
    first = f;
    values.assign(1, m);
  }
  if (open) close(first, values);
  return notes;
}

std::vector<float> smooth_pitch_curve(std::span<const float> values, std::size_t hop, float sample_rate) {
  return moving_average(values, smoothing_half_width(std::max<std::size_t>(hop, 1), sample_rate));
}

}  // namespace vornell
