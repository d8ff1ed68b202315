#include "engine/runtime/engine.h"

#include "engine/tempo/song_time_link.h"

#include <pthread.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

#include "engine/commands/runtime_sync.h"
#include "engine/core/log.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/control_port.h"

namespace vornell {

namespace {

constexpr double kStartRate = 48000.0;

struct TickTable {
  std::mutex mutex;
  std::array<EngineTick, 3> ticks;
};

TickTable& tick_table() {
  static TickTable table;
  return table;
}

EngineTick tick_for(EngineThread thread) {
  TickTable& table = tick_table();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.ticks[static_cast<std::size_t>(thread)];
}

void join_thread(std::thread& thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    // The last reference went away on this very thread; it ends right after.
    thread.detach();
  } else {
    thread.join();
  }
}

struct RegistryEntry {
  std::function<void(const std::string&)> callback;
};

struct Registry {
  std::mutex mutex;
  std::vector<RegistryEntry> entries;
};

Registry& engine_registry() {
  static Registry registry;
  return registry;
}

bool json_names_text(const nlohmann::json& value, const std::string& text) {
  if (value.is_string()) return value.get_ref<const std::string&>() == text;
  if (value.is_structured()) {
    for (const auto& item : value) {
      if (json_names_text(item, text)) return true;
    }
  }
  return false;
}

// True when a device's saved state names the kit at kit_path.
bool project_uses_kit(const Project& project, const std::string& kit_path);

}  // namespace

// Starts and names the engine's periodic threads.
struct EngineThreads {
  // False when the system refused a new thread.
  static bool start(Engine& engine, EngineThread kind, const char* name,
                    std::chrono::milliseconds period) {
    Engine* raw = &engine;
    try {
      engine.threads_.emplace_back([raw, kind, period] {
        // The thread is joined before the engine's members go away, so the
        // plain pointer stays valid for as long as it runs.
        for (;;) {
          {
            std::unique_lock<std::mutex> lock(raw->wake_mutex_);
            raw->wake_.wait_for(lock, period, [raw] { return !raw->running->load(); });
          }
          if (!raw->running->load()) return;
          // Graphs the audio thread let go of are freed here, off the audio
          // thread, within one tick rather than at the next swap.
          if (kind == EngineThread::Recording && raw->audio) raw->audio->collect_retired();
          if (EngineTick tick = tick_for(kind)) tick(*raw);
        }
      });
    } catch (const std::system_error&) {
      return false;
    }
    // Named before start returns; Linux keeps at most 15 characters.
    pthread_setname_np(engine.threads_.back().native_handle(), std::string(name).substr(0, 15).c_str());
    return true;
  }
};

Engine::Engine() = default;

Engine::~Engine() {
  // The control port first: it answers requests with this engine.
  stop_control_port(*this);
  running->store(false);
  wake_threads();
  for (std::thread& t : threads_) join_thread(t);
  if (io) {
    request_shutdown(io);
    io.wait_finished();
  }
  delete lock_hook_.exchange(nullptr);
}

void Engine::wake_threads() {
  { std::lock_guard<std::mutex> lock(wake_mutex_); }
  wake_.notify_all();
}

