#include "engine/io/graph_link.h"

#include <algorithm>
#include <atomic>

#include "engine/graph/graph.h"

namespace vornell {

namespace {
std::atomic<BlockRenderFn> g_renderer{nullptr};

class LinkScratch final : public GraphScratch {
 public:
  explicit LinkScratch(unsigned cue_pairs) {
    scratch.cues.extra_pairs = cue_pairs;
    scratch.use_workers(default_block_workers(), true);
  }
  const float* cue_left(unsigned pair) const override {
    return pair < CUE_PAIRS && scratch.cues.used[pair] ? scratch.cues.left[pair].data() : nullptr;
  }
  const float* cue_right(unsigned pair) const override {
    return pair < CUE_PAIRS && scratch.cues.used[pair] ? scratch.cues.right[pair].data() : nullptr;
  }
  RenderScratch scratch;
};
}  // namespace

GraphTransport graph_transport(const Graph& graph) {
  return GraphTransport{graph.loop_enabled, graph.loop_start, graph.loop_end,
                        graph.graph_latency, graph.sample_rate};
}

std::shared_ptr<Graph> make_empty_graph(double sample_rate) {
  return Graph::empty(static_cast<float>(sample_rate));
}

std::unique_ptr<GraphScratch> make_graph_scratch(unsigned cue_pairs) {
  return std::make_unique<LinkScratch>(cue_pairs);
}

void render_graph_block(const Graph& graph, GraphScratch& scratch, const GraphBlock& block) {
  const size_t frames = std::min(block.frames, MAX_BLOCK_FRAMES);
  if (BlockRenderFn fn = g_renderer.load(std::memory_order_acquire)) {
    GraphBlock cut = block;
    cut.frames = frames;
    fn(&graph, cut);
    return;
  }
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
}

void set_block_renderer(BlockRenderFn fn) { g_renderer.store(fn, std::memory_order_release); }
BlockRenderFn block_renderer() { return g_renderer.load(std::memory_order_acquire); }

}  // namespace vornell
