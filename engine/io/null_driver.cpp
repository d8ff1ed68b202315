#include "engine/io/null_driver.h"

#include "engine/dsp/processor.h"

#include <sndfile.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace vornell {

namespace {

std::mutex g_settings_mutex;

NullDriverSettings initial_settings() {
  NullDriverSettings s;
  apply_null_environment(s);
  return s;
}

NullDriverSettings g_settings = initial_settings();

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


// Input streams of the same rate as an output stream are driven by that
// output's clock: before each output buffer, the input delivers exactly the
// same frames, so input frame f meets the output at device frame f, as on a
// sound card whose input and output share one clock. This also carries the
// loopback, which reads the output's own history.
struct Loopback {
  std::vector<float> history;  // interleaved, capacity × channels
  size_t capacity = 0;         // frames
  uint16_t channels = 0;
  uint64_t rendered = 0;       // frames written so far
};

class NullInputStream;

// The output's clock thread is the audio thread: it takes this lock every
// block to feed the inputs it drives, so it is the engine's atomic lock, not a
// system mutex (a sound card's own clock costs the callback nothing either).
struct StreamLink {
  DeviceLock mutex;
  uint64_t next_id = 1;
  uint64_t newest_output = 0;
  struct Output {
    uint64_t id;
    uint32_t rate;
  };
  std::vector<Output> outputs;
  std::vector<NullInputStream*> inputs;
  bool output_live(uint64_t id) const {
    for (const Output& o : outputs)
      if (o.id == id) return true;
    return false;
  }
};

StreamLink& stream_link() {
  static StreamLink link;
  return link;
}

uint16_t null_input_count(const NullDriverSettings& s) {
  return s.input_sources_set ? static_cast<uint16_t>(s.input_sources.size()) : s.input_channels;
}

uint64_t latency_frames(uint32_t in_us, uint32_t out_us, uint32_t rate) {
  return static_cast<uint64_t>(std::llround((double(in_us) + double(out_us)) * double(rate) / 1e6));
}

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
    if (settings_.loopback) {
      const uint64_t delay = latency_frames(settings_.input_latency_us, settings_.output_latency_us, rate_);
      size_t cap = 1;
      while (cap < delay + 8ull * std::max<uint32_t>(frames_, 4096)) cap <<= 1;
      loop_.capacity = cap;
      loop_.channels = std::max<uint16_t>(channels_, 1);
      loop_.history.assign(cap * loop_.channels, 0.0f);
    }
    StreamLink& link = stream_link();
    std::lock_guard lock(link.mutex);
    id_ = link.next_id++;
  }
  ~NullOutputStream() override {
    clock_.stall_if_lost();
    clock_.stop();
    StreamLink& link = stream_link();
    std::lock_guard lock(link.mutex);
    std::erase_if(link.outputs, [this](const StreamLink::Output& o) { return o.id == id_; });
  }
  bool alive() override { return !clock_.lost(); }

  Status play() override {
    if (started_) return {};
    started_ = true;
    {
      StreamLink& link = stream_link();
      std::lock_guard lock(link.mutex);
      link.outputs.push_back({id_, rate_});
      link.newest_output = id_;
    }
    const int64_t period = int64_t(frames_) * 1000000000LL / std::max<uint32_t>(rate_, 1);
    const int64_t latency = settings_.output_latency_us ? int64_t(settings_.output_latency_us) * 1000 : period;
    clock_.start(settings_.pacing, period, settings_.on_clock_thread, [this, latency] {
      pull_inputs();
      std::fill(device_.begin(), device_.end(), uint8_t(0));
      DeviceBuffer buf{format_, device_.data(), floats_.size()};
      const StreamInstant now = now_instant();
      callback_->process(buf, OutputTiming{now, shift(now, latency)});
      device_to_float(buf, 0, floats_.size(), floats_.data());
      null_tap().capture(floats_.data(), frames_, channels_);
      if (wav_) wav_->write(floats_.data(), frames_);
      if (loop_.capacity > 0) {
        for (size_t i = 0; i < frames_; ++i) {
          const size_t slot = size_t((loop_.rendered + i) % loop_.capacity) * loop_.channels;
          for (size_t c = 0; c < loop_.channels; ++c)
            loop_.history[slot + c] = c < channels_ ? floats_[i * channels_ + c] : 0.0f;
        }
      }
      loop_.rendered += frames_;
    });
    return {};
  }

 private:
  void pull_inputs();

  NullDriverSettings settings_;
  uint16_t channels_;
  uint32_t rate_;
  uint32_t frames_;
  SampleFormat format_;
  std::unique_ptr<OutputCallback> callback_;
  std::vector<uint8_t> device_;
  std::vector<float> floats_;
  std::unique_ptr<WavWriter> wav_;
  Loopback loop_;  // `rendered` also counts the frames without a loopback
  uint64_t id_ = 0;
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
    if (settings_.input_sources_set) {
      wavs_.resize(settings_.input_sources.size());
      for (size_t c = 0; c < settings_.input_sources.size(); ++c)
        if (settings_.input_sources[c].kind == NullSourceKind::Wav)
          wavs_[c] = load_wav(settings_.input_sources[c].path, nullptr);
    } else if (settings_.generator == NullGenerator::WavFile) {
      wav_ = load_wav(settings_.wav_path, &wav_channels_);
    }
    delay_ = latency_frames(settings_.input_latency_us, settings_.output_latency_us, rate_);
  }
  ~NullInputStream() override {
    clock_.stall_if_lost();
    clock_.stop();
    StreamLink& link = stream_link();
    std::lock_guard lock(link.mutex);
    std::erase(link.inputs, this);
  }
  bool alive() override { return !clock_.lost(); }

  Status play() override {
    if (started_) return {};
    started_ = true;
    {
      StreamLink& link = stream_link();
      std::lock_guard lock(link.mutex);
      for (const StreamLink::Output& o : link.outputs)
        if (o.id == link.newest_output && o.rate == rate_) owner_ = o.id;
      link.inputs.push_back(this);
    }
    const int64_t period = int64_t(frames_) * 1000000000LL / std::max<uint32_t>(rate_, 1);
    clock_.start(settings_.pacing, period, settings_.on_clock_thread, [this] {
      StreamLink& link = stream_link();
      std::lock_guard lock(link.mutex);
      // While its output runs, that output's clock drives this input.
      if (owner_ != 0 && link.output_live(owner_)) return;
      deliver(own_frame_, frames_, nullptr);
      own_frame_ += frames_;
    });
    return {};
  }

  uint64_t owner() const { return owner_; }

  // Delivers `count` frames from absolute frame `first` in buffers of the
  // stream's own size. Called with the link's lock held.
  void deliver(uint64_t first, size_t count, const Loopback* loop) {
    size_t done = 0;
    while (done < count) {
      const size_t n = std::min<size_t>(frames_, count - done);
      generate(first + done, n, loop);
      DeviceBuffer buf{format_, device_.data(), n * channels_};
      float_to_device(floats_.data(), n * channels_, buf, 0);
      const StreamInstant now = now_instant();
      const int64_t period = int64_t(frames_) * 1000000000LL / std::max<uint32_t>(rate_, 1);
      const int64_t latency = settings_.input_latency_us ? int64_t(settings_.input_latency_us) * 1000 : period;
      callback_->process(buf, InputTiming{now, shift(now, -latency)});
      done += n;
    }
  }

 private:
  static std::vector<float> load_wav(const std::string& path, size_t* channels) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    const size_t ch = static_cast<size_t>(std::max(info.channels, 1));
    std::vector<float> all(size_t(info.frames) * ch);
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    if (channels) {
      *channels = ch;
      return all;
    }
    std::vector<float> first(size_t(info.frames));
    for (size_t i = 0; i < first.size(); ++i) first[i] = all[i * ch];
    return first;
  }

  float sample(uint64_t frame, size_t c, const Loopback* loop) const {
    if (settings_.loopback) {
      if (loop == nullptr || frame < delay_) return 0.0f;
      const uint64_t at = frame - delay_;
      if (at >= loop->rendered || loop->rendered - at > loop->capacity) return 0.0f;
      return loop->history[size_t(at % loop->capacity) * loop->channels + c % loop->channels];
    }
    if (settings_.input_sources_set) {
      if (c >= settings_.input_sources.size()) return 0.0f;
      const NullSource& src = settings_.input_sources[c];
      if (src.kind == NullSourceKind::Wav) {
        const std::vector<float>& w = wavs_[c];
        return w.empty() ? 0.0f : w[frame % w.size()];
      }
      return null_source_value(src, frame, c, rate_);
    }
    switch (settings_.generator) {
      case NullGenerator::Silence: break;
      case NullGenerator::Sine:
        return settings_.sine_level *
               static_cast<float>(std::sin(2.0 * M_PI * settings_.sine_hz * double(frame) /
                                           double(std::max<uint32_t>(rate_, 1))));
      case NullGenerator::Ramp: return null_ramp_value(frame, c);
      case NullGenerator::WavFile:
        if (!wav_.empty()) {
          const size_t wav_frames = wav_.size() / wav_channels_;
          return wav_[(frame % wav_frames) * wav_channels_ + (c % wav_channels_)];
        }
        break;
    }
    return 0.0f;
  }

  void generate(uint64_t first, size_t n, const Loopback* loop) {
    for (size_t i = 0; i < n; ++i)
      for (size_t c = 0; c < channels_; ++c) floats_[i * channels_ + c] = sample(first + i, c, loop);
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
  std::vector<std::vector<float>> wavs_;  // per source channel
  uint64_t delay_ = 0;
  uint64_t own_frame_ = 0;
  uint64_t owner_ = 0;
  ClockThread clock_;
  bool started_ = false;
};

