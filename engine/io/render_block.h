#pragma once
// The heart of the output callback: renders one interleaved device buffer
// from the current graph, advances the transport, wraps at the loop end,
// feeds the capture rings while recording, mixes the preview voice and
// measures the load.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/io/audio_shared.h"
#include "engine/io/graph_link.h"

namespace vornell {

inline constexpr size_t kMaxBlockFrames = 1024;
inline constexpr size_t kMaxInputChannels = 64;
inline constexpr size_t kLiveMidiCapacity = 256;

// One per output stream, owned by its callback; made on the io thread.
struct CallbackState {
  // CallbackState::new
  static std::unique_ptr<CallbackState> create(AudioSharedPtr shared, uint16_t channels);

  std::unique_ptr<GraphScratch> scratch;
  unsigned cue_pairs = 0;
  std::vector<float> out_left, out_right;        // kMaxBlockFrames each
  std::vector<std::vector<float>> inputs;        // kMaxInputChannels × kMaxBlockFrames
  std::vector<const float*> input_ptrs;          // kMaxInputChannels
  std::vector<MidiEvent> midi;                   // capacity kLiveMidiCapacity
  std::vector<uint8_t> midi_ports;               // capacity kLiveMidiCapacity
  AudioSharedPtr shared;
  uint16_t channels = 0;
  const void* input_seen = nullptr;  // the input ring last read
  // capture latch
  uint64_t record_start = 0;
  uint64_t recorded_frames = 0;
  bool latched = false;
};

// Renders `samples` interleaved floats (the state's channel count per frame)
// into out and returns the new cpu_load.
float render_block(CallbackState& state, float* out, size_t samples);

}  // namespace vornell
