#pragma once
// The working state of one band of the multi-resolution phase vocoder that
// the time-stretch engine runs: long transforms for the low band, shorter
// ones higher up, with raised-cosine crossfades between neighbouring bands.
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace vornell {

// An FFT of one size and direction (single precision, complex to complex).
class FftPlan {
 public:
  FftPlan(std::size_t n, bool forward);
  ~FftPlan();
  FftPlan(const FftPlan&) = delete;
  FftPlan& operator=(const FftPlan&) = delete;
  std::size_t size() const { return n_; }
  bool forward() const { return forward_; }
  // Transforms `in` into `out` (both of size()); the plan is out of place,
  // so they must be different arrays.
  void execute(const std::complex<float>* in, std::complex<float>* out) const;

 private:
  std::size_t n_;
  bool forward_;
  void* plan_ = nullptr;  // fftwf_plan
};

// Makes (and shares) plans; call off the audio thread.
class FftPlanner {
 public:
  std::shared_ptr<const FftPlan> plan(std::size_t n, bool forward);

 private:
  std::vector<std::shared_ptr<const FftPlan>> plans_;
};

struct PvocBand {
  std::vector<float> window;  // periodic Hann, N values
  std::vector<float> weights;  // N/2 + 1 per-bin weights
  std::vector<std::complex<float>> scratch_a, scratch_b;  // N each
  std::vector<std::vector<std::complex<float>>> spectra;  // c spectra of N
  std::vector<std::complex<float>> phase_a, phase_b;       // N/2 + 1, each 1 + 0i
  std::vector<float> bin_values;                            // N/2 + 1
  std::vector<uint8_t> bin_flags;                           // N/2 + 1
  std::vector<std::vector<float>> outputs;                  // c accumulators of N + extra
  std::vector<float> window_sum;                            // N + extra
  std::shared_ptr<const FftPlan> forward, inverse;
  std::size_t size = 0, bins = 0, first_bin = 0;
  int64_t position = std::numeric_limits<int64_t>::min();  // no frame processed yet
  uint64_t frames = 0;

  // `PvocBand::new`: N, channels c, extra accumulator length, per-bin
  // weights, lowest bin of the band, and the planner for its transforms.
  static PvocBand make(std::size_t n, std::size_t channels, std::size_t extra, std::vector<float> weights,
                       std::size_t first_bin, FftPlanner& planner);
};

// Per-bin weights of a band of FFT size n at `rate`: 1 inside the band,
// raised-cosine crossfades from 0.85 x to 1.15 x each crossover (none below
// the lowest band or above the highest).
std::vector<float> pvoc_band_weights(std::size_t n, double rate, std::optional<double> lower_hz,
                                     std::optional<double> upper_hz);

// ceil(1.15 x lower crossover / bin width), 0 for the lowest band.
std::size_t pvoc_first_bin(std::size_t n, double rate, std::optional<double> lower_hz);

}  // namespace vornell