void NullOutputStream::pull_inputs() {
  StreamLink& link = stream_link();
  std::lock_guard lock(link.mutex);
  for (NullInputStream* in : link.inputs)
    if (in->owner() == id_) in->deliver(loop_.rendered, frames_, loop_.capacity > 0 ? &loop_ : nullptr);
}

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
    return DeviceConfig{null_input_count(s), s.input_only_rate ? s.input_only_rate : s.default_rate,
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
        null_input_count(s), lo, hi, BufferSizeRange{s.min_buffer, s.max_buffer}, s.input_format}};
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

// Without any input channel the driver has no input device at all.
class NullHost final : public Host {
 public:
  NullHost() : output_(std::make_shared<NullDevice>(true)), input_(std::make_shared<NullDevice>(false)) {}
  Result<std::vector<DevicePtr>> devices() override {
    if (!has_input()) return std::vector<DevicePtr>{output_};
    return std::vector<DevicePtr>{output_, input_};
  }
  Result<std::vector<DevicePtr>> output_devices() override { return std::vector<DevicePtr>{output_}; }
  Result<std::vector<DevicePtr>> input_devices() override {
    if (!has_input()) return std::vector<DevicePtr>{};
    return std::vector<DevicePtr>{input_};
  }
  DevicePtr default_output_device() override { return output_; }
  DevicePtr default_input_device() override { return has_input() ? input_ : nullptr; }

