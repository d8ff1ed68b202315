#include "engine/io/portaudio_driver.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace vornell {

namespace {

// PortAudio's own functions are not thread-safe; every call outside the
// stream callbacks goes through this lock (normally only the io thread calls
// them, but a second engine has an io thread of its own). Nobody waits for
// it longer than a driver wait: a call that cannot have it fails instead.
// Never destroyed, so a helper still inside PortAudio at exit finds it.
std::recursive_mutex& pa_mutex() {
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}

class PaLock {
 public:
  // Contention is rare (a second engine, or a helper still closing), so a
  // short poll does; it also keeps the lock visible to race checkers.
  PaLock() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDriverWaitMs);
    while (!(owned_ = pa_mutex().try_lock()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PaLock() {
    if (owned_) pa_mutex().unlock();
  }
  PaLock(const PaLock&) = delete;
  PaLock& operator=(const PaLock&) = delete;
  explicit operator bool() const { return owned_; }

 private:
  bool owned_ = false;
};
#define PA_LOCKED_OR(fallback) \
  PaLock pa_lock_;             \
  if (!pa_lock_) return fallback

// PortAudio is initialised once for the process while any host exists, and
// re-initialised by a refresh when no stream is open, which is the only way
// it looks for devices again. Device indices are only valid within one
// initialisation (`generation`). Guarded by pa_mutex().
struct PaSession {
  bool initialised = false;
  int hosts = 0;
  int open_streams = 0;  // streams opened and not closed (lost ones stay counted)
  uint64_t generation = 0;

  void initialise() {
    initialised = Pa_Initialize() == paNoError;
    ++generation;
  }
};
PaSession& session() {
  static auto* s = new PaSession;
  return *s;
}

constexpr double kProbeRates[] = {8000,  11025, 16000,  22050,  32000,  44100,
                                  48000, 88200, 96000, 176400, 192000, 384000};

StreamInstant instant_of(double seconds) {
  if (!(seconds > 0.0) || !std::isfinite(seconds)) return StreamInstant{};
  const double whole = std::floor(seconds);
  return StreamInstant{static_cast<int64_t>(whole),
                       static_cast<uint32_t>(std::min((seconds - whole) * 1e9, 999999999.0))};
}

bool contains_ci(std::string text, std::string word) {
  for (auto& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text.find(word) != std::string::npos;
}

// PortAudio's error, worded so that the device error sentences recognise
// the common cases (busy, unplugged, refused, unsupported).
std::string pa_error_text(PaError err) {
  std::string text = Pa_GetErrorText(err);
  if (err == paUnanticipatedHostError) {
    if (const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        info && info->errorText && *info->errorText)
      text = info->errorText;
  }
  if (contains_ci(text, "busy")) return "the device is in use by another program (" + text + ")";
  if (err == paDeviceUnavailable || contains_ci(text, "no such device"))
    return "the device is not available (" + text + ")";
  if (contains_ci(text, "permission")) return "access denied (" + text + ")";
  if (err == paInvalidSampleRate || err == paSampleFormatNotSupported ||
      err == paInvalidChannelCount || err == paBadIODeviceCombination)
    return "the stream is not supported by the device (" + text + ")";
  return text;
}

std::optional<PaSampleFormat> pa_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::F32: return paFloat32;
    case SampleFormat::I32: return paInt32;
    case SampleFormat::I16: return paInt16;
    case SampleFormat::I8: return paInt8;
    case SampleFormat::U8: return paUInt8;
    default: return std::nullopt;
  }
}

class PaStreamHandle final : public Stream {
 public:
  // Stream state is built before the stream is opened, so these stay put.
  struct Context {
    OutputCallback* out = nullptr;
    InputCallback* in = nullptr;
    SampleFormat format = SampleFormat::F32;
    uint16_t channels = 0;
    std::atomic<bool> finished{false};  // the driver ended the stream
  };

