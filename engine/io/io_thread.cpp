#include "engine/io/io_thread.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "engine/core/log.h"
#include "engine/io/callbacks.h"
#include "engine/io/devices.h"
#include "engine/io/render_block.h"

namespace vornell {

using nlohmann::json;

class IoChannel {
 public:
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<IoRequest> queue;
  size_t senders = 0;
  bool receiver_alive = true;
  bool finished = false;
};

IoSender::IoSender(std::shared_ptr<IoChannel> channel) : channel_(std::move(channel)) {
  if (channel_) {
    std::lock_guard lock(channel_->mutex);
    ++channel_->senders;
  }
}

IoSender::IoSender(const IoSender& other) : IoSender(other.channel_) {}

IoSender::IoSender(IoSender&& other) noexcept : channel_(std::move(other.channel_)) {}

IoSender& IoSender::operator=(IoSender other) noexcept {
  std::swap(channel_, other.channel_);
  return *this;
}

IoSender::~IoSender() {
  if (!channel_) return;
  std::lock_guard lock(channel_->mutex);
  if (--channel_->senders == 0) channel_->cv.notify_all();
}

bool IoSender::send(IoRequest request) const {
  if (!channel_) return false;
  std::lock_guard lock(channel_->mutex);
  if (!channel_->receiver_alive) return false;
  channel_->queue.push_back(std::move(request));
  channel_->cv.notify_all();
  return true;
}

void IoSender::wait_finished() const {
  if (!channel_) return;
  std::unique_lock lock(channel_->mutex);
  channel_->cv.wait(lock, [&] { return channel_->finished; });
}

namespace {

std::string lower_ascii(std::string text) {
  for (auto& ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return text;
}

std::optional<std::string> text_of(const json& obj, const char* key) {
  if (obj.is_object() && obj.contains(key) && obj[key].is_string()) return obj[key].get<std::string>();
  return std::nullopt;
}

std::optional<uint32_t> uint_of(const json& obj, const char* key) {
  if (!obj.is_object() || !obj.contains(key)) return std::nullopt;
  const json& v = obj[key];
  if (v.is_number_unsigned()) return static_cast<uint32_t>(std::min<uint64_t>(v.get<uint64_t>(), 4294967295u));
  if (v.is_number_integer() && v.get<int64_t>() >= 0)
    return static_cast<uint32_t>(std::min<int64_t>(v.get<int64_t>(), 4294967295));
  return std::nullopt;
}

std::string joined_driver_ids() {
  std::string out;
  for (const auto& d : available_drivers()) {
    if (!out.empty()) out += ", ";
    out += d.id;
  }
  return out;
}

std::string device_name(const Device& device) {
  auto n = device.name();
  return n.ok() ? *n : std::string();
}

bool rate_in_ranges(uint32_t rate, const Result<std::vector<ConfigRange>>& ranges) {
  if (!ranges.ok()) return false;
  return std::any_of(ranges->begin(), ranges->end(), [&](const ConfigRange& r) {
    return r.min_rate <= rate && rate <= r.max_rate;
  });
}

struct OpenedOutput {
  std::unique_ptr<Stream> stream;
  DevicePtr device;
  std::string name;
  uint16_t channels = 0;
  uint32_t rate = 0;
  json buffer_size;
  SampleFormat format = SampleFormat::F32;
};

// Tries one output candidate; on failure returns the layer's failure text.
Result<OpenedOutput> open_output(IoState& state, const DevicePtr& device,
                                 std::optional<uint32_t> wanted_rate, uint32_t buffer) {
  auto config = device->default_output_config();
  if (!config.ok()) return fail(config.error());
  const auto ranges = device->supported_output_configs();
  uint32_t rate = config->sample_rate;
  if (wanted_rate && rate_in_ranges(*wanted_rate, ranges)) rate = *wanted_rate;
  state.shared->sample_rate.store(rate);

  auto format = negotiate_format(config->format,
                                 ranges.ok() ? *ranges : std::vector<ConfigRange>{});
  if (!format.ok()) return fail(format.error());

  StreamConfig sc{config->channels, rate, buffer};
  json buffer_size = buffer;
  auto stream = build_output_stream_for_format(*device, sc, *format,
                                               CallbackState::create(state.shared, sc.channels));
  if (!stream.ok()) {
    sc.buffer_size = std::nullopt;
    buffer_size = "device default";
    stream = build_output_stream_for_format(*device, sc, *format,
                                            CallbackState::create(state.shared, sc.channels));
    if (!stream.ok()) return fail("cannot open output: " + stream.error());
  }
  if (auto st = (*stream)->play(); !st.ok()) return fail("cannot start output: " + st.error());
  OpenedOutput out;
  out.stream = std::move(*stream);
  out.device = device;
  out.name = device_name(*device);
  out.channels = sc.channels;
  out.rate = rate;
  out.buffer_size = buffer_size;
  out.format = *format;
  return out;
}

struct OpenedInput {
  json name = nullptr;
  uint64_t channels = 0;
  json error = nullptr;
  json converted_from = nullptr;
};

OpenedInput open_input(IoState& state, Host& host, const std::string& driver,
                       const OpenedOutput& output, const std::optional<std::string>& wanted,
                       uint32_t buffer) {
  OpenedInput result;
  DevicePtr device;
  const bool one_device = driver_is_one_device(driver);
  if (!wanted) {
    device = one_device ? output.device : host.default_input_device();
  } else if (*wanted == "none") {
    device = nullptr;
  } else if (one_device) {
    if (*wanted == output.name) {
      device = output.device;
    } else {
      result.error = one_device_input_error(driver, output.name);
      return result;
    }
  } else if (auto ins = host.input_devices(); ins.ok()) {
    for (auto& d : *ins) {
      auto n = d->name();
      if (n.ok() && *n == *wanted) {
        device = d;
        break;
      }
    }
  }
  if (!device) return result;

  const std::string name = device_name(*device);
  auto config = device->default_input_config();
  if (!config.ok()) {
    result.error = "input unavailable: " + config.error();
    return result;
  }
  const auto ranges = device->supported_input_configs();
  auto format = negotiate_format(config->format,
                                 ranges.ok() ? *ranges : std::vector<ConfigRange>{});
  if (!format.ok()) {
    result.error = describe_input_error(name, output.rate, format.error());
    return result;
  }

  const uint64_t delivered = std::min<uint64_t>(config->channels, kMaxInputChannels);
  const size_t ring_channels = std::max<uint64_t>(delivered, 1);
  auto input_ring = SampleRing<float>::make(2ull * output.rate * ring_channels);
  auto capture_ring = SampleRing<float>::make(4ull * output.rate * ring_channels);

  StreamConfig sc{config->channels, output.rate, buffer};
  auto stream = build_input_stream_for_format(
      *device, sc, *format,
      make_input_callback(*format, state.shared, input_ring.writer, config->channels));
  if (!stream.ok() && config->sample_rate != 0 && config->sample_rate != output.rate) {
    StreamConfig own{config->channels, config->sample_rate, std::nullopt};
    InputResampler resampler(input_ring.writer,
                             double(config->sample_rate) / double(output.rate),
                             config->channels == 0 ? 1 : delivered);
    stream = build_input_stream_for_format(
        *device, own, *format,
        make_converting_input_callback(*format, state.shared, std::move(resampler),
                                       config->channels));
    if (stream.ok()) result.converted_from = config->sample_rate;
  }
  if (stream.ok()) {
    if (auto st = (*stream)->play(); !st.ok()) stream = fail(st.error());
  }
  if (!stream.ok()) {
    result.error = describe_input_error(name, output.rate, stream.error());
    result.converted_from = nullptr;
    return result;
  }
  state.input = std::move(*stream);
  state.shared->set_input_reader(std::move(input_ring.reader));
  state.shared->set_capture_ring(std::move(capture_ring.writer), std::move(capture_ring.reader));
  state.shared->input_channels.store(delivered);
  result.name = name;
  result.channels = delivered;
  return result;
}

AudioConfig config_from_settings(const json& settings) {
  AudioConfig c;
  c.driver = text_of(settings, "driver");
  c.output = text_of(settings, "output");
  c.input = text_of(settings, "input").value_or("none");
  c.sample_rate = uint_of(settings, "sample_rate");
  c.buffer_size = uint_of(settings, "buffer_size");
  return c;
}

void name_this_thread() { pthread_setname_np(pthread_self(), "vornell-io"); }

constexpr auto kStreamCheckPeriod = std::chrono::milliseconds(100);
constexpr int kLostCloseWaitMs = 50;

// A stream the driver stopped on its own is dropped: the output is marked
// stopped and the reason kept for audio_devices, the status and the test
// tone until a device opens again.
void check_streams(IoState& state) {
  if (state.output && !state.output->alive()) {
    const std::string name = text_of(state.settings, "output").value_or("");
    const std::string sentence = "the audio output \"" + name +
                                 "\" stopped: its device or sound server went away; choose a "
                                 "device again with audio_configure";
    state.shared->output_running.store(false);
    state.shared->set_output_lost(sentence);
    state.shared->set_input_reader(std::nullopt);
    state.shared->input_channels.store(0);
    log_line(sentence);
    // A dead stream's callbacks have ended; its close is not waited for.
    close_streams(state, kLostCloseWaitMs);
    return;
  }
  if (state.input && !state.input->alive()) {
    state.shared->set_input_reader(std::nullopt);
    state.shared->input_channels.store(0);
    log_line("the audio input stopped: its device or sound server went away");
    std::vector<std::unique_ptr<Stream>> dead;
    dead.push_back(std::move(state.input));
    close_bounded(std::move(dead), kLostCloseWaitMs);
  }
}

void io_thread_main(AudioSharedPtr shared, std::shared_ptr<IoChannel> channel, IoMidiHooks midi) {
  name_this_thread();
  {
    IoState state;
    state.shared = shared;
    state.settings = nullptr;
    state.midi = std::move(midi);
    if (state.midi.open_inputs) state.midi.open_inputs();

    for (;;) {
      std::optional<IoRequest> request;
      {
        std::unique_lock lock(channel->mutex);
        auto ready = [&] { return !channel->queue.empty() || channel->senders == 0; };
        if (state.output || state.input) {
          // A stream can die under us (its server killed, its device
          // unplugged): look at it a few times a second while one is open.
          if (!channel->cv.wait_for(lock, kStreamCheckPeriod, ready)) {
            lock.unlock();
            check_streams(state);
            continue;
          }
        } else {
          channel->cv.wait(lock, ready);
        }
        if (channel->queue.empty()) break;  // every sender is gone
        request = std::move(channel->queue.front());
        channel->queue.pop_front();
      }
      check_streams(state);
      if (auto* open = std::get_if<IoOpen>(&*request)) {
        const bool had_settings = !state.settings.is_null();
        auto first = open_device(state, open->config);
        if (first.ok() || !had_settings) {
          open->reply.set_value(std::move(first));
        } else {
          auto second = open_device(state, config_from_settings(state.settings));
          if (second.ok())
            open->reply.set_value(fail(first.error() + "; kept the previous device"));
          else
            open->reply.set_value(std::move(first));
        }
      } else if (auto* list = std::get_if<IoListDevices>(&*request)) {
        list->reply.set_value(list_audio_devices(state));
      } else if (auto* midi_list = std::get_if<IoListMidiInputs>(&*request)) {
        if (state.midi.refresh_inputs) state.midi.refresh_inputs();
        std::vector<std::string> names;
        if (state.midi.connected_inputs) names = state.midi.connected_inputs();
        json answer = json::object();
        answer["inputs"] = names;
        answer["connected"] = names;
        midi_list->reply.set_value(answer);
      } else if (auto* panel = std::get_if<IoOpenControlPanel>(&*request)) {
        const std::string driver = text_of(state.settings, "driver").value_or("");
        auto st = open_control_panel(driver);
        if (st.ok()) {
          json answer = json::object();
          answer["opened"] = true;
          answer["driver"] = driver;
          panel->reply.set_value(answer);
        } else {
          panel->reply.set_value(fail(st.error()));
        }
      } else if (std::holds_alternative<IoShutdown>(*request)) {
        if (state.midi.release_keyboard_output) state.midi.release_keyboard_output();
        break;
      }
      shared->collect_retired();
    }
    close_streams(state);
    shared->output_running.store(false);
    if (state.midi.close_inputs) state.midi.close_inputs();
    state.hosts.clear();
  }
  shared->reclaimer.drain();
  std::lock_guard lock(channel->mutex);
  channel->receiver_alive = false;
  channel->queue.clear();  // unanswered requests: their reply channels close
  channel->finished = true;
  channel->cv.notify_all();
}

}  // namespace

std::string settings_driver(const json& settings) {
  return text_of(settings, "driver").value_or(default_driver_id());
}

bool close_bounded(std::vector<std::unique_ptr<Stream>> streams, int limit_ms) {
  if (streams.empty()) return true;
  // A driver whose server died can block in its close for minutes; the io
  // thread never waits on it longer than a driver wait.
  auto held = std::make_shared<std::vector<std::unique_ptr<Stream>>>(std::move(streams));
  const bool closed = run_bounded(
      [held] {
        for (auto& stream : *held) stream.reset();  // in the given order
      },
      limit_ms);
  if (!closed && limit_ms >= kDriverWaitMs)
    log_line("an audio stream did not close in time; it is left to finish on its own");
  return closed;
}

void close_streams(IoState& state, int limit_ms) {
  std::vector<std::unique_ptr<Stream>> streams;
  if (state.output) streams.push_back(std::move(state.output));
  if (state.input) streams.push_back(std::move(state.input));
  close_bounded(std::move(streams), limit_ms);
}

Result<Host*> host_for_driver(IoState& state, const std::string& driver_id) {
  for (auto& [id, host] : state.hosts)
    if (id == driver_id) return host.get();
  auto driver = find_driver(driver_id);
  if (!driver)
    return fail("unknown audio driver type '" + driver_id + "' (this build has: " +
                joined_driver_ids() + ")");
  auto host = create_host(driver->id);
  if (!host.ok()) return fail(host.error());
  state.hosts.emplace_back(driver_id, std::move(*host));
  return state.hosts.back().second.get();
}

Result<json> open_device(IoState& state, const AudioConfig& config) {
  const json settings = state.settings;
  const std::string settings_drv = settings_driver(settings);
  const std::string driver = config.driver ? lower_ascii(*config.driver) : settings_drv;

  std::optional<std::string> output_name, input_name;
  if (driver == settings_drv) {
    output_name = text_of(settings, "output");
    input_name = text_of(settings, "input");
  }
  if (config.output) output_name = config.output;
  if (config.input) input_name = config.input;

  std::optional<uint32_t> wanted_rate =
      config.sample_rate ? config.sample_rate : uint_of(settings, "sample_rate");
  uint32_t buffer = config.buffer_size ? *config.buffer_size
                                       : uint_of(settings, "buffer_size").value_or(256);
  buffer = std::clamp<uint32_t>(buffer, 32, 4096);

  close_streams(state);
  state.shared->output_running.store(false);
  state.shared->set_input_reader(std::nullopt);

  auto host_r = host_for_driver(state, driver);
  if (!host_r.ok()) return fail(host_r.error());
  Host& host = **host_r;
  // Nothing is open now: look for devices afresh, so a server started or an
  // interface plugged in since the last look can be chosen.
  host.refresh();

  const std::string no_output =
      driver_is_one_device(driver)
          ? "no JACK device could be opened (is the JACK server running, and not in use by "
            "another program?)"
          : "No audio output device was found. Plug in headphones or speakers, or turn one on in "
            "the system's sound settings, then press Try again.";

  std::vector<DevicePtr> candidates;
  bool found_named = false;
  if (output_name) {
    auto outs = host.output_devices();
    if (!outs.ok())
      return fail(describe_device_error(*output_name, backend_error_text(outs.error())));
    for (auto& d : *outs) {
      auto n = d->name();
      if (n.ok() && *n == *output_name) {
        candidates.push_back(d);
        found_named = true;
        break;
      }
    }
  }
  if (!found_named) {
    DevicePtr first = host.default_output_device();
    if (first) candidates.push_back(first);
    if (!driver_is_one_device(driver)) {
      const std::string first_name = first ? device_name(*first) : std::string();
      if (auto outs = host.output_devices(); outs.ok()) {
        for (auto& d : *outs) {
          if (first && device_name(*d) == first_name) continue;
          candidates.push_back(d);
        }
      }
    }
  }
  if (candidates.empty()) return fail(no_output);

  std::optional<std::string> first_failure;
  std::optional<OpenedOutput> opened;
  for (auto& device : candidates) {
    auto r = open_output(state, device, wanted_rate, buffer);
    if (r.ok()) {
      opened = std::move(*r);
      break;
    }
    if (!first_failure) first_failure = describe_device_error(device_name(*device), r.error());
  }
  if (!opened) return fail(first_failure.value_or(no_output));

  state.output = std::move(opened->stream);
  state.shared->output_running.store(true);
  state.shared->input_channels.store(0);

  OpenedInput input = open_input(state, host, driver, *opened, input_name, buffer);

  json result = json::object();
  result["driver"] = driver;
  result["output"] = opened->name;
  result["output_channels"] = opened->channels;
  result["input"] = input.name;
  result["input_channels"] = input.channels;
  result["input_error"] = input.error;
  result["input_converted_from"] = input.converted_from;
  result["sample_rate"] = opened->rate;
  result["buffer_size"] = opened->buffer_size;
  result["sample_format"] = std::string(sample_format_name(opened->format));
  state.settings = result;
  state.shared->set_output_lost("");
  return result;
}

IoSender spawn_io_thread(AudioSharedPtr shared, IoMidiHooks midi) {
  auto channel = std::make_shared<IoChannel>();
  IoSender sender(channel);
  try {
    std::thread thread(io_thread_main, std::move(shared), channel, std::move(midi));
    thread.detach();
  } catch (const std::system_error&) {
    // Without its io thread the engine cannot work at all.
    log_line("io thread");
    std::abort();
  }
  return sender;
}

namespace {
template <class Request>
Result<json> ask(const IoSender& io) {
  IoReply reply;
  auto answer = reply.get_future();
  if (!io.send(Request{std::move(reply)})) return fail("sending on a closed channel");
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail("receiving on a closed channel");
  }
}
}  // namespace

Result<json> request_open(const IoSender& io, AudioConfig config) {
  IoReply reply;
  auto answer = reply.get_future();
  if (!io.send(IoOpen{std::move(reply), std::move(config)}))
    return fail("sending on a closed channel");
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail("receiving on a closed channel");
  }
}

json request_device_list(const IoSender& io) {
  auto r = ask<IoListDevices>(io);
  return r.ok() ? *r : json::object();
}

json request_midi_inputs(const IoSender& io) {
  auto r = ask<IoListMidiInputs>(io);
  return r.ok() ? *r : json::object();
}

Result<json> request_control_panel(const IoSender& io) { return ask<IoOpenControlPanel>(io); }

void request_shutdown(const IoSender& io) { (void)io.send(IoShutdown{}); }

}  // namespace vornell