 private:
  static bool has_input() { return null_input_count(null_driver_settings()) > 0; }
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

namespace {

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

std::string trimmed(const std::string& text) {
  const size_t a = text.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const size_t b = text.find_last_not_of(" \t");
  return text.substr(a, b - a + 1);
}

std::optional<double> number(const std::string& text) {
  const std::string t = trimmed(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == nullptr || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

Result<std::vector<NullSource>> parse_null_sources(const std::string& text) {
  std::vector<NullSource> out;
  const std::string all = trimmed(text);
  if (all.empty() || all == "none") return out;
  for (const std::string& raw : split(all, ',')) {
    const std::string entry = trimmed(raw);
    const size_t colon = entry.find(':');
    const std::string kind = entry.substr(0, colon);
    const std::vector<std::string> fields =
        colon == std::string::npos ? std::vector<std::string>{} : split(entry.substr(colon + 1), ':');
    const auto bad = [&] { return fail("null input '" + entry + "' is not silence, sine:HZ:DBFS, impulse:PERIOD:DBFS, ramp or wav:PATH"); };
    NullSource src;
    if (kind == "silence" && fields.empty()) {
      src.kind = NullSourceKind::Silence;
    } else if (kind == "ramp" && fields.empty()) {
      src.kind = NullSourceKind::Ramp;
    } else if (kind == "sine" && fields.size() <= 2) {
      src.kind = NullSourceKind::Sine;
      if (fields.size() >= 1) {
        auto hz = number(fields[0]);
        if (!hz || *hz <= 0.0) return bad();
        src.hz = *hz;
      }
      if (fields.size() == 2) {
        auto db = number(fields[1]);
        if (!db) return bad();
        src.dbfs = *db;
      }
    } else if (kind == "impulse" && fields.size() <= 2) {
      src.kind = NullSourceKind::Impulse;
      if (fields.size() >= 1) {
        auto period = number(fields[0]);
        if (!period || *period < 1.0 || *period > 1e12 || std::floor(*period) != *period) return bad();
        src.period = static_cast<uint64_t>(*period);
      }
      if (fields.size() == 2) {
        auto db = number(fields[1]);
        if (!db) return bad();
        src.dbfs = *db;
      }
    } else if (kind == "wav" && colon != std::string::npos && colon + 1 < entry.size()) {
      src.kind = NullSourceKind::Wav;
      src.path = entry.substr(colon + 1);
    } else {
      return bad();
    }
    out.push_back(std::move(src));
  }
  if (out.size() > 8) return fail("the null driver has at most 8 inputs, not " + std::to_string(out.size()));
  return out;
}

float null_source_value(const NullSource& source, uint64_t frame, size_t channel, uint32_t rate) {
  const double gain = std::pow(10.0, source.dbfs / 20.0);
  switch (source.kind) {
    case NullSourceKind::Silence:
    case NullSourceKind::Wav: return 0.0f;
    case NullSourceKind::Sine: {
      // The phase from the frame modulo one cycle count keeps precision on
      // long runs.
      const double cycles = source.hz * double(frame) / double(std::max<uint32_t>(rate, 1));
      return static_cast<float>(gain * std::sin(2.0 * M_PI * (cycles - std::floor(cycles))));
    }
    case NullSourceKind::Impulse:
      return frame % std::max<uint64_t>(source.period, 1) == 0 ? static_cast<float>(gain) : 0.0f;
    case NullSourceKind::Ramp: return null_ramp_value(frame, channel);
  }
  return 0.0f;
}

void apply_null_environment(NullDriverSettings& settings) {
  if (const char* v = std::getenv("VORNELL_NULL_INPUT")) {
    auto sources = parse_null_sources(v);
    if (sources.ok()) {
      settings.input_sources = std::move(*sources);
      settings.input_sources_set = true;
    } else {
      std::fprintf(stderr, "vornell: VORNELL_NULL_INPUT: %s\n", sources.error().c_str());
    }
  }
  if (const char* v = std::getenv("VORNELL_NULL_LATENCY_US")) {
    const std::vector<std::string> parts = split(v, ',');
    std::optional<double> in = parts.size() == 2 ? number(parts[0]) : std::nullopt;
    std::optional<double> out = parts.size() == 2 ? number(parts[1]) : std::nullopt;
    if (in && out && *in >= 0 && *out >= 0 && *in <= 10e6 && *out <= 10e6) {
      settings.input_latency_us = static_cast<uint32_t>(*in);
      settings.output_latency_us = static_cast<uint32_t>(*out);
    } else {
      std::fprintf(stderr, "vornell: VORNELL_NULL_LATENCY_US: '%s' is not two microsecond counts \"in,out\"\n", v);
    }
  }
  if (const char* v = std::getenv("VORNELL_NULL_LOOPBACK")) settings.loopback = std::string(v) == "1";
}

}  // namespace vornell