  // Takes an open stream; the caller holds the PortAudio lock.
  PaStreamHandle(PaStream* stream, std::unique_ptr<Context> context,
                 std::unique_ptr<OutputCallback> out, std::unique_ptr<InputCallback> in)
      : stream_(stream), context_(std::move(context)), out_(std::move(out)), in_(std::move(in)) {
    ++session().open_streams;
    Pa_SetStreamFinishedCallback(stream_, &PaStreamHandle::on_finished);
  }

  ~PaStreamHandle() override {
    if (!stream_) return;
    if (started_ && !alive()) {
      // Its server or device is gone. PortAudio's stop, abort and close of
      // such a stream wait on the dead server (minutes, or for ever), so it
      // is left open and never touched again; its callbacks cannot run any
      // more. It keeps PortAudio from re-initialising until the program
      // restarts.
      (void)context_.release();
      (void)out_.release();
      (void)in_.release();
      return;
    }
    PaLock lock;
    if (!lock) {
      // Someone is stuck inside PortAudio: leave the stream as it is.
      (void)context_.release();
      (void)out_.release();
      (void)in_.release();
      return;
    }
    if (started_) Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
    --session().open_streams;
  }

  Status play() override {
    PA_LOCKED_OR(fail(kDriverNotAnsweringText));
    const PaError err = Pa_StartStream(stream_);
    if (err != paNoError) return fail(pa_error_text(err));
    started_ = true;
    return {};
  }

  bool alive() override {
    if (!started_) return true;
    if (context_->finished.load()) return false;
    PaLock lock;
    if (!lock) return true;  // cannot tell now; asked again soon
    return Pa_IsStreamActive(stream_) == 1;
  }

 private:
  static void on_finished(void* user) { static_cast<Context*>(user)->finished.store(true); }

  PaStream* stream_;
  std::unique_ptr<Context> context_;
  std::unique_ptr<OutputCallback> out_;
  std::unique_ptr<InputCallback> in_;
  bool started_ = false;
};

int pa_output_callback(const void*, void* output, unsigned long frames,
                       const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags, void* user) {
  auto* ctx = static_cast<PaStreamHandle::Context*>(user);
  DeviceBuffer buf{ctx->format, output, size_t(frames) * ctx->channels};
  OutputTiming timing{};
  if (time) {
    timing.callback = instant_of(time->currentTime);
    timing.playback = instant_of(time->outputBufferDacTime);
  }
  ctx->out->process(buf, timing);
  return paContinue;
}

int pa_input_callback(const void* input, void*, unsigned long frames,
                      const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags, void* user) {
  auto* ctx = static_cast<PaStreamHandle::Context*>(user);
  if (input == nullptr) return paContinue;
  DeviceBuffer buf{ctx->format, const_cast<void*>(input), size_t(frames) * ctx->channels};
  InputTiming timing{};
  if (time) {
    timing.callback = instant_of(time->currentTime);
    timing.capture = instant_of(time->inputBufferAdcTime);
  }
  ctx->in->process(buf, timing);
  return paContinue;
}

class PaDevice final : public Device {
 public:
  PaDevice(PaDeviceIndex index, uint64_t generation) : index_(index), generation_(generation) {}

  Result<std::string> name() const override {
    PA_LOCKED_OR(fail(kDriverNotAnsweringText));
    const PaDeviceInfo* info = info_now();
    if (!info || !info->name) return fail(kDeviceGoneText);
    return std::string(info->name);
  }
  Result<DeviceConfig> default_output_config() const override { return default_config(true); }
  Result<DeviceConfig> default_input_config() const override { return default_config(false); }
  Result<std::vector<ConfigRange>> supported_output_configs() const override {
    return ranges(true);
  }
  Result<std::vector<ConfigRange>> supported_input_configs() const override {
    return ranges(false);
  }

  Result<std::unique_ptr<Stream>> build_output_stream(
      const StreamConfig& config, SampleFormat format,
      std::unique_ptr<OutputCallback> callback) override {
    return open(config, format, std::move(callback), nullptr);
  }
  Result<std::unique_ptr<Stream>> build_input_stream(
      const StreamConfig& config, SampleFormat format,
      std::unique_ptr<InputCallback> callback) override {
    return open(config, format, nullptr, std::move(callback));
  }

