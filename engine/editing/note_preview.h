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

namespace vornell {

class Engine;
class AudioShared;

class NotePreviewQueue {
 public:
  static constexpr std::size_t kCapacity = 256;
  static constexpr std::size_t kMaxTrackId = 63;

  enum class Push { queued, dropped };

  // Command side (may wait briefly for the audio side's single try).
  // Velocity 0 is a release. A release is never dropped: when the queue is
  // full it cancels its own waiting press, or takes the place of the oldest
  // waiting press. A press is dropped when the queue is full.
  Push push(std::string_view track_id, std::uint8_t pitch, std::uint8_t velocity);

  // Audio side: one try of the lock, no waiting, no allocation. Appends the
  // events of that track (oldest first) at offset 0 to `out` and removes them
  // from the queue. Returns how many were taken; 0 when the lock was busy or
  // `out` has no room (the events then wait for a later block).
  template <class EventSink>
  std::size_t take(std::string_view track_id, EventSink&& push_event);

  // Drops every event whose track is not in `live_ids` (the tracks of the
  // graph just swapped in).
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

template <class EventSink>
std::size_t NotePreviewQueue::take(std::string_view track_id, EventSink&& push_event) {
  if (!pending()) return 0;
  if (!try_lock()) return 0;
  std::size_t taken = 0;
  std::size_t write = 0;
  for (std::size_t read = 0; read < count_; ++read) {
    const Slot& s = slots_[read];
    if (s.id() == track_id) {
      MidiEvent e;
      e.offset = 0;
      e.status = s.status;
      e.data1 = s.pitch;
      e.data2 = s.velocity;
      e.len = 3;
      if (push_event(e)) {
        ++taken;
        continue;
      }
    }
    if (write != read) slots_[write] = s;
    ++write;
  }
  count_ = write;
  if (count_ == 0) pending_.store(false, std::memory_order_release);
  unlock();
  return taken;
}

// The queue of the engine (made on first use, kept while the engine lives).
std::shared_ptr<NotePreviewQueue> note_preview_queue(Engine& engine);

}  // namespace vornell
