#pragma once
// A generated project for the speed benchmarks: audio tracks, each with a
// stereo sine clip of its own and a chain of built-in devices, and the graph
// built from it.
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/dsp/factory.h"
#include "engine/graph/graph.h"
#include "engine/model/project.h"

namespace vornell::bench {

inline constexpr double kBenchRate = 48000.0;

struct Generated {
  Project project;
  DeviceInstances instances;
  TrackRuntimes runtimes;
  PdcCache cache;
  std::unordered_map<std::string, SharedAudio> assets;
  std::shared_ptr<Graph> graph;

  // `tracks` audio tracks with a clip of `seconds` each and the devices of
  // `chain(k)` (for k from 0 while it gives a kind) in every track.
  template <class Chain>
  Generated(int tracks, Chain chain, double seconds) {
    project.name = "bench";
    project.sample_rate = kBenchRate;
    std::size_t frames = static_cast<std::size_t>(seconds * kBenchRate);
    for (int t = 0; t < tracks; ++t) {
      auto audio = std::make_shared<DecodedAudio>();
      audio->sample_rate = kBenchRate;
      audio->channels.assign(2, std::vector<float>(frames));
      double f = 55.0 * (1 + t % 12);
      for (std::size_t i = 0; i < frames; ++i) {
        float v = static_cast<float>(0.2 * std::sin(2 * M_PI * f * i / kBenchRate));
        audio->channels[0][i] = v;
        audio->channels[1][i] = -v;
      }
      std::string asset = "ast_" + std::to_string(t);
      assets[asset] = audio;
      Track tr;
      tr.id = "trk_" + std::to_string(t);
      tr.name = tr.id;
      tr.output = "master";
      tr.pan = (t % 5 - 2) * 0.3;
      tr.volume_db = -12.0;
      Clip c;
      c.id = "clip_" + std::to_string(t);
      c.kind = ClipKind::audio;
      c.asset = asset;
      c.start = 0.0;
      c.length = seconds;
      tr.clips.push_back(c);
      for (int k = 0; const char* kind = chain(k); ++k) {
        Plugin p;
        p.id = "fx_" + std::to_string(t) + "_" + std::to_string(k);
        p.type = kind;
        tr.chain.push_back(p);
        auto dev = create_builtin(p.type);
        dev->prepare(static_cast<float>(kBenchRate), MAX_BLOCK_FRAMES);
        dev->set_params(ParamMap{});
        instances[p.id] = std::make_shared<SharedDevice>(std::move(dev));
      }
      project.tracks.push_back(tr);
    }
    BuildInputs in;
    in.sample_rate = kBenchRate;
    in.instances = &instances;
    in.runtimes = &runtimes;
    in.assets = [this](const std::string& id) -> SharedAudio {
      auto it = assets.find(id);
      return it == assets.end() ? nullptr : it->second;
    };
    in.master_runtime = std::make_shared<TrackRuntime>();
    in.cache = &cache;
    graph = build_graph(project, in).value();
  }
};

}  // namespace vornell::bench