 private:
  static uint16_t default_channels(int max_channels) {
    // Devices that report very many channels are usually mixing servers;
    // ask them for stereo.
    return static_cast<uint16_t>(max_channels <= 8 ? max_channels : 2);
  }

  // The device's information, or nothing when PortAudio was re-initialised
  // since this device was handed out (its index may mean another device).
  const PaDeviceInfo* info_now() const {
    if (!session().initialised || session().generation != generation_) return nullptr;
    return Pa_GetDeviceInfo(index_);
  }

  Result<DeviceConfig> default_config(bool output) const {
    PA_LOCKED_OR(fail(kDriverNotAnsweringText));
    const PaDeviceInfo* info = info_now();
    if (!info) return fail(kDeviceGoneText);
    const int max = output ? info->maxOutputChannels : info->maxInputChannels;
    if (max <= 0) return fail(kStreamTypeText);
    return DeviceConfig{default_channels(max),
                        static_cast<uint32_t>(std::lround(info->defaultSampleRate)),
                        SampleFormat::F32, std::nullopt};
  }

  Result<std::vector<ConfigRange>> ranges(bool output) const {
    PA_LOCKED_OR(fail(kDriverNotAnsweringText));
    std::vector<ConfigRange> out;
    const PaDeviceInfo* info = info_now();
    if (!info) return fail(kDeviceGoneText);
    const int max = output ? info->maxOutputChannels : info->maxInputChannels;
    if (max <= 0) return out;
    PaStreamParameters p{};
    p.device = index_;
    p.channelCount = default_channels(max);
    p.sampleFormat = paFloat32;
    p.suggestedLatency = output ? info->defaultLowOutputLatency : info->defaultLowInputLatency;
    for (double rate : kProbeRates) {
      const PaError ok = output ? Pa_IsFormatSupported(nullptr, &p, rate)
                                : Pa_IsFormatSupported(&p, nullptr, rate);
      if (ok == paFormatIsSupported)
        out.push_back(ConfigRange{static_cast<uint16_t>(max), uint32_t(rate), uint32_t(rate),
                                  std::nullopt, SampleFormat::F32});
    }
    const uint32_t def = static_cast<uint32_t>(std::lround(info->defaultSampleRate));
    if (out.empty() && def > 0)
      out.push_back(ConfigRange{static_cast<uint16_t>(max), def, def, std::nullopt,
                                SampleFormat::F32});
    return out;
  }

  Result<std::unique_ptr<Stream>> open(const StreamConfig& config, SampleFormat format,
                                       std::unique_ptr<OutputCallback> out,
                                       std::unique_ptr<InputCallback> in) {
    PA_LOCKED_OR(fail(kDriverNotAnsweringText));
    const PaDeviceInfo* info = info_now();
    if (!info) return fail(kDeviceGoneText);
    auto pf = pa_format(format);
    if (!pf) return fail("the sample format is not supported by the device");
    const bool output = out != nullptr;
    PaStreamParameters p{};
    p.device = index_;
    p.channelCount = config.channels;
    p.sampleFormat = *pf;
    p.suggestedLatency = output ? info->defaultLowOutputLatency : info->defaultLowInputLatency;
    auto ctx = std::make_unique<PaStreamHandle::Context>();
    ctx->out = out.get();
    ctx->in = in.get();
    ctx->format = format;
    ctx->channels = config.channels;
    PaStream* stream = nullptr;
    const unsigned long frames =
        config.buffer_size ? *config.buffer_size : paFramesPerBufferUnspecified;
    const PaError err = Pa_OpenStream(&stream, output ? nullptr : &p, output ? &p : nullptr,
                                      config.sample_rate, frames, paNoFlag,
                                      output ? pa_output_callback : pa_input_callback, ctx.get());
    if (err != paNoError) return fail(pa_error_text(err));
    return std::unique_ptr<Stream>(
        std::make_unique<PaStreamHandle>(stream, std::move(ctx), std::move(out), std::move(in)));
  }

