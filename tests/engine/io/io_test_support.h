#pragma once
// Helpers shared by the io tests: a clean null driver and a block renderer
// that writes a known signal instead of a graph.
#include <atomic>
#include <cstdint>

#include "engine/io/graph_link.h"
#include "engine/io/null_driver.h"

namespace vornell::testing_io {

// Left = (block_start + i) / 65536 when playing, else 0.25; right = left / 2.
// Records the calls it sees in a fixed table.
struct RenderCall {
  uint64_t block_start;
  size_t frames;
  bool reset;
  bool playing;
  size_t midi_count;
  size_t input_count;
  float first_input;
  uint8_t first_midi_len;
};
inline constexpr size_t kMaxCalls = 4096;
inline RenderCall g_calls[kMaxCalls];
inline std::atomic<size_t> g_call_count{0};

inline float signal_at(uint64_t frame) { return static_cast<float>(frame % 65536) / 65536.0f; }

inline void known_signal_renderer(const Graph*, const GraphBlock& b) {
  const size_t k = g_call_count.load(std::memory_order_relaxed);
  if (k < kMaxCalls) {
    g_calls[k] = RenderCall{b.block_start, b.frames, b.reset, b.playing, b.midi_count,
                            b.input_count, b.input_count > 0 ? b.inputs[0][0] : 0.0f,
                            b.midi_count > 0 ? b.midi[0].len : uint8_t(0)};
  }
  g_call_count.store(k + 1, std::memory_order_relaxed);
  for (size_t i = 0; i < b.frames; ++i) {
    const float v = b.playing ? signal_at(b.block_start + i) : 0.25f;
    b.left[i] = v;
    b.right[i] = v * 0.5f;
  }
}

inline void silent_renderer(const Graph*, const GraphBlock& b) {
  for (size_t i = 0; i < b.frames; ++i) b.left[i] = b.right[i] = 0.0f;
}

inline void reset_calls() { g_call_count.store(0); }

// Puts the null driver back to its defaults (freewheeling) and the renderer
// to `fn` for the life of the object.
struct NullDriverScope {
  explicit NullDriverScope(BlockRenderFn fn = silent_renderer) {
    NullDriverSettings s;
    s.pacing = NullPacing::Freewheel;
    set_null_driver_settings(s);
    set_block_renderer(fn);
    null_tap().disarm();
    reset_calls();
  }
  ~NullDriverScope() {
    set_null_driver_settings(NullDriverSettings{});
    set_block_renderer(nullptr);
    null_tap().disarm();
  }
};

}  // namespace vornell::testing_io
