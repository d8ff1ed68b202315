#pragma once
// The interface every built-in instrument and effect implements, and through
// which the audio graph, the export renderer and other hosts drive it.
//
// Threading: operations of one device never run concurrently (SharedDevice's
// lock serialises them). prepare() may allocate; process(), process_midi()
// and set_params()/set_param_at() as called by automation never allocate,
// block or make system calls.
#include <any>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/dsp/midi_event.h"

namespace vornell {

struct TempoMap;       // the project's tempo map (tempo module)
class DeviceMeters;    // engine/dsp/tap/device_meters.h

// A device's parameter values by name (the plugin record's `params`), ordered
// byte-wise. std::less<> lets devices look names up by string_view without
// building a std::string, so reading parameters never allocates.
using ParamMap = std::map<std::string, double, std::less<>>;

// The sidechain key signal routed to a device.
struct SidechainKey {
  std::span<const float> left;
  std::span<const float> right;
};

// What the graph hands to process() and process_midi() for every block or
// sub-block. The graph owns the real data; this is a read-only view.
struct ProcessContext {
  std::span<const MidiEvent> events;      // this block's events, offsets from block start
  double bpm = 120.0;                     // tempo at the block start
  uint32_t meter_num = 4;                 // meter in force at the block start
  uint32_t meter_den = 4;
  uint64_t position = 0;                  // playhead at the block start, in frames
  std::optional<SidechainKey> sidechain;  // absent when no key is routed here
  const TempoMap* tempo_map = nullptr;    // absent when the graph has none
  float sample_rate = 48000.0f;
  bool playing = false;
};

class BuiltinProcessor {
 public:
  virtual ~BuiltinProcessor() = default;

  // 1. Sample rate in Hz and the largest block in frames; may allocate.
  virtual void prepare(float sample_rate, std::size_t max_block) = 0;
  // 2. The whole parameter map; absent names take the catalogue default.
  virtual void set_params(const ParamMap& params) = 0;
  // 3. Saved device state; nullopt (not an empty text) when the record has none.
  virtual void set_state(std::optional<std::string_view> state) { (void)state; }
  // 4. Hosted-plugin style parameter change by index.
  virtual void queue_param(uint32_t index, double value) {
    (void)index;
    (void)value;
  }
  // 5. Automation by parameter index; false means "put it in the map and call
  //    set_params instead".
  virtual bool set_param_at(uint32_t index, double value) {
    (void)index;
    (void)value;
    return false;
  }
  // 6. Processes both channels in place; left and right have equal length,
  //    from 1 to the prepared largest block.
  virtual void process(std::span<float> left, std::span<float> right,
                       const ProcessContext& ctx) = 0;
  // 7. MIDI effect stage. The default copies the context's events, then the
  //    live input, into `out` while it has room, and drops the rest.
  virtual void process_midi(std::size_t frames, const ProcessContext& ctx,
                            std::span<const MidiEvent> input, bool bypassed,
                            MidiEventBuffer& out) {
    (void)frames;
    (void)bypassed;
    for (const MidiEvent& e : ctx.events)
      if (!out.push(e)) return;
    for (const MidiEvent& e : input)
      if (!out.push(e)) return;
  }
  // 8. Drops tails and voices; parameters stay.
  virtual void reset() = 0;
  // 9. A typed message from a command handler (test with std::any_cast<T>(&m)).
  virtual bool handle_message(std::any& message) {
    (void)message;
    return false;
  }
  // 10. Latency in samples, read by delay compensation.
  virtual std::size_t latency() { return 0; }
  // 11. True while rendering faster than real time.
  virtual void set_offline(bool offline) { (void)offline; }
  // 12. A new reference to the record the device publishes for panels, or
  //     nullptr when it publishes none.
  virtual std::shared_ptr<DeviceMeters> shared() { return nullptr; }
};

// A one-byte lock taken by compare-and-swap; waits (atomic wait) on
// contention. Held for one device call at a time.
class DeviceLock {
 public:
  void lock() {
    uint8_t expected = 0;
    while (!flag_.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      if (expected != 0) flag_.wait(expected, std::memory_order_relaxed);
      expected = 0;
    }
  }
  bool try_lock() {
    uint8_t expected = 0;
    return flag_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }
  void unlock() {
    flag_.store(0, std::memory_order_release);
    flag_.notify_one();
  }

