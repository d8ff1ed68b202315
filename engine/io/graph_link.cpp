#include "engine/io/graph_link.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "engine/graph/graph.h"

namespace vornell {

namespace {
std::atomic<BlockRenderFn> g_renderer{nullptr};

class LinkScratch final : public GraphScratch {
 public:
  explicit LinkScratch(unsigned cue_pairs) {
#ifdef VORNELL_IO_GRAPH_RENDER
    scratch.cues.extra_pairs = cue_pairs;
#else
    (void)cue_pairs;
#endif
  }
  const float* cue_left(unsigned pair) const override {
#ifdef VORNELL_IO_GRAPH_RENDER
    if (pair < CUE_PAIRS && scratch.cues.used[pair]) return scratch.cues.left[pair].data();
#else
    (void)pair;
#endif
    return nullptr;
  }
  const float* cue_right(unsigned pair) const override {
#ifdef VORNELL_IO_GRAPH_RENDER
    if (pair < CUE_PAIRS && scratch.cues.used[pair]) return scratch.cues.right[pair].data();
#else
    (void)pair;
#endif
    return nullptr;
  }
#ifdef VORNELL_IO_GRAPH_RENDER
  RenderScratch scratch;
#endif
};
}  // namespace

GraphTransport graph_transport(const Graph& graph) {
  return GraphTransport{graph.loop_enabled, graph.loop_start, graph.loop_end,
                        graph.graph_latency, graph.sample_rate};
}

std::shared_ptr<Graph> make_empty_graph(double sample_rate) {
#ifdef VORNELL_IO_GRAPH_RENDER
  return Graph::empty(static_cast<float>(sample_rate));
#else
  auto graph = std::make_shared<Graph>();
  graph->sample_rate = static_cast<float>(sample_rate);
  return graph;
#endif
}

std::unique_ptr<GraphScratch> make_graph_scratch(unsigned cue_pairs) {
  return std::make_unique<LinkScratch>(cue_pairs);
}

void render_graph_block(const Graph& graph, GraphScratch& scratch, const GraphBlock& block) {
  const size_t frames = std::min(block.frames, MAX_BLOCK_FRAMES);
  if (BlockRenderFn fn = g_renderer.load(std::memory_order_acquire)) {
    fn(&graph, GraphBlock{block.block_start, block.playing, block.reset, block.inputs,
                          block.input_count, block.midi, block.midi_ports, block.midi_count,
                          block.left, block.right, frames});
    return;
  }
#ifdef VORNELL_IO_GRAPH_RENDER
  auto& s = static_cast<LinkScratch&>(scratch).scratch;
  BlockContext ctx;
  ctx.mode = RenderMode::Mix;
  ctx.inputs = std::span<const float* const>(block.inputs, block.input_count);
  ctx.midi_in.events = std::span<const MidiEvent>(block.midi, block.midi_count);
  ctx.midi_in.ports = std::span<const uint8_t>(block.midi_ports, block.midi_count);
  ctx.reset = block.reset;
  ctx.offline = false;
  process_graph_block(graph, block.block_start, block.playing, s, ctx, block.left, block.right,
                      frames);
#else
  (void)graph;
  (void)scratch;
  std::fill(block.left, block.left + frames, 0.0f);
  std::fill(block.right, block.right + frames, 0.0f);
#endif
}

void set_block_renderer(BlockRenderFn fn) { g_renderer.store(fn, std::memory_order_release); }
BlockRenderFn block_renderer() { return g_renderer.load(std::memory_order_acquire); }

}  // namespace vornell
