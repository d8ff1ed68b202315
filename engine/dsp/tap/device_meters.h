#pragma once
// What a device publishes for its panel: rings of recent values (meter
// histories and scopes) and a row of numeric readouts. The audio thread
// writes; panels read without a lock. Every cell is a relaxed atomic, so a
// reader may see a half-updated ring, which panels accept.
#include <array>
#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vornell {

class SignalTap {
 public:
  explicit SignalTap(std::size_t capacity);  // a power of two
  SignalTap(SignalTap&& other) noexcept;     // construction time only
  SignalTap(const SignalTap&) = delete;
  SignalTap& operator=(const SignalTap&) = delete;

  void write(float v) {
    uint64_t p = position_.load(std::memory_order_relaxed);
    buffer_[p & (capacity_ - 1)].store(v, std::memory_order_relaxed);
    position_.store(p + 1, std::memory_order_relaxed);
  }
  std::size_t capacity() const { return capacity_; }
  // Values written since creation; never wraps.
  uint64_t position() const { return position_.load(std::memory_order_relaxed); }
  float slot(std::size_t i) const { return buffer_[i & (capacity_ - 1)].load(std::memory_order_relaxed); }

 private:
  std::unique_ptr<std::atomic<float>[]> buffer_;
  std::size_t capacity_;
  std::atomic<uint64_t> position_{0};
};

// One accumulator owned by a device (not shared). Slot k feeds taps[k].
struct MeterSlot {
  uint32_t interval = 400;
  uint32_t count = 0;
  float acc = 0.0f;
  float init = 0.0f;  // -infinity: keep the latest value instead of an extreme
  bool is_max = true;
};

class DeviceMeters {
 public:
  static constexpr std::size_t kValueCount = 48;
  static constexpr std::size_t kHistoryLength = 1024;
  static constexpr std::size_t kScopeLength = 8192;

  // m meter histories then s scopes, with m slots for the device.
  // (Named `create` because `new` is a keyword.)
  static std::pair<std::vector<MeterSlot>, std::shared_ptr<DeviceMeters>> create(std::size_t m,
                                                                                 std::size_t s);
  // No histories; `count` scopes of `length` samples.
  static std::shared_ptr<DeviceMeters> with_scopes(std::size_t count, std::size_t length = kScopeLength);

  DeviceMeters(std::size_t histories, std::size_t scopes, std::size_t scope_length);

  std::vector<SignalTap> taps;
  std::array<std::atomic<float>, kValueCount> values{};
  std::atomic<float> meter_rate{0.0f};
  std::atomic<float> sample_rate{48000.0f};

  void set_value(std::size_t i, float v) { values[i].store(v, std::memory_order_relaxed); }
  float value(std::size_t i) const { return values[i].load(std::memory_order_relaxed); }
};

// Sets every slot's interval to max(1, round(rate / 120)) and the record's
// sample_rate and meter_rate. Called from a device's prepare().
void prepare_meter_slots(std::vector<MeterSlot>& slots, DeviceMeters& meters, float sample_rate);

// Takes one value into a slot; writes a history point into `tap` when the
// slot's interval is complete.
inline void meter_take(MeterSlot& slot, SignalTap& tap, float v) {
  if (slot.init == -std::numeric_limits<float>::infinity()) {
    slot.acc = v;
  } else if (slot.is_max ? v > slot.acc : v < slot.acc) {
    slot.acc = v;
  }
  if (++slot.count >= slot.interval) {
    tap.write(slot.acc);
    if (slot.init != -std::numeric_limits<float>::infinity()) slot.acc = slot.init;
    slot.count = 0;
  }
}

// The newest n values in time order, zero-padded in front when n exceeds
// what the ring holds. read_tap_into reuses the caller's list.
std::vector<float> read_tap_latest(const SignalTap& tap, std::size_t n);
void read_tap_into(const SignalTap& tap, std::size_t n, std::vector<float>& out);

// FFTW's planner is not thread-safe: every plan of the process is made and
// destroyed under this lock (panels make analysers on the UI thread while the
// engine makes its own).
std::mutex& fftw_planner_mutex();

// Magnitude spectrum (dB) of the newest samples of a tap, Hann windowed.
class SpectrumAnalyzer {
 public:
  explicit SpectrumAnalyzer(std::size_t size);
  ~SpectrumAnalyzer();
  SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
  SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

  std::size_t size() const { return n_; }
  const std::vector<float>& analyze(const SignalTap& tap);
  const std::vector<float>& db() const { return db_; }

 private:
  std::size_t n_;
  void* plan_ = nullptr;  // fftwf_plan
  std::vector<float> window_;
  std::vector<float> input_;
  std::complex<float>* work_ = nullptr;  // fftwf_malloc'd, n points
  std::vector<float> db_;
};

}  // namespace vornell