 private:
  std::atomic<uint8_t> flag_{0};
};

// New settings for a live device, made on the command thread and applied by
// the thread that plays the device.
struct DeviceSettings {
  std::optional<std::string> state;
  ParamMap params;
};

// How the graph and command handlers hold one live device (built-in or a
// hosted plugin behind an adapter). Use through std::shared_ptr.
//
// Once the audio thread has played a device it owns it: the command thread
// no longer takes its lock but posts new settings into a one-slot mailbox,
// which the audio thread applies at the start of the device's next block
// (until then the device plays on with its previous settings). The device's
// latency is kept beside it so that a graph build never waits for the device.
struct SharedDevice {
  explicit SharedDevice(std::unique_ptr<BuiltinProcessor> d, bool bypass = false)
      : device(std::move(d)), bypassed(bypass) {}
  ~SharedDevice() {
    delete pending_.load(std::memory_order_acquire);
    delete spent_.load(std::memory_order_acquire);
  }
  SharedDevice(const SharedDevice&) = delete;
  SharedDevice& operator=(const SharedDevice&) = delete;

  DeviceLock mutex;                          // guards `device`
  std::unique_ptr<BuiltinProcessor> device;  // take `mutex` around every call
  std::atomic<bool> bypassed;                // the record's bypass; no lock needed

  // Runs f(BuiltinProcessor&) with the lock held and returns its result.
  template <class F>
  decltype(auto) with(F&& f) {
    struct Guard {
      DeviceLock& l;
      ~Guard() { l.unlock(); }
    };
    mutex.lock();
    Guard g{mutex};
    return std::forward<F>(f)(*device);
  }

  // --- command side (one thread at a time: the engine lock's holder) ---
  // Hands settings to the device: applied at once under the lock while no
  // audio thread owns the device, else left in the mailbox (replacing
  // settings not taken yet). Returns true when they wait in the mailbox.
  bool post(std::unique_ptr<DeviceSettings> settings) {
    collect();
    if (!owned_by_audio()) {
      with([&](BuiltinProcessor& p) { apply(p, *settings); });
      return false;
    }
    delete pending_.exchange(settings.release(), std::memory_order_acq_rel);
    return true;
  }
  // True while posted settings wait for the audio thread.
  bool settings_pending() const { return pending_.load(std::memory_order_acquire) != nullptr; }
  // Takes waiting settings back and applies them under the lock (for when
  // no audio thread is taking them).
  void apply_pending_here() {
    std::unique_ptr<DeviceSettings> mine(pending_.exchange(nullptr, std::memory_order_acq_rel));
    if (mine) with([&](BuiltinProcessor& p) { apply(p, *mine); });
    collect();
  }
  // Frees settings the audio thread has applied.
  void collect() { delete spent_.exchange(nullptr, std::memory_order_acq_rel); }
  // The device's latency as of its last settings; asks the device itself
  // while no audio thread owns it.
  std::size_t latency_for_build() {
    if (!owned_by_audio()) return with([&](BuiltinProcessor& p) { return note_latency(p); });
    return latency_.load(std::memory_order_acquire);
  }
  bool owned_by_audio() const { return audio_owned_.load(std::memory_order_acquire); }

  // --- the thread that plays the device, with `mutex` held ---
  // Applies waiting settings (nothing allocates or frees here: the spent
  // settings go back to the command side). Returns true when it applied any.
  bool take_settings(bool real_time) {
    if (real_time && !audio_owned_.load(std::memory_order_relaxed))
      audio_owned_.store(true, std::memory_order_release);
    DeviceSettings* s = spent_.load(std::memory_order_acquire) == nullptr
                            ? pending_.exchange(nullptr, std::memory_order_acq_rel)
                            : nullptr;
    if (s == nullptr) {
      // A device may report another latency without new settings.
      if (real_time) latency_.store(device->latency(), std::memory_order_release);
      return false;
    }
    apply(*device, *s);
    spent_.store(s, std::memory_order_release);
    return true;
  }
  // After parameters changed by other means (automation).
  void note_latency() { note_latency(*device); }

 private:
  std::size_t note_latency(BuiltinProcessor& p) {
    std::size_t l = p.latency();
    latency_.store(l, std::memory_order_release);
    return l;
  }
  void apply(BuiltinProcessor& p, const DeviceSettings& s) {
    p.set_state(s.state ? std::optional<std::string_view>(*s.state) : std::nullopt);
    p.set_params(s.params);
    note_latency(p);
  }

  std::atomic<DeviceSettings*> pending_{nullptr};
  std::atomic<DeviceSettings*> spent_{nullptr};
  std::atomic<bool> audio_owned_{false};
  std::atomic<std::size_t> latency_{0};
};

}  // namespace vornell
