// Rendering a graph faster than real time on the calling thread.
#include <algorithm>
#include <cstdio>

#include "engine/dsp/denormals.h"
#include "engine/graph/graph.h"
#include "engine/graph/graph_internal.h"

namespace vornell {

namespace {

template <class F>
void for_each_device(const Graph& graph, F&& f) {
  for (const LayoutEntry& e : graph.entries) {
    if (e.instrument) f(*e.instrument);
    for (const auto& d : e.chain)
      if (d) f(*d);
  }
  for (const auto& d : graph.master_devices)
    if (d) f(*d);
}

void clear_device_comp(const DeviceCompensation& dc) {
  for (const SharedTapDelay* td : {&dc.dry, &dc.pre}) {
    if (!*td) continue;
    std::lock_guard lock((*td)->mutex);
    (*td)->value.line.clear();
    (*td)->value.tap.reset();
    (*td)->value.fade_count = 0;
    (*td)->value.active = false;
  }
}

void seek_lanes(DeviceLanes& lanes, SharedDevice& device, std::uint64_t frame) {
  double x = static_cast<double>(frame) - static_cast<double>(lanes.offset);
  apply_param_automation(lanes, x, device, true, true);
}

}  // namespace

void seek_graph_automation(const Graph& graph, std::uint64_t frame) {
  for (const LayoutEntry& e : graph.entries) {
    if (!e.automation) continue;
    if (e.automation->instrument && e.instrument) seek_lanes(*e.automation->instrument, *e.instrument, frame);
    for (std::size_t d = 0; d < e.automation->devices.size() && d < e.chain.size(); ++d)
      if (e.automation->devices[d] && e.chain[d]) seek_lanes(*e.automation->devices[d], *e.chain[d], frame);
  }
  if (graph.master_automation) {
    auto& devs = graph.master_automation->devices;
    for (std::size_t d = 0; d < devs.size() && d < graph.master_devices.size(); ++d)
      if (devs[d] && graph.master_devices[d]) seek_lanes(*devs[d], *graph.master_devices[d], frame);
  }
}

void reset_graph_state(const Graph& graph) {
  for (const LayoutEntry& e : graph.entries) {
    const TrackCompensation& tc = e.compensation;
    if (tc.track_delay) {
      std::lock_guard lock(tc.track_delay->mutex);
      TrackDelay& td = tc.track_delay->value;
      td.declick = Declick{};
      td.post_ring.clear();
      if (td.pre_ring) td.pre_ring->clear();
    }
    if (tc.output_tap) {
      std::lock_guard lock(tc.output_tap->mutex);
      tc.output_tap->value.reset();
    }
    for (const SendTap& st : tc.send_taps) {
      if (!st.tap) continue;
      std::lock_guard lock(st.tap->mutex);
      st.tap->value.reset();
    }
    for (const DeviceCompensation& dc : tc.devices) clear_device_comp(dc);
  }
  for (const DeviceCompensation& dc : graph.master_compensation) clear_device_comp(dc);
  if (graph.master_declick) {
    std::lock_guard lock(graph.master_declick->mutex);
    graph.master_declick->value = Declick{};
  }
}

StereoAudio render_graph_offline(const Graph& graph, std::uint64_t start, std::uint64_t end, RenderMode mode,
                                 std::size_t target, bool offline, const RenderSink& sink,
                                 std::optional<std::size_t> workers) {
  ScopedFlushDenormals flush;  // this thread renders audio for the length of the call
  std::uint64_t latency = 0;
  if (mode == RenderMode::Mix) {
    latency = graph.graph_latency;
  } else if (target < graph.entries.size()) {
    const TrackCompensation& tc = graph.entries[target].compensation;
    latency = mode == RenderMode::TrackPostChain ? tc.output_latency : tc.chain_input_latency;
  }
  const std::uint64_t range = end >= start ? end - start : 0;
  const std::uint64_t total = range + latency;
  StereoAudio out;
  out.left.assign(total, 0.0f);
  out.right.assign(total, 0.0f);
  auto scratch = std::make_unique<RenderScratch>();
  // A mix of a larger project is played by workers as the audio thread plays it.
  if (mode == RenderMode::Mix && std::min(graph.entries.size(), MAX_ORDERED_TRACKS) > kSerialTrackLimit)
    scratch->use_workers(workers ? *workers : default_block_workers(), false);

  seek_graph_automation(graph, start);
  for_each_device(graph, [&](SharedDevice& d) {
    d.with([&](BuiltinProcessor& p) {
      p.set_offline(offline);
      p.reset();
    });
  });
  reset_graph_state(graph);

  BlockContext ctx;
  ctx.mode = mode;
  ctx.target = target;
  ctx.offline = true;
  std::uint64_t w = 0;
  bool first = true;
  while (w < total) {
    std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(512, total - w));
    ctx.reset = first;
    first = false;
    process_graph_block(graph, start + w, true, *scratch, ctx, out.left.data() + w, out.right.data() + w, piece);
    std::uint64_t piece_end = w + piece;
    w = piece_end;
    if (sink && piece_end > latency) {
      std::uint64_t from = std::max<std::uint64_t>(piece_end - piece, latency);
      std::span<const float> l(out.left.data() + from, piece_end - from);
      std::span<const float> r(out.right.data() + from, piece_end - from);
      if (!sink(l, r)) {
        out.left.resize(piece_end);
        out.right.resize(piece_end);
        break;
      }
    }
  }
  // A closing block so every instrument gets its note-offs and resets.
  {
    std::vector<float> tl(64), tr(64);
    BlockContext closing;
    closing.mode = RenderMode::Mix;
    closing.reset = true;
    closing.offline = true;
    bool probe = graph_detail::suspend_device_probe();
    process_graph_block(graph, start + w, false, *scratch, closing, tl.data(), tr.data(), 64);
    graph_detail::restore_device_probe(probe);
  }
  for_each_device(graph, [&](SharedDevice& d) {
    d.with([&](BuiltinProcessor& p) {
      p.reset();
      p.set_offline(false);
    });
  });
  reset_graph_state(graph);

  std::uint64_t cut = std::min<std::uint64_t>(latency, out.left.size());
  out.left.erase(out.left.begin(), out.left.begin() + static_cast<std::ptrdiff_t>(cut));
  out.right.erase(out.right.begin(), out.right.begin() + static_cast<std::ptrdiff_t>(cut));
  return out;
}

std::optional<std::string> render_length_refusal(std::string_view command, double seconds,
                                                 std::string_view remedy) {
  if (seconds <= kMaxRenderSeconds) return std::nullopt;
  char asked[64];
  std::snprintf(asked, sizeof asked, "%.1f", seconds);
  char limit[32];
  std::snprintf(limit, sizeof limit, "%.0f", kMaxRenderSeconds / 60.0);
  return std::string(command) + " renders at most " + limit + " minutes at a time (" + asked + " s asked) — " +
         std::string(remedy);
}

}  // namespace vornell
