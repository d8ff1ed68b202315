#pragma once
// The engine object: the project and its undo history under the engine lock,
// the handle of the audio side, the engine's own threads and the publisher
// that hands every new state to the window.
//
// Every thread the engine starts is joined when the last strong reference to
// the Engine is released, so nothing keeps running after it is gone.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/asset_cache.h"
#include "engine/core/result.h"
#include "engine/io/io_thread.h"
#include "engine/model/project.h"

namespace vornell {

// Types owned by other engine modules; the engine only holds them.
struct Graph;             // engine/graph: the processing graph
struct TrackRuntime;      // engine/graph: per-track state kept across rebuilds
struct PdcCache;          // engine/graph: delay-compensation cache
struct SharedDevice;      // built-in device instance behind its own lock
class PluginInstance;     // one loaded hosted plugin
class PluginHost;         // the plugin hosting service
struct RecordCapture;     // the recording in progress
struct LiveTake;          // the live view of the take being recorded
struct ExportJob;         // the running export job
struct LibraryState;      // the project library's own state
class PresetStore;        // the plugin-preset store
struct PresetCommandState;
class ControlPort;        // engine/runtime/control_port.h
class DeviceMeters;       // engine/dsp: what a device publishes for panels
struct DeviceSettings;    // engine/dsp: the settings handed to a live device
class NotePreviewQueue;   // engine/editing: notes pressed without recording
struct AutomationRecording;  // engine/automation: gestures and the write pass

// The note-preview queue an engine state is made with (engine/editing).
std::shared_ptr<NotePreviewQueue> make_note_preview_queue();

// What the engine lock guards.
struct EngineState {
  Project project;
  std::vector<Project> undo;  // oldest first; the executor keeps at most 300
  std::vector<Project> redo;

  // Runtime tables, kept in step with the project by apply_project and read
  // by the graph builder. Keyed by record id.
  std::unordered_map<std::string, std::shared_ptr<SharedDevice>> devices;
  std::unordered_map<std::string, std::shared_ptr<PluginInstance>> plugin_instances;
  std::unordered_map<std::string, std::shared_ptr<TrackRuntime>> track_runtimes;
  // The host key each live device was made with (its type, and for a hosted
  // plugin whether it runs in-process): a changed key makes the device anew.
  std::unordered_map<std::string, std::string> device_host_keys;
  // What each built-in device publishes for panels (meters, live data).
  std::unordered_map<std::string, std::shared_ptr<DeviceMeters>> device_shared;
  // The settings last handed to each live device, so that an edit reaches
  // only the devices whose settings it changed.
  std::unordered_map<std::string, std::shared_ptr<const DeviceSettings>> applied_settings;
  // Each track as the last apply saw it, with the key and scale then: a
  // track still holding the same piece has devices whose settings are as
  // applied, unless a lane automates them.
  std::unordered_map<std::string, std::shared_ptr<const Track>> applied_tracks;
  std::string applied_key, applied_scale;
  std::unordered_set<std::string> applied_automated;  // devices lanes read at that apply
  // Notes queued by the note preview for this engine's graphs.
  std::shared_ptr<NotePreviewQueue> note_preview = make_note_preview_queue();
  std::shared_ptr<TrackRuntime> master_runtime;  // made by the first apply
  std::shared_ptr<PdcCache> pdc_cache;           // made by the first apply
  AssetCache asset_cache;
  // The device state text last applied to each instance, so that a changed
  // state makes the instance anew.
  std::unordered_map<std::string, std::string> applied_device_states;
  std::shared_ptr<PresetStore> preset_store;
  std::shared_ptr<PresetCommandState> preset_commands;

  std::shared_ptr<PluginHost> plugin_host;
  std::vector<std::string> warnings;       // gathered while a command runs
  std::optional<std::string> last_gesture; // gesture of the last undo step
  // Control moves being recorded into lanes (made on first use).
  std::shared_ptr<AutomationRecording> automation_recording;
  std::uint64_t graph_generation = 0;
  double sample_rate = 48000.0;
};

// Receives every new state; called with the engine lock held and under the
// listener lock, so it must never take the engine lock itself.
using StateListener = std::function<void(std::uint64_t graph_generation, const EngineState& state)>;

// Called between 2 ms waits for the engine lock.
using LockHook = std::function<void()>;

// What the window reads the project through: a shared, immutable copy.
using EngineSnapshot = std::shared_ptr<const Project>;

// The status object the window polls every frame (see engine_status).
using EngineStatus = nlohmann::json;

// The recording slot: the capture of the takes being recorded, empty when
// nothing records.
struct RecordingSlot {
  std::mutex mutex;
  std::shared_ptr<RecordCapture> capture;
};

struct LiveTakeSlot {
  std::mutex mutex;
  std::shared_ptr<LiveTake> take;
};

class Engine;

// Guard over EngineState while the engine lock is held.
class EngineLock {
 public:
  EngineLock(std::unique_lock<std::timed_mutex> lock, EngineState& state)
      : lock_(std::move(lock)), state_(&state) {}
  EngineState& operator*() const { return *state_; }
  EngineState* operator->() const { return state_; }
  EngineState& state() const { return *state_; }
  bool owns_lock() const { return lock_.owns_lock(); }
  void unlock() { lock_.unlock(); }

