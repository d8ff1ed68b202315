#include "engine/dsp/tap/device_meters.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

namespace vornell {

SignalTap::SignalTap(std::size_t capacity)
    : buffer_(new std::atomic<float>[capacity]), capacity_(capacity) {
  for (std::size_t i = 0; i < capacity_; ++i) buffer_[i].store(0.0f, std::memory_order_relaxed);
}

SignalTap::SignalTap(SignalTap&& other) noexcept
    : buffer_(std::move(other.buffer_)), capacity_(other.capacity_), position_(other.position()) {}

DeviceMeters::DeviceMeters(std::size_t histories, std::size_t scopes, std::size_t scope_length) {
  taps.reserve(histories + scopes);
  for (std::size_t i = 0; i < histories; ++i) taps.emplace_back(kHistoryLength);
  for (std::size_t i = 0; i < scopes; ++i) taps.emplace_back(scope_length);
  for (auto& v : values) v.store(0.0f, std::memory_order_relaxed);
}

std::pair<std::vector<MeterSlot>, std::shared_ptr<DeviceMeters>> DeviceMeters::create(std::size_t m,
                                                                                      std::size_t s) {
  return {std::vector<MeterSlot>(m), std::make_shared<DeviceMeters>(m, s, kScopeLength)};
}

std::shared_ptr<DeviceMeters> DeviceMeters::with_scopes(std::size_t count, std::size_t length) {
  return std::make_shared<DeviceMeters>(0, count, length);
}

void prepare_meter_slots(std::vector<MeterSlot>& slots, DeviceMeters& meters, float sample_rate) {
  double stride = std::round(double(sample_rate) / 120.0);
  if (!(stride >= 1.0)) stride = 1.0;
  if (stride > 4294967295.0) stride = 4294967295.0;
  const uint32_t interval = static_cast<uint32_t>(stride);
  for (MeterSlot& s : slots) s.interval = interval;
  meters.sample_rate.store(sample_rate, std::memory_order_relaxed);
  meters.meter_rate.store(sample_rate / float(interval), std::memory_order_relaxed);
}

void read_tap_into(const SignalTap& tap, std::size_t n, std::vector<float>& out) {
  out.assign(n, 0.0f);
  const uint64_t pos = tap.position();
  const std::size_t cap = tap.capacity();
  // Newest value is at pos-1; out[n-1] is the newest.
  const uint64_t available = std::min<uint64_t>(pos, cap);
  const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(n, available));
  for (std::size_t k = 0; k < take; ++k) {
    const uint64_t p = pos - 1 - k;
    out[n - 1 - k] = tap.slot(static_cast<std::size_t>(p));
  }
}

std::vector<float> read_tap_latest(const SignalTap& tap, std::size_t n) {
  std::vector<float> out;
  read_tap_into(tap, n, out);
  return out;
}

std::mutex& fftw_planner_mutex() {
  static std::mutex m;
  return m;
}

SpectrumAnalyzer::SpectrumAnalyzer(std::size_t size) {
  std::size_t n = 1;
  while (n < size) n <<= 1;
  n_ = n;
  window_.resize(n_);
  const double pi = 3.14159265358979323846;
  for (std::size_t i = 0; i < n_; ++i) window_[i] = float(0.5 - 0.5 * std::cos(2.0 * pi * double(i) / double(n_)));
  input_.assign(n_, 0.0f);
  work_ = reinterpret_cast<std::complex<float>*>(fftwf_malloc(sizeof(fftwf_complex) * n_));
  std::fill(work_, work_ + n_, std::complex<float>(0.0f, 0.0f));
  std::lock_guard<std::mutex> lock(fftw_planner_mutex());
  plan_ = fftwf_plan_dft_1d(int(n_), reinterpret_cast<fftwf_complex*>(work_),
                            reinterpret_cast<fftwf_complex*>(work_), FFTW_FORWARD, FFTW_ESTIMATE);
  db_.assign(n_ / 2, -140.0f);
}

SpectrumAnalyzer::~SpectrumAnalyzer() {
  std::lock_guard<std::mutex> lock(fftw_planner_mutex());
  if (plan_) fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
  if (work_) fftwf_free(work_);
}

const std::vector<float>& SpectrumAnalyzer::analyze(const SignalTap& tap) {
  read_tap_into(tap, n_, input_);
  for (std::size_t i = 0; i < n_; ++i) work_[i] = std::complex<float>(input_[i] * window_[i], 0.0f);
  fftwf_execute(static_cast<fftwf_plan>(plan_));
  for (std::size_t i = 0; i < n_ / 2; ++i) {
    const float mag = std::abs(work_[i]) * 4.0f / float(n_);
    db_[i] = 20.0f * std::log10(std::max(mag, 1e-7f));
  }
  return db_;
}

}  // namespace vornell
