// Start-up, the message loop, plugin files and instances of the shim.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/shim/vh_plugin.h"
// JUCE's per-descriptor dispatch, for running the loop inside a callback.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace juce {
// One pass over JUCE's ready descriptors; false when none was ready.
// Implemented in juce_linux_Messaging.cpp.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

using namespace vornell;

namespace {

std::atomic<bool> g_started{false};
std::mutex g_init_mutex;
juce::AudioPluginFormatManager* g_formats = nullptr;
std::atomic<void*> g_owner_window{nullptr};
// How deep this thread is inside JUCE's message loop as run by the shim:
// shim code that finds it above 0 was called from a callback of that loop.
thread_local int g_loop_depth = 0;

bool dispatch_for(int milliseconds) {
  ++g_loop_depth;
  const bool running = juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
  --g_loop_depth;
  return running;
}

// Wakes the idle message loop (vh_pump_messages sleeping in poll) when JUCE's
// set of watched descriptors changes on another thread, or when teardowns
// are queued from outside the loop: neither writes to a descriptor the loop
// is already watching.
struct LoopWaker final : juce::LinuxEventLoopInternal::Listener {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  void fdCallbacksChanged() override { wake(); }
  void wake() const {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
  }
  void drain() const {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
  }
};
LoopWaker* g_waker = nullptr;

using Clock = std::chrono::steady_clock;

// Runs what JUCE has ready now and returns as soon as nothing is; stops
// early at `end` if messages keep coming. JUCE's own timed loop sleeps a
// fixed millisecond whenever a pass finds nothing, so an idle process woke a
// thousand times a second; the sleeping is left to sleep_until_ready.
void dispatch_ready(Clock::time_point end) {
  ++g_loop_depth;
  while (juce::dispatchNextMessageOnSystemQueue(true) && Clock::now() < end) {
  }
  --g_loop_depth;
}

// Sleeps until one of JUCE's descriptors (its message queue, the display,
// the plugins' own) is readable, the waker fires, or `end` comes.
void sleep_until_ready(Clock::time_point end) {
  const auto left = end - Clock::now();
  if (left <= Clock::duration::zero()) return;
  std::vector<pollfd> polled;
  for (int fd : juce::LinuxEventLoopInternal::getRegisteredFds()) polled.push_back(pollfd{fd, POLLIN, 0});
  if (g_waker != nullptr && g_waker->fd >= 0) polled.push_back(pollfd{g_waker->fd, POLLIN, 0});
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  const timespec limit{time_t(ns / 1000000000), long(ns % 1000000000)};
  if (::ppoll(polled.data(), nfds_t(polled.size()), &limit, nullptr) <= 0) return;
  if (g_waker != nullptr && !polled.empty() && polled.back().fd == g_waker->fd && polled.back().revents != 0)
    g_waker->drain();
}
// Teardowns of windows and instances waiting for the top of the message
// loop (see retire).
std::mutex g_retired_mutex;
std::vector<std::function<void()>> g_retired;

// Callbacks posted with vh_run_on_main. They run from vh_pump_messages
// between passes of JUCE's loop, never inside one: work done inside a pass
// (opening, driving or closing plugin windows, running the loop again) trips
// over the pass's own list of callbacks in JUCE 7.0.5.
std::mutex g_posted_mutex;
std::deque<std::pair<void (*)(void*), void*>> g_posted;

void run_posted() {
  for (;;) {
    std::pair<void (*)(void*), void*> next;
    {
      std::lock_guard<std::mutex> lock(g_posted_mutex);
      if (g_posted.empty()) return;
      next = g_posted.front();
      g_posted.pop_front();
    }
    next.first(next.second);
  }
}

void bury_retired() {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard<std::mutex> lock(g_retired_mutex);
    due.swap(g_retired);
  }
  for (auto& teardown : due) teardown();
}

juce::String from_utf8(const char* text) { return juce::String::fromUTF8(text != nullptr ? text : ""); }

juce::AudioPluginFormat* format_named(const juce::String& name) {
  if (g_formats == nullptr) return nullptr;
  for (int i = 0; i < g_formats->getNumFormats(); ++i)
    if (g_formats->getFormat(i)->getName() == name) return g_formats->getFormat(i);
  return nullptr;
}

