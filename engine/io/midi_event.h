#pragma once
// One MIDI message inside an audio block.
#include <cstdint>

namespace vornell {

struct MidiEvent {
  uint32_t offset = 0;  // frame inside the block
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint8_t length = 3;  // 2 for program change and channel pressure
};
static_assert(sizeof(MidiEvent) == 8);

// Live MIDI input travels as one 32-bit word: the port index in the lowest
// byte, then status, data 1 and data 2 (a missing data byte is 0).
inline uint32_t pack_live_midi(uint8_t port, uint8_t status, uint8_t data1, uint8_t data2) {
  return uint32_t(port) | (uint32_t(status) << 8) | (uint32_t(data1) << 16) |
         (uint32_t(data2) << 24);
}

}  // namespace vornell
