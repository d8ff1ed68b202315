#pragma once
// What the render block needs of the processing graph, in one place: the
// graph's transport fields, an empty graph for a rate, the renderer's scratch
// and the call that renders one block. Implemented over engine/graph.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/dsp/midi_event.h"

namespace vornell {

struct Graph;

struct GraphTransport {
  bool loop_enabled = false;
  uint64_t loop_start = 0;
  uint64_t loop_end = 0;
  uint64_t graph_latency = 0;
  float sample_rate = 0.0f;
};

GraphTransport graph_transport(const Graph& graph);
std::shared_ptr<Graph> make_empty_graph(double sample_rate);

// The renderer's scratch for one output stream, with `cue_pairs` extra output
// pairs (0 to 3) for cue tracks.
class GraphScratch {
 public:
  virtual ~GraphScratch() = default;
  // Cue pair 1..3 of the last block, or nullptr when it was not used.
  virtual const float* cue_left(unsigned pair) const = 0;
  virtual const float* cue_right(unsigned pair) const = 0;
};
std::unique_ptr<GraphScratch> make_graph_scratch(unsigned cue_pairs);

// One block of the audio callback.
struct GraphBlock {
  uint64_t block_start = 0;
  bool playing = false;
  bool reset = false;
  const float* const* inputs = nullptr;  // input channel buffers
  size_t input_count = 0;
  const MidiEvent* midi = nullptr;  // live MIDI of the block
  const uint8_t* midi_ports = nullptr;
  size_t midi_count = 0;
  float* left = nullptr;
  float* right = nullptr;
  size_t frames = 0;  // at most 1024
};

// Renders the block into left/right (overwritten).
void render_graph_block(const Graph& graph, GraphScratch& scratch, const GraphBlock& block);

// Tools and tests can put their own block renderer in place of the graph's
// (nullptr restores the graph). The function must be real-time safe.
using BlockRenderFn = void (*)(const Graph* graph, const GraphBlock& block);
void set_block_renderer(BlockRenderFn fn);
BlockRenderFn block_renderer();

}  // namespace vornell
