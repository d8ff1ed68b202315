#pragma once
// The MIDI event devices receive: an 8-byte record with the frame offset
// inside the block, then status, two data bytes and the number of bytes used.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vornell {

struct MidiEvent {
  uint32_t offset = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint8_t len = 3;
};
static_assert(sizeof(MidiEvent) == 8);

// An output list of MIDI events with a fixed capacity: storage is reserved
// once off the audio thread and push never grows it.
class MidiEventBuffer {
 public:
  explicit MidiEventBuffer(std::size_t capacity = 1024) : capacity_(capacity) {
    events_.reserve(capacity);
  }
  // False (and nothing stored) when the list is full.
  bool push(const MidiEvent& e) {
    if (events_.size() >= capacity_) return false;
    events_.push_back(e);
    return true;
  }
  void clear() { events_.clear(); }
  std::size_t size() const { return events_.size(); }
  std::size_t capacity() const { return capacity_; }
  bool full() const { return events_.size() >= capacity_; }
  std::span<const MidiEvent> events() const { return events_; }
  const MidiEvent& operator[](std::size_t i) const { return events_[i]; }

 private:
  std::size_t capacity_;
  std::vector<MidiEvent> events_;
};

}  // namespace vornell
