#pragma once
// The memory one helper process and the host share for audio: a 35448-byte
// anonymous mapping with two wake-up events (eventfds), both sides' halves
// of one block exchange, and the deadline a block gets.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "engine/core/result.h"
#include "engine/dsp/midi_event.h"
#include "host/shim/vh.h"

namespace vornell {

constexpr size_t audio_block_bytes = 35448;
constexpr uint32_t audio_block_magic = 0x564E4C31;  // "VNL1" read big-endian
constexpr uint32_t block_max_frames = 4096;
constexpr uint32_t block_max_events = 256;
constexpr uint32_t block_max_params = 64;

namespace block_at {
constexpr size_t magic = 0, request = 4, reply = 8, helper_sleeping = 12, host_waiting = 16, frames = 20,
                 midi_count = 24, param_count = 28, processed = 32, crash_countdown = 36, stall_ms = 40,
                 helper_time = 48, transport = 56, midi = 120, params = 2168, left = 2680, right = 19064;
}  // namespace block_at
static_assert(block_at::right + block_max_frames * 4 == audio_block_bytes);
static_assert(block_at::params + block_max_params * 8 == block_at::left);
static_assert(block_at::midi + block_max_events * 8 == block_at::params);

// The mapping and its two events; closing it unmaps the view and closes the
// three descriptors.
class SharedAudioBlock {
 public:
  SharedAudioBlock(uint8_t* view, int mapping, int request_event, int reply_event)
      : view_(view), mapping_(mapping), request_event_(request_event), reply_event_(reply_event) {}
  ~SharedAudioBlock();
  SharedAudioBlock(const SharedAudioBlock&) = delete;
  SharedAudioBlock& operator=(const SharedAudioBlock&) = delete;

  std::atomic_ref<uint32_t> word(size_t offset) const {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(view_ + offset));
  }
  uint8_t* at(size_t offset) const { return view_ + offset; }
  float* left() const { return reinterpret_cast<float*>(view_ + block_at::left); }
  float* right() const { return reinterpret_cast<float*>(view_ + block_at::right); }
  int mapping() const { return mapping_; }
  int request_event() const { return request_event_; }
  int reply_event() const { return reply_event_; }

 private:
  uint8_t* view_;
  int mapping_, request_event_, reply_event_;
};

Result<std::shared_ptr<SharedAudioBlock>> create_audio_block();
// Takes ownership of the three descriptors, also on failure.
Result<std::shared_ptr<SharedAudioBlock>> map_audio_block(int mapping, int request_event, int reply_event);

// Wake-up events: a word of the block tied to the eventfd that announces it.
namespace wait_events {
void add(const void* word, int event);
void remove(const void* word);
std::optional<int> find(const void* word);
}  // namespace wait_events
void signal_event(int event);
// Waits up to the given time for the event; true when it fired (and was reset).
bool wait_event(int event, std::chrono::nanoseconds limit);

uint64_t monotonic_ns();

// The host's bookkeeping of the exchange with one helper.
struct BlockExchange {
  struct ParamChange {
    uint32_t index;
    float value;
  };
  uint32_t request_counter = 0;
  uint64_t last_request_ns = 0;
  ParamChange pending[block_max_params] = {};
  std::atomic<uint32_t> pending_count{0};
  std::atomic<uint64_t> late_blocks{0};
  std::atomic<bool> offline{false};
  std::atomic<bool> stuck{false};
  std::atomic<bool> gone{false};

  // Audio thread: a newer value for a waiting index replaces it; beyond 64
  // waiting indices the change is dropped.
  void queue_param(uint32_t index, float value);
};

enum class BlockResult : uint8_t { ok = 0, unprocessed = 1, late = 2, gone = 3 };

// One block (cut into chunks of 4096) through the helper; no lock, no allocation.
BlockResult run_helper_block(SharedAudioBlock& block, BlockExchange& exchange, std::span<float> left,
                             std::span<float> right, std::span<const MidiEvent> events, const VhTransport& transport,
                             std::chrono::nanoseconds deadline);

// frames / rate x budget, at least 300 µs below one second.
std::chrono::nanoseconds block_deadline(size_t frames, float sample_rate, double budget);

// Helper side: the audio thread's body; never returns.
[[noreturn]] void serve_audio_blocks(std::shared_ptr<SharedAudioBlock> block, VhPlugin* plugin, bool background);

// Real-time scheduling for an audio thread where the system allows it, and
// 1 ns timer slack so short waits do not overshoot.
void join_pro_audio_class();
// Idle scheduling and the lowest nice level for every thread of this process.
void lower_process_to_idle();

// Test operation: the helper ends itself when it takes the n-th next request.
void arm_crash_countdown(SharedAudioBlock& block, uint32_t n);

}  // namespace vornell
