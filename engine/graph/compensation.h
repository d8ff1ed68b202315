#pragma once
// Plugin delay compensation: how late each signal is where signals meet, and
// how far each is held back so that they meet sample-aligned. The delay lines
// and taps live in a persistent `PdcCache` found again by text keys on every
// rebuild, so a rebuild neither empties a line nor restarts a tap.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/dsp/processor.h"
#include "engine/graph/delay_line.h"

namespace vornell {

struct Project;
struct Track;
struct SharedDevice;

// Device record id -> live instance, kept by the runtime across rebuilds.
using DeviceInstances = std::unordered_map<std::string, std::shared_ptr<SharedDevice>>;

// Longer ring storage made by a graph build for an object the audio thread
// plays. That thread copies the history over and swaps it in at the start of
// its next block; the storage it replaces goes back the same way and is freed
// by a later build. So growing a ring never makes the audio thread wait.
struct RingChange {
  std::optional<DelayLine> main;  // a track's post-fader ring, or a tap delay's line
  std::optional<DelayLine> pre;   // a track's pre-fader ring
  bool drop_pre = false;
};

// One object behind its own lock, shared between the cache and every graph
// that uses it. The lock is an atomic flag, never a system mutex. Once the
// audio thread has played the object a graph build no longer takes it (new
// rings are handed over, see RingChange); until then a build sizes the rings
// itself under the lock. A build knows the ring lengths it gave without
// looking, so an unchanged object is not touched at all.
template <class T>
struct Locked {
  Locked() = default;
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  ~Locked() {
    delete incoming.load(std::memory_order_acquire);
    delete outgoing.load(std::memory_order_acquire);
  }

  DeviceLock mutex;
  T value;
  // Build thread only: the ring lengths this object was last given.
  std::size_t built_len = 0;
  std::size_t built_pre_len = 0;  // 0: no pre-fader ring
  std::atomic<bool> played{false};                 // set by the audio thread
  std::atomic<RingChange*> incoming{nullptr};      // build -> audio thread
  std::atomic<RingChange*> outgoing{nullptr};      // audio thread -> build
};

struct TrackDelay {
  DelayLine post_ring;
  std::optional<DelayLine> pre_ring;
  Declick declick;
};

using SharedTrackDelay = std::shared_ptr<Locked<TrackDelay>>;
using SharedTap = std::shared_ptr<Locked<TapState>>;
using SharedTapDelay = std::shared_ptr<Locked<TapDelay>>;
using SharedDeclick = std::shared_ptr<Locked<Declick>>;

enum class KeyMode : std::uint8_t { PreFader, PostFader, None };

struct DeviceCompensation {
  std::uint64_t latency = 0;
  SharedTapDelay dry;         // present when latency > 0
  SharedTrackDelay key_track; // present when key_mode != None
  SharedTapDelay pre;         // present when key_mode != None
  std::size_t key_source = 0;
  std::uint64_t key_delay = 0;
  std::uint64_t pre_delay = 0;
  KeyMode key_mode = KeyMode::None;
};

struct SendTap {
  SharedTap tap;
  std::uint64_t delay = 0;
  std::size_t send_index = 0;  // index into the track's resolved sends
};

struct TrackCompensation {
  std::vector<DeviceCompensation> devices;
  std::vector<SendTap> send_taps;
  SharedTrackDelay track_delay;
  SharedTap output_tap;
  std::uint64_t output_delay = 0;
  std::uint64_t chain_input_latency = 0;
  std::uint64_t output_latency = 0;
  std::uint64_t signature = 1;
};

struct TrackLatency {
  std::string id;
  std::string name;
  std::uint64_t latency_samples = 0;
  std::uint64_t compensation_samples = 0;
};

struct PdcSummary {
  std::vector<TrackLatency> tracks;
  std::map<std::string, std::uint64_t> device_latency;
  double sample_rate = 48000.0;
  std::uint64_t total_samples = 0;
  std::uint64_t master_input_samples = 0;
};

// Lives as long as the engine (a field of its state). Only the thread that
// builds graphs touches it, always under the engine lock.
struct CompensationResult;

struct PdcCache {
  std::unordered_map<std::string, SharedTrackDelay> track_delays;
  std::unordered_map<std::string, SharedTap> taps;
  std::unordered_map<std::string, SharedTapDelay> tap_delays;
  std::set<std::string> used_keys;
  SharedDeclick master_declick = std::make_shared<Locked<Declick>>();
  // The last result and everything it was worked out from (see
  // compute_compensation): most edits change nothing it reads.
  std::string last_inputs;
  std::shared_ptr<const CompensationResult> last_result;
};

struct CompensationResult {
  std::vector<TrackCompensation> tracks;  // one per position
  std::vector<DeviceCompensation> master_compensation;
  SharedDeclick master_declick;
  std::shared_ptr<const PdcSummary> pdc;
  std::uint64_t master_signature = 1;
  std::uint64_t graph_latency = 0;
  std::uint64_t master_input_latency = 0;
};

// The thread that plays a track's delay state or a tap delay calls this with
// the object's lock held before using it: it swaps in rings a build handed
// over (allocating and freeing nothing).
void adopt_rings(Locked<TrackDelay>& td, bool real_time);
void adopt_rings(Locked<TapDelay>& td, bool real_time);

// Device kinds with a key input.
bool takes_key(const std::string& type);

// `order` is the processing order (see routing.h); `order_valid` whether the
// routing order succeeded. Asks every instance for its latency (under its
// lock) and grows or makes the cached lines outside the audio thread's path.
CompensationResult compute_compensation(const Project& project, double sample_rate,
                                        const DeviceInstances& instances,
                                        const std::vector<const Track*>& order, bool order_valid,
                                        PdcCache& cache);

// Get or make the shared object under a cache key and mark the key used.
SharedTap tap_state_for(PdcCache& cache, const std::string& key);
// A new dry delay starts with its dry path at `dry_delay` (the device's
// latency), so a device added while playing fades in from a dry signal that is
// already aligned with the compensation the graph gives it.
SharedTapDelay tap_delay_for(PdcCache& cache, const std::string& key, std::uint64_t delay,
                             std::uint64_t fade_count, std::uint64_t dry_delay = 0);

// SipHash-1-3 (keys zero) over the ids, each followed by 0xFF; bit 0 set.
std::uint64_t device_signature(const std::vector<std::string>& ids);

}  // namespace vornell