  PaDeviceIndex index_;
  uint64_t generation_;
};

// ALSA and JACK print their own diagnostics while PortAudio probes them
// (dozens of lines on a machine without a sound card or JACK server); the
// failures reach the user as our own sentences instead.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

void quiet_backends() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(quiet_alsa);
    jack_set_error_function(quiet_jack);
    jack_set_info_function(quiet_jack);
  });
}

class PaHost final : public Host {
 public:
  explicit PaHost(PaHostApiTypeId type) : type_(type) {
    quiet_backends();
    PaLock lock;
    if (!lock) return;
    registered_ = true;
    PaSession& s = session();
    ++s.hosts;
    if (!s.initialised) {
      s.initialise();
      just_looked_ = true;
    }
  }
  ~PaHost() override {
    if (!registered_) return;
    // Terminating talks to the servers PortAudio knows; a dead one must not
    // hold the engine's shutdown.
    run_bounded([] {
      PaLock lock;
      if (!lock) return;  // someone is stuck inside PortAudio: leave it be
      PaSession& s = session();
      if (--s.hosts > 0 || !s.initialised || s.open_streams > 0) return;
      s.initialised = false;
      Pa_Terminate();
    }, kDriverWaitMs);
  }

  void refresh() override {
    // A host made for this very request has just looked; starting over at
    // once would only make servers see our client leave and come back.
    if (just_looked_) {
      just_looked_ = false;
      return;
    }
    // Only a re-initialisation makes PortAudio look for devices again, and
    // it may only happen while no stream of anyone is open.
    run_bounded([] {
      PaLock lock;
      if (!lock) return;
      PaSession& s = session();
      if (s.open_streams > 0) return;
      if (s.initialised) Pa_Terminate();
      s.initialise();
    }, kDriverWaitMs);
  }

  Result<std::vector<DevicePtr>> devices() override {
    PA_LOCKED_OR(fail(backend_error_text(kDriverNotAnsweringText)));
    std::vector<DevicePtr> out;
    if (!session().initialised) return fail(backend_error_text("PortAudio could not start"));
    const PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(type_);
    if (api < 0) return out;
    const PaHostApiInfo* info = Pa_GetHostApiInfo(api);
    if (!info) return out;
    for (int i = 0; i < info->deviceCount; ++i) {
      const PaDeviceIndex d = Pa_HostApiDeviceIndexToDeviceIndex(api, i);
      if (d >= 0) out.push_back(std::make_shared<PaDevice>(d, session().generation));
    }
    return out;
  }
  Result<std::vector<DevicePtr>> output_devices() override { return filtered(true); }
  Result<std::vector<DevicePtr>> input_devices() override { return filtered(false); }
  DevicePtr default_output_device() override { return default_device(true); }
  DevicePtr default_input_device() override { return default_device(false); }

 private:
  Result<std::vector<DevicePtr>> filtered(bool output) {
    auto all = devices();
    if (!all.ok()) return all;
    std::vector<DevicePtr> out;
    for (auto& d : *all) {
      auto r = output ? d->supported_output_configs() : d->supported_input_configs();
      if (r.ok() && !r->empty()) out.push_back(d);
    }
    return out;
  }
  DevicePtr default_device(bool output) {
    PA_LOCKED_OR(nullptr);
    if (!session().initialised) return nullptr;
    const PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(type_);
    if (api < 0) return nullptr;
    const PaHostApiInfo* info = Pa_GetHostApiInfo(api);
    if (!info) return nullptr;
    const PaDeviceIndex d = output ? info->defaultOutputDevice : info->defaultInputDevice;
    if (d == paNoDevice) return nullptr;
    return std::make_shared<PaDevice>(d, session().generation);
  }

  PaHostApiTypeId type_;
  bool registered_ = false;
  bool just_looked_ = false;
};

}  // namespace

std::unique_ptr<Host> make_portaudio_host(const std::string& driver_id) {
  return std::make_unique<PaHost>(driver_id == "jack" ? paJACK : paALSA);
}

}  // namespace vornell