// The twelve keys of one plugin description, in their fixed order.
juce::DynamicObject* description_object(const juce::PluginDescription& d) {
  auto* o = new juce::DynamicObject();
  o->setProperty("name", d.name);
  o->setProperty("descriptive_name", d.descriptiveName);
  o->setProperty("format", d.pluginFormatName);
  o->setProperty("category", d.category);
  o->setProperty("vendor", d.manufacturerName);
  o->setProperty("version", d.version);
  o->setProperty("file", d.fileOrIdentifier);
  o->setProperty("unique_id", (juce::int64)(uint32_t)d.uniqueId);
  o->setProperty("deprecated_uid", (juce::int64)(uint32_t)d.deprecatedUid);
  o->setProperty("is_instrument", d.isInstrument);
  o->setProperty("num_inputs", d.numInputChannels);
  o->setProperty("num_outputs", d.numOutputChannels);
  return o;
}

}  // namespace

namespace vornell {

char* shim_text(const juce::String& text) {
  const size_t n = text.getNumBytesAsUTF8();
  char* out = static_cast<char*>(std::malloc(n + 1));
  std::memcpy(out, text.toRawUTF8(), n);
  out[n] = '\0';
  return out;
}

char* shim_json(const juce::var& value) { return shim_text(juce::JSON::toString(value, true, 15)); }

uint8_t* shim_bytes(const void* data, size_t size) {
  auto* out = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  if (size > 0) std::memcpy(out, data, size);
  else out[0] = 0;
  return out;
}

void retire(std::function<void()> teardown) {
  if (g_loop_depth == 0 && juce::MessageManager::existsAndIsCurrentThread()) {
    teardown();
    return;
  }
  // JUCE 7.0.5's loop calls the descriptor callbacks it collected for one
  // pass even when an earlier callback of that pass unregistered them; a
  // plugin window torn down inside a pass leaves such a callback pointing at
  // freed memory. So teardown waits until vh_pump_messages is between passes.
  {
    std::lock_guard<std::mutex> lock(g_retired_mutex);
    g_retired.push_back(std::move(teardown));
  }
  if (g_waker != nullptr) g_waker->wake();
}

void run_message_loop_for(int milliseconds) {
  if (g_loop_depth == 0) {
    dispatch_for(milliseconds);
    return;
  }
  // Inside a dispatch of JUCE's loop: JUCE 7.0.5 keeps one list of the
  // callbacks it is calling, and a nested loop would overwrite it under the
  // outer one. Serve the ready descriptors one at a time instead.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
    std::vector<pollfd> polled;
    for (int fd : fds) polled.push_back(pollfd{fd, POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    if (poll(polled.data(), polled.size(), int(std::clamp<long long>(left, 1, 10))) <= 0) continue;
    for (const auto& p : polled)
      if (p.revents != 0) juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(p.fd);
  }
}

void VhPlugin::lock() {
  while (control_lock.test_and_set(std::memory_order_acquire))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void VhPlugin::apply_stereo_layout() {
  auto layout = instance->getBusesLayout();
  auto wanted = layout;
  if (wanted.inputBuses.size() > 0) wanted.inputBuses.getReference(0) = juce::AudioChannelSet::stereo();
  if (wanted.outputBuses.size() > 0) wanted.outputBuses.getReference(0) = juce::AudioChannelSet::stereo();
  if (wanted != layout && instance->checkBusesLayoutSupported(wanted)) instance->setBusesLayout(wanted);
}

void VhPlugin::prepare(double rate, int block) {
  sample_rate = rate > 0 ? rate : 44100.0;
  block_size = std::max(1, block);
  instance->releaseResources();
  apply_stereo_layout();
  instance->setRateAndBufferSizeDetails(sample_rate, block_size);
  instance->prepareToPlay(sample_rate, block_size);
  main_inputs = instance->getBusCount(true) > 0 ? instance->getChannelCountOfBus(true, 0) : 0;
  main_outputs = instance->getBusCount(false) > 0 ? instance->getChannelCountOfBus(false, 0) : 0;
  total_channels = std::max({1, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()});
  work.setSize(total_channels, block_size, false, true, false);
  midi.ensureSize(65536);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> VhPlugin::getPosition() const {
  const VhTransport& t = transport;
  PositionInfo info;
  info.setIsPlaying(t.playing != 0);
  info.setIsRecording(t.recording != 0);
  info.setIsLooping(t.looping != 0);
  info.setBpm(t.bpm);
  info.setTimeSignature(juce::AudioPlayHead::TimeSignature{t.numerator, t.denominator});
  info.setTimeInSamples(t.sample_position);
  info.setTimeInSeconds(double(t.sample_position) / sample_rate);
  info.setPpqPosition(t.ppq_position);
  info.setPpqPositionOfLastBarStart(t.bar_start_ppq);
  if (t.loop_end > t.loop_start) info.setLoopPoints(juce::AudioPlayHead::LoopPoints{t.loop_start, t.loop_end});
  return info;
}

}  // namespace vornell

extern "C" {

int vh_init(int32_t) {
  std::lock_guard<std::mutex> guard(g_init_mutex);
  if (g_started.load()) return vh_is_main_thread() ? 0 : -1;
  juce::initialiseJuce_GUI();
  juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
  g_formats = new juce::AudioPluginFormatManager();
  g_formats->addFormat(new juce::VST3PluginFormat());
  g_waker = new LoopWaker();
  juce::LinuxEventLoopInternal::registerLinuxEventLoopListener(*g_waker);
  bool expected = false;
  g_started.compare_exchange_strong(expected, true);
  return 0;
}

bool vh_is_initialised() { return g_started.load(); }

bool vh_is_main_thread() {
  if (!g_started.load()) return true;
  return juce::MessageManager::existsAndIsCurrentThread();
}

bool vh_pump_messages(int32_t milliseconds) {
  if (!g_started.load() || !vh_is_main_thread()) return false;
  const auto end = Clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
  if (g_loop_depth > 0) {
    // Called from inside a callback of the loop: JUCE's own timed loop, as
    // before (the poll below would wait on descriptors the outer pass is
    // still serving).
    bool running = true;
    do {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      running = dispatch_for(int(std::clamp<long long>(left.count(), 0, 5)));
    } while (running && Clock::now() < end);
    return running;
  }
  auto* messages = juce::MessageManager::getInstance();
  for (;;) {
    dispatch_ready(end);
    // Old windows go first: a plugin editor opened while an old one of the
    // same plugin still exists would not get its events (JUCE 7.0.5 keeps
    // one callback per descriptor, and the old window takes it away when it
    // goes).
    bury_retired();
    run_posted();
    bury_retired();
    if (messages->hasStopMessageBeenSent()) return false;
    if (Clock::now() >= end) return true;
    sleep_until_ready(end);
  }
}

int vh_run_on_main(void (*callback)(void*), void* data) {
  if (!g_started.load()) return -1;
  {
    std::lock_guard<std::mutex> lock(g_posted_mutex);
    g_posted.emplace_back(callback, data);
  }
  // Wakes the loop; the callback itself runs between its passes.
  juce::MessageManager::callAsync([] {});
  return 0;
}

void vh_free_string(void* text) { std::free(text); }

void vh_set_owner_window(void* native_window) { g_owner_window.store(native_window); }

char* vh_list_plugin_files() {
  juce::Array<juce::var> list;
  if (g_formats != nullptr) {
    for (int i = 0; i < g_formats->getNumFormats(); ++i) {
      auto* format = g_formats->getFormat(i);
      for (const auto& id : format->searchPathsForPlugins(format->getDefaultLocationsToSearch(), true, false)) {
        auto* o = new juce::DynamicObject();
        o->setProperty("format", format->getName());
        o->setProperty("id", id);
        juce::File file(id);
        o->setProperty("stamp", file.exists() ? file.getLastModificationTime().toMilliseconds() : juce::int64(0));
        o->setProperty("bundle", id);
        o->setProperty("name", "");
        list.add(juce::var(o));
      }
    }
  }
  return shim_json(list);
}

char* vh_describe_plugin_file(const char* format, const char* file) {
  juce::Array<juce::var> list;
  if (auto* f = format_named(from_utf8(format))) {
    juce::OwnedArray<juce::PluginDescription> found;
    f->findAllTypesForFile(found, from_utf8(file));
    for (auto* d : found) list.add(juce::var(description_object(*d)));
  }
  return shim_json(list);
}

VhPlugin* vh_create_plugin(const char* format, const char* file, const char* name, int32_t unique_id,
                           int32_t deprecated_id, double sample_rate, int32_t block_size, char** error) {
  auto fail = [error](const juce::String& text) -> VhPlugin* {
    if (error != nullptr) *error = shim_text(text);
    return nullptr;
  };
  if (!g_started.load()) return fail("vornell-host: init() has not been called");
  if (!vh_is_main_thread()) return fail("vornell-host: plugins must be loaded on the main thread");
  juce::PluginDescription desc;
  desc.pluginFormatName = from_utf8(format);
  desc.fileOrIdentifier = from_utf8(file);
  desc.name = from_utf8(name);
  desc.uniqueId = unique_id;
  desc.deprecatedUid = deprecated_id;
  juce::String message;
  auto instance = g_formats->createPluginInstance(desc, sample_rate, block_size, message);
  if (instance == nullptr) return fail(message.isNotEmpty() ? message : "Unable to create plugin instance");
  auto* plugin = new VhPlugin();
  plugin->instance = std::move(instance);
  plugin->instance->setPlayHead(plugin);
  plugin->instance->setProcessingPrecision(juce::AudioProcessor::singlePrecision);
  plugin->prepare(sample_rate, block_size);
  return plugin;
}

void vh_destroy_plugin(VhPlugin* plugin) {
  if (plugin == nullptr) return;
  if (!g_started.load()) {
    delete plugin;
    return;
  }
  retire([plugin] { delete plugin; });
}

char* vh_plugin_info(VhPlugin* plugin) {
  auto* o = description_object(plugin->instance->getPluginDescription());
  o->setProperty("main_inputs", plugin->main_inputs);
  o->setProperty("main_outputs", plugin->main_outputs);
  o->setProperty("total_channels", plugin->total_channels);
  o->setProperty("has_editor", plugin->instance->hasEditor());
  o->setProperty("accepts_midi", plugin->instance->acceptsMidi());
  o->setProperty("produces_midi", plugin->instance->producesMidi());
  return shim_json(juce::var(o));
}

int vh_process(VhPlugin* p, float* const* channels, int32_t channel_count, int32_t frames,
               const VhMidiEvent* events, int32_t event_count, const VhTransport* transport) {
  if (frames < 1) return 1;
  if (!p->try_lock()) {
    if (p->main_inputs == 0)
      for (int k = 0; k < channel_count; ++k) std::memset(channels[k], 0, sizeof(float) * size_t(frames));
    return 0;
  }
  juce::ScopedNoDenormals no_denormals;
  const VhTransport local = transport != nullptr ? *transport : p->transport;
  const double ppq_per_sample = local.bpm > 0 ? local.bpm / (60.0 * p->sample_rate) : 0.0;
  for (int position = 0; position < frames;) {
    const int chunk = std::min(p->block_size, frames - position);
    const bool last = position + chunk >= frames;
    p->transport = local;
    if (local.playing != 0) {
      p->transport.sample_position = local.sample_position + position;
      p->transport.ppq_position = local.ppq_position + position * ppq_per_sample;
    }
    p->work.setSize(p->total_channels, chunk, false, false, true);
    p->work.clear(0, chunk);
    if (channel_count > 0) {
      if (p->main_inputs == 1) {
        float* dst = p->work.getWritePointer(0);
        const float share = 1.0f / float(channel_count);
        for (int k = 0; k < channel_count; ++k)
          for (int i = 0; i < chunk; ++i) dst[i] += channels[k][position + i] * share;
      } else {
        for (int c = 0; c < p->main_inputs && c < p->total_channels; ++c) {
          const float* src = nullptr;
          if (c < channel_count) src = channels[c];
          else if (channel_count == 1 && c == 1) src = channels[0];
          if (src != nullptr) p->work.copyFrom(c, 0, src + position, chunk);
        }
      }
    }
    p->midi.clear();
    for (int e = 0; e < event_count; ++e) {
      const VhMidiEvent& ev = events[e];
      const int offset = int(std::min<int64_t>(ev.offset, frames - 1));
      if (ev.size == 0 || ev.size > 3) continue;
      if (offset >= position && (offset < position + chunk || last))
        p->midi.addEvent(ev.data, ev.size, offset - position);
    }
    p->instance->processBlock(p->work, p->midi);
    if (p->main_outputs == 1) {
      for (int k = 0; k < channel_count; ++k)
        std::memcpy(channels[k] + position, p->work.getReadPointer(0), sizeof(float) * size_t(chunk));
    } else if (p->main_outputs > 1) {
      for (int k = 0; k < channel_count; ++k) {
        if (k < p->main_outputs && k < p->total_channels)
          std::memcpy(channels[k] + position, p->work.getReadPointer(k), sizeof(float) * size_t(chunk));
        else
          std::memset(channels[k] + position, 0, sizeof(float) * size_t(chunk));
      }
    }
    position += chunk;
  }
  p->unlock();
  return 1;
}

int vh_prepare(VhPlugin* plugin, double sample_rate, int32_t block_size) {
  if (!vh_is_main_thread()) return -1;
  plugin->lock();
  plugin->prepare(sample_rate, block_size);
  plugin->unlock();
  return 0;
}

void vh_lock(VhPlugin* plugin) { plugin->lock(); }
void vh_unlock(VhPlugin* plugin) { plugin->unlock(); }

void vh_reset(VhPlugin* plugin) {
  plugin->lock();
  plugin->instance->reset();
  plugin->unlock();
}

void vh_set_non_realtime(VhPlugin* plugin, int32_t flag) {
  plugin->lock();
  plugin->instance->setNonRealtime(flag != 0);
  plugin->unlock();
}

int vh_latency_samples(VhPlugin* plugin) { return plugin->instance->getLatencySamples(); }

char* vh_params_json(VhPlugin* plugin) {
  juce::Array<juce::var> list;
  int index = 0;
  for (auto* param : plugin->instance->getParameters()) {
    auto* o = new juce::DynamicObject();
    o->setProperty("index", index++);
    o->setProperty("name", param->getName(256));
    o->setProperty("value", double(param->getValue()));
    o->setProperty("default", double(param->getDefaultValue()));
    o->setProperty("text", param->getCurrentValueAsText());
    o->setProperty("label", param->getLabel());
    o->setProperty("automatable", param->isAutomatable());
    o->setProperty("discrete", param->isDiscrete());
    o->setProperty("steps", param->getNumSteps());
    list.add(juce::var(o));
  }
  return shim_json(list);
}

void vh_set_param(VhPlugin* plugin, int32_t index, float value) {
  const auto& params = plugin->instance->getParameters();
  if (index < 0 || index >= params.size()) return;
  params[index]->setValue(juce::jlimit(0.0f, 1.0f, value));
}

int vh_get_state(VhPlugin* plugin, uint8_t** data, size_t* size) {
  if (!vh_is_main_thread()) return -1;
  juce::MemoryBlock block;
  plugin->instance->getStateInformation(block);
  *data = shim_bytes(block.getData(), block.getSize());
  *size = block.getSize();
  return 0;
}

int vh_set_state(VhPlugin* plugin, const uint8_t* data, size_t size) {
  if (!vh_is_main_thread()) return -1;
  plugin->lock();
  plugin->instance->setStateInformation(data, int(size));
  plugin->unlock();
  return 0;
}

char* vh_programs_json(VhPlugin* plugin) {
  auto* o = new juce::DynamicObject();
  if (!vh_is_main_thread()) {
    o->setProperty("names", juce::Array<juce::var>());
    return shim_json(juce::var(o));
  }
  const int count = juce::jlimit(0, 100000, plugin->instance->getNumPrograms());
  juce::Array<juce::var> names;
  for (int i = 0; i < count; ++i) names.add(plugin->instance->getProgramName(i));
  o->setProperty("current", count == 0 ? -1 : plugin->instance->getCurrentProgram());
  o->setProperty("names", names);
  return shim_json(juce::var(o));
}

int vh_set_program(VhPlugin* plugin, int32_t index) {
  if (!vh_is_main_thread()) return -1;
  if (uint32_t(index) >= uint32_t(std::max(0, plugin->instance->getNumPrograms()))) return -2;
  plugin->lock();
  plugin->instance->setCurrentProgram(index);
  plugin->unlock();
  return 0;
}

char* vh_null_json(const uint8_t*, size_t) { return shim_text("null"); }

}  // extern "C"

namespace vornell {
void* shim_owner_window() { return g_owner_window.load(); }
}  // namespace vornell
