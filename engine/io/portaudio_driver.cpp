#include "engine/io/portaudio_driver.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace vornell {

namespace {

// PortAudio's own functions are not thread-safe; every call outside the
// stream callbacks goes through this lock (normally only the io thread calls
// them, but a second engine has an io thread of its own).
std::recursive_mutex& pa_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}
#define PA_LOCKED std::lock_guard<std::recursive_mutex> pa_lock_(pa_mutex())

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
  PaStreamHandle(PaStream* stream, std::unique_ptr<OutputCallback> out,
                 std::unique_ptr<InputCallback> in)
      : stream_(stream), out_(std::move(out)), in_(std::move(in)) {}
  ~PaStreamHandle() override {
    PA_LOCKED;
    if (stream_) {
      if (started_) Pa_StopStream(stream_);
      Pa_CloseStream(stream_);
    }
  }
  Status play() override {
    PA_LOCKED;
    const PaError err = Pa_StartStream(stream_);
    if (err != paNoError) return fail(pa_error_text(err));
    started_ = true;
    return {};
  }

  // Stream state is built before the stream is opened, so these stay put.
  struct Context {
    OutputCallback* out = nullptr;
    InputCallback* in = nullptr;
    SampleFormat format = SampleFormat::F32;
    uint16_t channels = 0;
  };

 private:
  PaStream* stream_;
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

// Keeps the context beside the handle for as long as the stream lives.
class PaStreamWithContext final : public Stream {
 public:
  std::unique_ptr<PaStreamHandle::Context> context;
  std::unique_ptr<PaStreamHandle> handle;
  Status play() override { return handle->play(); }
  ~PaStreamWithContext() override { handle.reset(); }
};

class PaDevice final : public Device {
 public:
  explicit PaDevice(PaDeviceIndex index) : index_(index) {}

  Result<std::string> name() const override {
    PA_LOCKED;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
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

  Result<DeviceConfig> default_config(bool output) const {
    PA_LOCKED;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info) return fail(kDeviceGoneText);
    const int max = output ? info->maxOutputChannels : info->maxInputChannels;
    if (max <= 0) return fail(kStreamTypeText);
    return DeviceConfig{default_channels(max),
                        static_cast<uint32_t>(std::lround(info->defaultSampleRate)),
                        SampleFormat::F32, std::nullopt};
  }

  Result<std::vector<ConfigRange>> ranges(bool output) const {
    PA_LOCKED;
    std::vector<ConfigRange> out;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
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
    PA_LOCKED;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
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
    auto s = std::make_unique<PaStreamWithContext>();
    s->context = std::move(ctx);
    s->handle = std::make_unique<PaStreamHandle>(stream, std::move(out), std::move(in));
    return std::unique_ptr<Stream>(std::move(s));
  }

  PaDeviceIndex index_;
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
  explicit PaHost(PaHostApiTypeId type) {
    quiet_backends();
    PA_LOCKED;
    initialised_ = Pa_Initialize() == paNoError;
    if (initialised_) api_ = Pa_HostApiTypeIdToHostApiIndex(type);
  }
  ~PaHost() override {
    PA_LOCKED;
    if (initialised_) Pa_Terminate();
  }

  Result<std::vector<DevicePtr>> devices() override {
    PA_LOCKED;
    std::vector<DevicePtr> out;
    if (!initialised_) return fail(backend_error_text("PortAudio could not start"));
    if (api_ < 0) return out;
    const PaHostApiInfo* info = Pa_GetHostApiInfo(api_);
    if (!info) return out;
    for (int i = 0; i < info->deviceCount; ++i) {
      const PaDeviceIndex d = Pa_HostApiDeviceIndexToDeviceIndex(api_, i);
      if (d >= 0) out.push_back(std::make_shared<PaDevice>(d));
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
    PA_LOCKED;
    if (!initialised_ || api_ < 0) return nullptr;
    const PaHostApiInfo* info = Pa_GetHostApiInfo(api_);
    if (!info) return nullptr;
    const PaDeviceIndex d = output ? info->defaultOutputDevice : info->defaultInputDevice;
    if (d == paNoDevice) return nullptr;
    return std::make_shared<PaDevice>(d);
  }

  bool initialised_ = false;
  PaHostApiIndex api_ = -1;
};

}  // namespace

std::unique_ptr<Host> make_portaudio_host(const std::string& driver_id) {
  return std::make_unique<PaHost>(driver_id == "jack" ? paJACK : paALSA);
}

}  // namespace vornell
