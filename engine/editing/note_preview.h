#pragma once
// Note preview: single notes pressed and released on a track's instrument
// without recording or changing the project. The command queues MIDI events;
// the graph's per-track MIDI step takes those of its track at the start of a
// block. Each engine has its own queue.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dsp/midi_event.h"
#include "engine/graph/graph.h"

namespace vornell {

class Engine;
struct EngineState;

class NotePreviewQueue final : public LiveNoteSource {
 public:
  static constexpr std::size_t kCapacity = 256;
  static constexpr std::size_t kMaxTrackId = 63;

  enum class Push { queued, dropped };

  // Command side (may wait briefly for the audio side's single try).
  // Velocity 0 is a release. A release is never dropped: when the queue is
  // full it cancels its own waiting press, or takes the place of the oldest
  // waiting press. A press is dropped when the queue is full.
  Push push(std::string_view track_id, std::uint8_t pitch, std::uint8_t velocity);

  // Audio side: one try of the lock, no waiting, no allocation. Moves the
  // events of that track (oldest first) to `out` at offset 0; when the lock
  // is busy or `out` is full they wait for a later block.
  void take(std::string_view track_id, EventList& out) override;

  // Drops every event whose track is not one of `live_ids`.
  void purge_except(const std::vector<std::string>& live_ids);

  bool pending() const { return pending_.load(std::memory_order_acquire); }
  std::size_t size();

 private:
  struct Slot {
    std::array<char, kMaxTrackId + 1> track{};
    std::uint8_t track_len = 0;
    std::uint8_t status = 0;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0;
    std::string_view id() const { return {track.data(), track_len}; }
  };

  void lock();
  bool try_lock() { return !busy_.exchange(true, std::memory_order_acquire); }
  void unlock() { busy_.store(false, std::memory_order_release); }
  void erase_at(std::size_t i);

  std::atomic<bool> busy_{false};
  std::atomic<bool> pending_{false};
  std::array<Slot, kCapacity> slots_{};
  std::size_t count_ = 0;
};

// The queue of the engine (made with its state).
std::shared_ptr<NotePreviewQueue> note_preview_queue(Engine& engine);
std::shared_ptr<NotePreviewQueue> note_preview_queue(const EngineState& state);

// What a graph built from the state's project takes its preview notes from.
// Events of tracks the project no longer has are dropped here, as the new
// graph goes in (they could never be taken).
std::shared_ptr<LiveNoteSource> note_preview_source_for_graph(const EngineState& state);

}  // namespace vornell
