#include "engine/io/null_driver.h"

#include <sndfile.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

namespace vornell {

namespace {

std::mutex g_settings_mutex;
NullDriverSettings g_settings;

// The fault this build raises, counting down limited faults.
NullFault take_fault(bool output) {
  std::lock_guard lock(g_settings_mutex);
  NullFault& f = output ? g_settings.output_fault : g_settings.input_fault;
  const NullFault fault = f;
  if (fault != NullFault::None && g_settings.fault_times > 0 && --g_settings.fault_times == 0) {
    g_settings.output_fault = NullFault::None;
    g_settings.input_fault = NullFault::None;
  }
  return fault;
}

StreamInstant now_instant() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return StreamInstant{ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec)};
}

StreamInstant shift(StreamInstant t, int64_t nanos) {
  int64_t total = t.secs * 1000000000LL + t.nanos + nanos;
  if (total < 0) total = 0;
  return StreamInstant{total / 1000000000LL, static_cast<uint32_t>(total % 1000000000LL)};
}

void add_nanos(timespec& ts, int64_t nanos) {
  int64_t total = ts.tv_nsec + nanos;
  ts.tv_sec += total / 1000000000LL;
  ts.tv_nsec = total % 1000000000LL;
}

// Bumped by null_driver_lose_streams(): clocks started before it stop.
std::atomic<uint64_t> g_loss_epoch{0};