bool Engine::store_lock_hook(LockHook hook) {
  auto* fresh = new LockHook(std::move(hook));
  LockHook* expected = nullptr;
  if (lock_hook_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return true;
  delete fresh;
  return false;
}

std::shared_ptr<Engine> Engine::start(bool open_audio) {
  install_tempo_song_time();
  std::shared_ptr<AudioShared> audio = AudioShared::create(static_cast<float>(kStartRate));

  std::shared_ptr<Engine> engine(new Engine());
  engine->audio = audio;
  engine->io = spawn_io_thread(audio);
  engine->recording = std::make_shared<RecordingSlot>();
  engine->live_take = std::make_shared<LiveTakeSlot>();
  engine->running = std::make_shared<std::atomic<bool>>(true);
  engine->state.project = Project::create("Untitled", kStartRate);
  engine->state.sample_rate = kStartRate;

  if (!EngineThreads::start(*engine, EngineThread::Recording, "vornell-rec", std::chrono::milliseconds(15))) {
    log_line("rec thread");
    std::abort();
  }

  if (open_audio) {
    Result<nlohmann::json> opened = open_audio_device(*engine, AudioConfig{});
    if (!opened.ok()) log_line("audio not started: " + opened.error());
  }

  {
    std::lock_guard<std::timed_mutex> lock(engine->state_mutex);
    apply_project(engine->state, *engine->audio);
  }

  // The watcher and the automation thread are not essential: a failure to
  // start them is ignored.
  (void)EngineThreads::start(*engine, EngineThread::LatencyWatch, "vornell-pdc",
                             std::chrono::milliseconds(250));
  register_engine(engine);
  (void)EngineThreads::start(*engine, EngineThread::Automation, "vornell-automation",
                             std::chrono::milliseconds(40));
  return engine;
}

void set_engine_tick(EngineThread thread, EngineTick tick) {
  TickTable& table = tick_table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.ticks[static_cast<std::size_t>(thread)] = std::move(tick);
}

namespace {

#if defined(__SANITIZE_THREAD__)
#define VORNELL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORNELL_THREAD_SANITIZER 1
#endif
#endif

// Waits for the lock until the deadline. A steady-clock timed wait locks
// through pthread_mutex_clocklock, which ThreadSanitizer does not follow: it
// would then take every hold of the engine lock for a race. Its builds poll
// with try_lock instead, which it sees; the slices stay the same length.
bool try_lock_until(std::unique_lock<std::timed_mutex>& lock, std::chrono::steady_clock::time_point deadline) {
#ifdef VORNELL_THREAD_SANITIZER
  do {
    if (lock.try_lock()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
#else
  return lock.try_lock_until(deadline);
#endif
}

}  // namespace

EngineLock lock_project(Engine& engine) {
  std::unique_lock<std::timed_mutex> lock(engine.state_mutex, std::try_to_lock);
  while (!lock.owns_lock()) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    if (try_lock_until(lock, deadline)) break;
    if (const LockHook* hook = engine.lock_hook(); hook != nullptr && *hook) (*hook)();
    if (lock.try_lock()) break;
  }
  return EngineLock(std::move(lock), engine.state);
}

void set_state_listener(Engine& engine, StateListener listener) {
  std::lock_guard<std::mutex> lock(engine.listener_mutex);
  engine.listener.reset();
  engine.listener = std::move(listener);
}

void publish_state(Engine& engine, EngineState& state) {
  engine.undo_depth.store(state.undo.size());
  std::lock_guard<std::mutex> lock(engine.listener_mutex);
  if (engine.listener && *engine.listener) (*engine.listener)(state.graph_generation, state);
}

void set_lock_hook(Engine& engine, LockHook hook) { engine.store_lock_hook(std::move(hook)); }

void set_plugin_host(Engine& engine, std::shared_ptr<PluginHost> host) {
  EngineLock state = lock_project(engine);
  state->plugin_host.reset();
  state->plugin_host = std::move(host);
}

namespace {

bool project_uses_kit(const Project& project, const std::string& kit_path) {
  auto names_kit = [&](const Plugin& device) {
    if (!device.state || device.state->empty()) return false;
    nlohmann::json parsed = nlohmann::json::parse(*device.state, nullptr, false);
    return !parsed.is_discarded() && json_names_text(parsed, kit_path);
  };
  for (const Track& track : project.tracks) {
    if (track.instrument && names_kit(*track.instrument)) return true;
    if (track.midi_fx && names_kit(*track.midi_fx)) return true;
    for (const Plugin& device : track.chain) {
      if (names_kit(device)) return true;
    }
  }
  for (const Plugin& device : project.master.chain) {
    if (names_kit(device)) return true;
  }
  return false;
}

}  // namespace

void register_engine(std::weak_ptr<Engine> weak) {
  RegistryEntry entry;
  entry.callback = [weak = std::move(weak)](const std::string& kit_path) {
    std::shared_ptr<Engine> engine = weak.lock();
    if (!engine) return;
    EngineLock state = lock_project(*engine);
    if (!project_uses_kit(state->project, kit_path)) return;
    apply_project(*state, *engine->audio);
    publish_state(*engine, *state);
  };
  Registry& registry = engine_registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.entries.push_back(std::move(entry));
}

void notify_engines_kit_changed(const std::string& kit_path) {
  Registry& registry = engine_registry();
  std::vector<RegistryEntry> taken;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    taken.swap(registry.entries);
  }
  for (RegistryEntry& entry : taken) entry.callback(kit_path);
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Callbacks registered meanwhile stay after the ones that ran.
  taken.insert(taken.end(), std::make_move_iterator(registry.entries.begin()),
               std::make_move_iterator(registry.entries.end()));
  registry.entries.swap(taken);
}

Result<nlohmann::json> open_audio_device(Engine& engine, const AudioConfig& config) {
  engine.audio->playing.exchange(false);
  Result<nlohmann::json> answer = request_open(engine.io, config);
  if (!answer.ok()) return answer;
  const nlohmann::json& description = answer.value();

  double device_rate = kStartRate;
  if (description.is_object()) {
    auto rate = description.find("sample_rate");
    if (rate != description.end() && rate->is_number()) device_rate = rate->get<double>();
  }

  EngineLock state = lock_project(engine);
  if (std::fabs(state->sample_rate - device_rate) > 0.5) {
    state->sample_rate = device_rate;
    state->project.sample_rate = device_rate;
    // Everything that depends on the rate is made again by the apply below.
    state->devices.clear();
    state->plugin_instances.clear();
    state->asset_cache.clear();
    state->applied_device_states.clear();
    state->device_host_keys.clear();
    state->applied_settings.clear();
  }
  apply_project(*state, *engine.audio);
  publish_state(engine, *state);
  return answer;
}

}  // namespace vornell
