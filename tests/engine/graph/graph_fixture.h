#pragma once
// Small projects, test devices and a harness that builds and renders graphs.
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/graph/graph.h"
#include "engine/model/project.h"

namespace vornell::testing {

inline constexpr double kRate = 48000.0;

// Delays its input by a settable number of samples and reports that latency.
class LatencyDevice final : public BuiltinProcessor {
 public:
  explicit LatencyDevice(std::size_t latency = 0) : latency_(latency) {}
  void prepare(float, std::size_t) override {}
  void set_params(const ParamMap&) override {}
  void process(std::span<float> l, std::span<float> r, const ProcessContext&) override {
    for (std::size_t i = 0; i < l.size(); ++i) {
      hist_l_.push_back(l[i]);
      hist_r_.push_back(r[i]);
      std::size_t n = hist_l_.size();
      std::size_t lat = latency_.load(std::memory_order_relaxed);
      l[i] = n > lat ? hist_l_[n - 1 - lat] : 0.0f;
      r[i] = n > lat ? hist_r_[n - 1 - lat] : 0.0f;
    }
  }
  void reset() override {
    hist_l_.clear();
    hist_r_.clear();
  }
  std::size_t latency() override { return latency_.load(std::memory_order_relaxed); }
  void set_latency(std::size_t l) { latency_.store(l, std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> latency_;
  std::vector<float> hist_l_, hist_r_;
};

// Multiplies by a gain; records the offline flag and the keys it was given.
class GainDevice final : public BuiltinProcessor {
 public:
  explicit GainDevice(float gain = 1.0f) : gain_(gain) {}
  void prepare(float, std::size_t) override {}
  void set_params(const ParamMap& p) override {
    auto it = p.find("gain");
    if (it != p.end()) gain_ = static_cast<float>(it->second);
  }
  bool set_param_at(uint32_t, double v) override {
    gain_ = static_cast<float>(v);
    applied.push_back(v);
    return true;
  }
  void process(std::span<float> l, std::span<float> r, const ProcessContext& ctx) override {
    piece_sizes.push_back(l.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
      l[i] *= gain_;
      r[i] *= gain_;
    }
    (void)ctx;
  }
  void reset() override {}
  float gain_;
  std::vector<double> applied;
  std::vector<std::size_t> piece_sizes;
};

// Turns its input down by the key's level: out = in * (1 - min(|key|, 1)).
class KeyedDucker final : public BuiltinProcessor {
 public:
  void prepare(float, std::size_t) override {}
  void set_params(const ParamMap&) override {}
  void process(std::span<float> l, std::span<float> r, const ProcessContext& ctx) override {
    for (std::size_t i = 0; i < l.size(); ++i) {
      float k = 0.0f;
      if (ctx.sidechain) k = std::min(1.0f, std::fabs(ctx.sidechain->left[i]));
      l[i] *= 1.0f - k;
      r[i] *= 1.0f - k;
    }
  }
  void reset() override {}
};

// Records every MIDI event it is given (absolute frame = position + offset).
struct SeenEvent {
  std::uint64_t frame;
  MidiEvent ev;
};
class RecordingInstrument final : public BuiltinProcessor {
 public:
  void prepare(float, std::size_t) override {}
  void set_params(const ParamMap&) override {}
  void process(std::span<float> l, std::span<float>, const ProcessContext& ctx) override {
    pieces.push_back(l.size());
    for (const MidiEvent& e : ctx.events) seen.push_back({ctx.position + e.offset, e});
  }
  void reset() override {}
  std::vector<SeenEvent> seen;
  std::vector<std::size_t> pieces;
};

// What the thread that plays a device does when the device reports another
// latency on its own (as a hosted plugin may).
inline void tell_latency(SharedDevice& d) {
  d.with([&](BuiltinProcessor&) { d.note_latency(); });
}

inline std::shared_ptr<SharedDevice> device(std::unique_ptr<BuiltinProcessor> p, bool bypass = false) {
  return std::make_shared<SharedDevice>(std::move(p), bypass);
}

inline SharedAudio constant_audio(float value, std::size_t frames, int channels = 1) {
  auto a = std::make_shared<DecodedAudio>();
  a->sample_rate = kRate;
  a->channels.assign(channels, std::vector<float>(frames, value));
  return a;
}

inline SharedAudio impulse_audio(std::size_t at, std::size_t frames) {
  auto a = std::make_shared<DecodedAudio>();
  a->sample_rate = kRate;
  a->channels.assign(1, std::vector<float>(frames, 0.0f));
  a->channels[0][at] = 1.0f;
  return a;
}

inline Track track(std::string id, TrackKind kind = TrackKind::audio) {
  Track t;
  t.id = id;
  t.name = id;
  t.kind = kind;
  t.output = "master";
  return t;
}

inline Plugin plugin(std::string id, std::string type = "test") {
  Plugin p;
  p.id = std::move(id);
  p.type = std::move(type);
  p.name = p.id;
  return p;
}

inline Clip audio_clip(std::string asset, double start, double length) {
  Clip c;
  c.id = "clip_" + asset;
  c.kind = ClipKind::audio;
  c.asset = std::move(asset);
  c.start = start;
  c.length = length;
  return c;
}

// Owns everything a graph build needs and keeps it across rebuilds.
struct Harness {
  Project project;
  DeviceInstances instances;
  TrackRuntimes runtimes;
  PdcCache cache;
  SharedTrackRuntime master_runtime = std::make_shared<TrackRuntime>();
  std::unordered_map<std::string, SharedAudio> assets;

  Harness() {
    project.name = "test";
    project.sample_rate = kRate;
  }

  std::shared_ptr<Graph> build() {
    BuildInputs in;
    in.sample_rate = kRate;
    in.instances = &instances;
    in.runtimes = &runtimes;
    in.assets = [this](const std::string& id) -> SharedAudio {
      auto it = assets.find(id);
      return it == assets.end() ? nullptr : it->second;
    };
    in.master_runtime = master_runtime;
    in.cache = &cache;
    auto g = build_graph(project, in);
    if (!g.ok()) return nullptr;
    return g.value();
  }

  std::size_t position_of(const Graph& g, const std::string& id) const {
    for (std::size_t i = 0; i < g.entries.size(); ++i)
      if (g.entries[i].id == id) return i;
    return SIZE_MAX;
  }
};

// Plays a graph in real-time blocks (as the audio callback does).
struct Player {
  RenderScratch scratch;
  std::vector<float> left, right;
  std::uint64_t pos = 0;
  bool first = true;
  void play(const Graph& g, std::size_t frames, std::size_t block = 256) {
    std::vector<float> l(block), r(block);
    std::size_t done = 0;
    while (done < frames) {
      std::size_t n = std::min(block, frames - done);
      BlockContext ctx;
      ctx.reset = first;
      first = false;
      process_graph_block(g, pos, true, scratch, ctx, l.data(), r.data(), n);
      left.insert(left.end(), l.begin(), l.begin() + n);
      right.insert(right.end(), r.begin(), r.begin() + n);
      pos += n;
      done += n;
    }
  }
};

}  // namespace vornell::testing