// A clock thread that calls `tick` every period (real time) or back to back.
class ClockThread {
 public:
  template <class Tick>
  void start(NullPacing pacing, int64_t period_ns, void (*hook)(), Tick tick) {
    running_.store(true);
    epoch_ = g_loss_epoch.load();
    started_.store(true);
    thread_ = std::thread([this, pacing, period_ns, hook, tick]() mutable {
      if (hook) hook();
      if (pacing == NullPacing::RealTime) {
        // Like a sound card's thread: real-time priority where permitted.
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
      }
      timespec next{};
      clock_gettime(CLOCK_MONOTONIC, &next);
      while (running_.load(std::memory_order_acquire) && epoch_ == g_loss_epoch.load()) {
        tick();
        if (pacing == NullPacing::RealTime) {
          add_nanos(next, period_ns);
          clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
      }
    });
  }
  void stop() {
    running_.store(false, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
  }
  // Started, then stopped by a simulated server death.
  bool lost() const { return started_.load() && epoch_ != g_loss_epoch.load(); }
  // A lost stream's close blocks for the configured time, or until the
  // setting is cleared.
  void stall_if_lost() const {
    if (!lost()) return;
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(null_driver_settings().lost_close_ms);
    while (std::chrono::steady_clock::now() < until && null_driver_settings().lost_close_ms != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~ClockThread() { stop(); }

 private:
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::atomic<bool> started_{false};
  uint64_t epoch_ = 0;
};

class WavWriter {
 public:
  bool open(const std::string& path, uint32_t rate, uint16_t channels) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    return file_ != nullptr;
  }
  void write(const float* data, size_t frames) {
    if (file_) sf_writef_float(file_, data, static_cast<sf_count_t>(frames));
  }
  ~WavWriter() {
    if (file_) sf_close(file_);
  }

 private:
  SNDFILE* file_ = nullptr;
};

class NullOutputStream final : public Stream {
 public:
  NullOutputStream(const NullDriverSettings& s, uint16_t channels, uint32_t rate, uint32_t frames,
                   SampleFormat format, std::unique_ptr<OutputCallback> callback)
      : settings_(s), channels_(channels), rate_(rate), frames_(frames), format_(format),
        callback_(std::move(callback)) {
    device_.resize(size_t(frames_) * channels_ * sample_format_bytes(format_));
    floats_.resize(size_t(frames_) * channels_);
    if (!settings_.tap_wav_path.empty()) {
      wav_ = std::make_unique<WavWriter>();
      if (!wav_->open(settings_.tap_wav_path, rate_, channels_)) wav_.reset();
    }
  }
  ~NullOutputStream() override {
    clock_.stall_if_lost();
    clock_.stop();
  }
  bool alive() override { return !clock_.lost(); }

  Status play() override {
    if (started_) return {};
    started_ = true;
    const int64_t period = int64_t(frames_) * 1000000000LL / std::max<uint32_t>(rate_, 1);
    clock_.start(settings_.pacing, period, settings_.on_clock_thread, [this, period] {
      std::fill(device_.begin(), device_.end(), uint8_t(0));
      DeviceBuffer buf{format_, device_.data(), floats_.size()};
      const StreamInstant now = now_instant();
      callback_->process(buf, OutputTiming{now, shift(now, period)});
      device_to_float(buf, 0, floats_.size(), floats_.data());
      null_tap().capture(floats_.data(), frames_, channels_);
      if (wav_) wav_->write(floats_.data(), frames_);
    });
    return {};
  }

 private:
  NullDriverSettings settings_;
  uint16_t channels_;
  uint32_t rate_;
  uint32_t frames_;
  SampleFormat format_;
  std::unique_ptr<OutputCallback> callback_;
  std::vector<uint8_t> device_;
  std::vector<float> floats_;
  std::unique_ptr<WavWriter> wav_;
  ClockThread clock_;
  bool started_ = false;
};

class NullInputStream final : public Stream {
 public:
  NullInputStream(const NullDriverSettings& s, uint16_t channels, uint32_t rate, uint32_t frames,
                  SampleFormat format, std::unique_ptr<InputCallback> callback)
      : settings_(s), channels_(channels), rate_(rate), frames_(frames), format_(format),
        callback_(std::move(callback)) {
    device_.resize(size_t(frames_) * channels_ * sample_format_bytes(format_));
    floats_.resize(size_t(frames_) * channels_);
    if (settings_.generator == NullGenerator::WavFile) load_wav();
  }
  ~NullInputStream() override {
    clock_.stall_if_lost();
    clock_.stop();
  }
  bool alive() override { return !clock_.lost(); }

  Status play() override {
    if (started_) return {};
    started_ = true;
    const int64_t period = int64_t(frames_) * 1000000000LL / std::max<uint32_t>(rate_, 1);
    clock_.start(settings_.pacing, period, settings_.on_clock_thread, [this, period] {
      generate();
      DeviceBuffer buf{format_, device_.data(), floats_.size()};
      float_to_device(floats_.data(), floats_.size(), buf, 0);
      const StreamInstant now = now_instant();
      callback_->process(buf, InputTiming{now, shift(now, -period)});
    });
    return {};
  }

 private:
  void load_wav() {
    SF_INFO info{};
    SNDFILE* f = sf_open(settings_.wav_path.c_str(), SFM_READ, &info);
    if (!f) return;
    wav_channels_ = static_cast<size_t>(std::max(info.channels, 1));
    wav_.resize(size_t(info.frames) * wav_channels_);
    sf_readf_float(f, wav_.data(), info.frames);
    sf_close(f);
  }

  void generate() {
    for (size_t i = 0; i < frames_; ++i, ++frame_) {
      for (size_t c = 0; c < channels_; ++c) {
        float v = 0.0f;
        switch (settings_.generator) {
          case NullGenerator::Silence: break;
          case NullGenerator::Sine:
            v = settings_.sine_level *
                static_cast<float>(std::sin(2.0 * M_PI * settings_.sine_hz * double(frame_) /
                                            double(std::max<uint32_t>(rate_, 1))));
            break;
          case NullGenerator::Ramp:
            v = null_ramp_value(frame_, c);
            break;
          case NullGenerator::WavFile:
            if (!wav_.empty()) {
              const size_t wav_frames = wav_.size() / wav_channels_;
              v = wav_[(frame_ % wav_frames) * wav_channels_ + (c % wav_channels_)];
            }
            break;
        }
        floats_[i * channels_ + c] = v;
      }
    }
  }

  NullDriverSettings settings_;
  uint16_t channels_;
  uint32_t rate_;
  uint32_t frames_;
  SampleFormat format_;
  std::unique_ptr<InputCallback> callback_;
  std::vector<uint8_t> device_;
  std::vector<float> floats_;
  std::vector<float> wav_;
  size_t wav_channels_ = 1;
  uint64_t frame_ = 0;
  ClockThread clock_;
  bool started_ = false;
};

class NullDevice final : public Device {
 public:
  explicit NullDevice(bool output) : output_(output) {}

  Result<std::string> name() const override {
    return std::string(output_ ? kNullOutputName : kNullInputName);
  }

  Result<DeviceConfig> default_output_config() const override {
    if (!output_) return fail(kStreamTypeText);
    const auto s = null_driver_settings();
    return DeviceConfig{s.output_channels, s.default_rate, s.output_format,
                        BufferSizeRange{s.min_buffer, s.max_buffer}};
  }
  Result<DeviceConfig> default_input_config() const override {
    if (output_) return fail(kStreamTypeText);
    const auto s = null_driver_settings();
    return DeviceConfig{s.input_channels, s.input_only_rate ? s.input_only_rate : s.default_rate,
                        s.input_format, BufferSizeRange{s.min_buffer, s.max_buffer}};
  }
  Result<std::vector<ConfigRange>> supported_output_configs() const override {
    if (!output_) return std::vector<ConfigRange>{};
    const auto s = null_driver_settings();
    return std::vector<ConfigRange>{ConfigRange{s.output_channels, s.min_rate, s.max_rate,
                                                BufferSizeRange{s.min_buffer, s.max_buffer},
                                                s.output_format}};
  }
  Result<std::vector<ConfigRange>> supported_input_configs() const override {
    if (output_) return std::vector<ConfigRange>{};
    const auto s = null_driver_settings();
    const uint32_t lo = s.input_only_rate ? s.input_only_rate : s.min_rate;
    const uint32_t hi = s.input_only_rate ? s.input_only_rate : s.max_rate;
    return std::vector<ConfigRange>{ConfigRange{
        s.input_channels, lo, hi, BufferSizeRange{s.min_buffer, s.max_buffer}, s.input_format}};
  }

  Result<std::unique_ptr<Stream>> build_output_stream(
      const StreamConfig& config, SampleFormat format,
      std::unique_ptr<OutputCallback> callback) override {
    const auto s = null_driver_settings();
    if (!output_) return fail(kStreamTypeText);
    if (NullFault f = take_fault(true); f != NullFault::None) return fail(null_fault_text(f));
    if (auto err = check(s, config, format, s.output_format); !err.empty()) return fail(err);
    const uint32_t frames = config.buffer_size.value_or(s.default_buffer);
    return std::unique_ptr<Stream>(std::make_unique<NullOutputStream>(
        s, config.channels, config.sample_rate, frames, format, std::move(callback)));
  }

  Result<std::unique_ptr<Stream>> build_input_stream(
      const StreamConfig& config, SampleFormat format,
      std::unique_ptr<InputCallback> callback) override {
    const auto s = null_driver_settings();
    if (output_) return fail(kStreamTypeText);
    if (NullFault f = take_fault(false); f != NullFault::None) return fail(null_fault_text(f));
    if (s.input_only_rate && config.sample_rate != s.input_only_rate)
      return fail("the sample rate " + std::to_string(config.sample_rate) +
                  " Hz is not supported by the device");
    if (auto err = check(s, config, format, s.input_format); !err.empty()) return fail(err);
    const uint32_t frames = config.buffer_size.value_or(s.default_buffer);
    return std::unique_ptr<Stream>(std::make_unique<NullInputStream>(
        s, config.channels, config.sample_rate, frames, format, std::move(callback)));
  }

 private:
  static std::string check(const NullDriverSettings& s, const StreamConfig& config,
                           SampleFormat format, SampleFormat device_format) {
    if (format != device_format)
      return "the sample format " + std::string(sample_format_name(format)) +
             " is not supported by the device";
    if (config.channels == 0) return "a stream needs at least one channel";
    if (config.sample_rate < s.min_rate || config.sample_rate > s.max_rate)
      return "the sample rate " + std::to_string(config.sample_rate) +
             " Hz is not supported by the device";
    if (config.buffer_size &&
        (*config.buffer_size < s.min_buffer || *config.buffer_size > s.max_buffer))
      return "the buffer size " + std::to_string(*config.buffer_size) +
             " is not supported by the device";
    return {};
  }

  bool output_;
};

class NullHost final : public Host {
 public:
  NullHost() : output_(std::make_shared<NullDevice>(true)), input_(std::make_shared<NullDevice>(false)) {}
  Result<std::vector<DevicePtr>> devices() override { return std::vector<DevicePtr>{output_, input_}; }
  Result<std::vector<DevicePtr>> output_devices() override { return std::vector<DevicePtr>{output_}; }
  Result<std::vector<DevicePtr>> input_devices() override { return std::vector<DevicePtr>{input_}; }
  DevicePtr default_output_device() override { return output_; }
  DevicePtr default_input_device() override { return input_; }

 private:
  DevicePtr output_;
  DevicePtr input_;
};

}  // namespace

float null_ramp_value(uint64_t frame, size_t channel) {
  return static_cast<float>(static_cast<int>((frame + 16 * channel) % 256) - 128) / 256.0f;
}

void NullTap::arm(size_t max_frames, uint16_t channels) {
  std::lock_guard lock(mutex_);
  data_.assign(max_frames * channels, 0.0f);
  used_ = 0;
  max_ = max_frames;
  channels_ = channels;
  armed_ = true;
  armed_flag_.store(true, std::memory_order_release);
}

void NullTap::disarm() {
  std::lock_guard lock(mutex_);
  armed_ = false;
  armed_flag_.store(false, std::memory_order_release);
}

std::vector<float> NullTap::samples() const {
  std::lock_guard lock(mutex_);
  return std::vector<float>(data_.begin(), data_.begin() + used_ * channels_);
}

size_t NullTap::frames() const {
  std::lock_guard lock(mutex_);
  return used_;
}

uint16_t NullTap::channels() const {
  std::lock_guard lock(mutex_);
  return channels_;
}

void NullTap::capture(const float* interleaved, size_t frames, uint16_t channels) {
  // The clock thread stands in for the sound card here; the tap's lock is
  // only ever held briefly by a test reading it, and not taken at all while
  // nothing listens.
  if (!armed_flag_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  if (!armed_ || channels != channels_) return;
  const size_t n = std::min(frames, max_ - used_);
  std::copy(interleaved, interleaved + n * channels, data_.begin() + used_ * channels);
  used_ += n;
}

NullDriverSettings null_driver_settings() {
  std::lock_guard lock(g_settings_mutex);
  return g_settings;
}

void set_null_driver_settings(const NullDriverSettings& settings) {
  std::lock_guard lock(g_settings_mutex);
  g_settings = settings;
}

NullTap& null_tap() {
  static NullTap tap;
  return tap;
}

std::string null_fault_text(NullFault fault) {
  switch (fault) {
    case NullFault::InUse: return "the device is in use by another program (device busy)";
    case NullFault::NotAvailable: return "the device is not available";
    case NullFault::AccessDenied: return "access to the device was denied";
    case NullFault::Unsupported: return "the stream configuration is not supported";
    case NullFault::None: break;
  }
  return {};
}

std::unique_ptr<Host> make_null_host() { return std::make_unique<NullHost>(); }

void null_driver_lose_streams() { g_loss_epoch.fetch_add(1); }

}  // namespace vornell