 private:
  std::unique_lock<std::timed_mutex> lock_;
  EngineState* state_;
};

class Engine : public std::enable_shared_from_this<Engine> {
 public:
  // Brings up the engine: the audio side, the io thread, the recording,
  // latency-watch and automation threads, an empty "Untitled" project at
  // 48000 Hz applied to the runtime. With open_audio the audio device from
  // the stored settings is opened; a failure is reported on standard error
  // and the engine runs silent.
  static std::shared_ptr<Engine> start(bool open_audio);

  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // --- the engine lock (see lock_project) ---
  std::timed_mutex state_mutex;
  EngineState state;

  std::shared_ptr<AudioShared> audio;
  IoSender io;  // requests to the io thread
  std::shared_ptr<RecordingSlot> recording;
  std::shared_ptr<LiveTakeSlot> live_take;

  // The state publisher, under its own lock (never the engine lock).
  std::mutex listener_mutex;
  std::optional<StateListener> listener;

  // The undo depth last published; read by engine_status without a lock.
  std::atomic<std::uint64_t> undo_depth{0};

  // The export slot ("export" is a keyword), under export_mutex: the running
  // or last job, how many jobs were made, the background worker and how to
  // stop it (set by the export module). ~Engine cancels and joins the worker.
  std::mutex export_mutex;
  std::shared_ptr<ExportJob> export_job;
  std::uint64_t export_counter = 0;
  std::thread export_worker;
  std::function<void()> export_cancel;

  // The project library's state, under its own lock.
  std::mutex library_mutex;
  std::shared_ptr<LibraryState> library;

  // Cleared when the engine goes away; loops of the engine threads test it.
  std::shared_ptr<std::atomic<bool>> running;

  // The lock hook, stored at most once. Read without a lock by waiters.
  const LockHook* lock_hook() const { return lock_hook_.load(std::memory_order_acquire); }
  bool store_lock_hook(LockHook hook);

  // The control port bound to this engine, if any (engine/runtime/control_port.h).
  std::mutex control_mutex;
  std::shared_ptr<ControlPort> control_port;

  // Wakes the engine's periodic threads so that they see `running` cleared.
  void wake_threads();

 private:
  Engine();
  friend struct EngineThreads;

  std::atomic<LockHook*> lock_hook_{nullptr};
  std::mutex wake_mutex_;
  std::condition_variable_any wake_;
  std::vector<std::thread> threads_;  // joined by ~Engine
};

// Takes the engine lock: try once, then wait in slices of 2 ms, calling the
// lock hook (if stored) between slices. Never sleeps more than 2 ms without
// running the hook.
EngineLock lock_project(Engine& engine);

// Drops the previous listener and stores the new one (under the listener lock).
void set_state_listener(Engine& engine, StateListener listener);

// Sets undo_depth from the undo list, then calls the listener (if any) under
// the listener lock. Callers hold the engine lock.
void publish_state(Engine& engine, EngineState& state);

// Stores the hook if none is stored yet; a second hook is dropped.
void set_lock_hook(Engine& engine, LockHook hook);

// Takes the engine lock (with the wait hook) and replaces plugin_host.
void set_plugin_host(Engine& engine, std::shared_ptr<PluginHost> host);

// The process-wide engine registry: callbacks that hold a weak reference to
// one engine each and are told when a drum kit on disk changes.
void register_engine(std::weak_ptr<Engine> engine);

// Called by the kit library when the kit at kit_path changed: runs every
// registered callback (outside the registry lock) in registration order.
void notify_engines_kit_changed(const std::string& kit_path);

// The engine's periodic threads. The work each one does on its tick belongs
// to the module that owns it (recording, the latency watcher, automation),
// which installs it once; a thread without work only keeps its cadence.
enum class EngineThread { Recording, LatencyWatch, Automation };
using EngineTick = std::function<void(Engine&)>;
void set_engine_tick(EngineThread thread, EngineTick tick);

// Transport, levels, latency, load and undo depth, read without any lock.
// The object has exactly the keys "count_in", "cpu", "latency_samples",
// "master", "playing", "position", "preview", "recording", "tracks",
// "undo_depth". Reading resets the held peaks.
EngineStatus engine_status(const Engine& engine);

// A level pair [left, right] in dB for two held peaks: -120.0 at or below
// 1e-9, null when not finite.
nlohmann::json meter_levels_db(float left, float right);

// Opens or re-opens the audio device through the io thread, then brings the
// engine rate in line with the rate the device runs at (emptying the
// rate-dependent caches when it changed by more than 0.5 Hz), applies the
// project again and publishes. Returns the device description.
Result<nlohmann::json> open_audio_device(Engine& engine, const AudioConfig& config);

}  // namespace vornell
