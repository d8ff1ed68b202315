#include "engine/dsp/vocoder/pvoc_band.h"
#include "engine/dsp/tap/device_meters.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>

namespace vornell {

namespace {
constexpr double kPi = 3.14159265358979323846;

// FFTW's planner is not thread-safe; every plan of the process is made
// under one lock.
std::mutex& planner_mutex() { return fftw_planner_mutex(); }
}  // namespace

FftPlan::FftPlan(std::size_t n, bool forward) : n_(n), forward_(forward) {
  std::vector<std::complex<float>> a(n), b(n);
  std::lock_guard<std::mutex> lock(planner_mutex());
  plan_ = fftwf_plan_dft_1d(int(n), reinterpret_cast<fftwf_complex*>(a.data()),
                            reinterpret_cast<fftwf_complex*>(b.data()), forward ? FFTW_FORWARD : FFTW_BACKWARD,
                            FFTW_ESTIMATE | FFTW_UNALIGNED);
}

FftPlan::~FftPlan() {
  std::lock_guard<std::mutex> lock(planner_mutex());
  if (plan_) fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
}

void FftPlan::execute(const std::complex<float>* in, std::complex<float>* out) const {
  fftwf_execute_dft(static_cast<fftwf_plan>(plan_),
                    reinterpret_cast<fftwf_complex*>(const_cast<std::complex<float>*>(in)),
                    reinterpret_cast<fftwf_complex*>(out));
}

std::shared_ptr<const FftPlan> FftPlanner::plan(std::size_t n, bool forward) {
  for (const auto& p : plans_)
    if (p->size() == n && p->forward() == forward) return p;
  plans_.push_back(std::make_shared<const FftPlan>(n, forward));
  return plans_.back();
}

PvocBand PvocBand::make(std::size_t n, std::size_t channels, std::size_t extra, std::vector<float> weights,
                        std::size_t first_bin, FftPlanner& planner) {
  PvocBand b;
  b.size = n;
  b.bins = n / 2 + 1;
  b.window.resize(n);
  for (std::size_t i = 0; i < n; ++i) b.window[i] = float(0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(n)));
  b.weights = std::move(weights);
  b.scratch_a.assign(n, {0.0f, 0.0f});
  b.scratch_b.assign(n, {0.0f, 0.0f});
  b.spectra.assign(channels, std::vector<std::complex<float>>(n, {0.0f, 0.0f}));
  b.phase_a.assign(b.bins, {1.0f, 0.0f});
  b.phase_b.assign(b.bins, {1.0f, 0.0f});
  b.bin_values.assign(b.bins, 0.0f);
  b.bin_flags.assign(b.bins, 0);
  b.outputs.assign(channels, std::vector<float>(n + extra, 0.0f));
  b.window_sum.assign(n + extra, 0.0f);
  b.forward = planner.plan(n, true);
  b.inverse = planner.plan(n, false);
  b.first_bin = first_bin;
  return b;
}

std::vector<float> pvoc_band_weights(std::size_t n, double rate, std::optional<double> lower_hz,
                                     std::optional<double> upper_hz) {
  const std::size_t bins = n / 2 + 1;
  const double width = rate / double(n);
  std::vector<float> w(bins);
  for (std::size_t k = 0; k < bins; ++k) {
    const double f = double(k) * width;
    double g = 1.0;
    if (lower_hz) {
      const double a = 0.85 * *lower_hz, b = 1.15 * *lower_hz;
      if (f <= a)
        g = 0.0;
      else if (f < b)
        g *= 0.5 - 0.5 * std::cos(kPi * (f - a) / (b - a));
    }
    if (upper_hz) {
      const double a = 0.85 * *upper_hz, b = 1.15 * *upper_hz;
      if (f >= b)
        g = 0.0;
      else if (f > a)
        g *= 0.5 + 0.5 * std::cos(kPi * (f - a) / (b - a));
    }
    w[k] = float(g);
  }
  return w;
}

std::size_t pvoc_first_bin(std::size_t n, double rate, std::optional<double> lower_hz) {
  if (!lower_hz) return 0;
  return std::size_t(std::ceil(1.15 * *lower_hz / (rate / double(n))));
}

}  // namespace vornell
