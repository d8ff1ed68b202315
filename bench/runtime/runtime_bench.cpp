// engine_status is polled by the window every frame: target at most 20 us.
// A cheap command posted to the control port over loopback: target a median
// of at most 2 ms per round trip.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/graph/graph.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/control_port.h"
#include "engine/runtime/engine.h"
#include "tests/engine/runtime/test_support.h"

namespace vornell {
namespace {

using testing_support::HttpClient;

// The status of a graph with 64 tracks, every meter moving.
void BM_EngineStatus(benchmark::State& bench) {
  testing_support::ScopedEnv driver("VORNELL_AUDIO_DRIVER", "null");
  std::shared_ptr<Engine> engine = Engine::start(false);
  auto graph = std::make_shared<Graph>();
  for (int i = 0; i < 64; ++i) {
    LayoutEntry entry;
    entry.id = "trk_" + std::to_string(100000 + i);
    entry.runtime = std::make_shared<TrackRuntime>();
    graph->entries.push_back(std::move(entry));
  }
  graph->master_runtime = std::make_shared<TrackRuntime>();
  engine->audio->swap_graph(graph);
  engine->audio->sample_rate = 48000;
  for (auto _ : bench) {
    for (auto& entry : graph->entries) entry.runtime->peak_left = 0.5f;
    benchmark::DoNotOptimize(engine_status(*engine));
  }
}
BENCHMARK(BM_EngineStatus)->Unit(benchmark::kMicrosecond);

void BM_ControlPortRoundTrip(benchmark::State& bench) {
  testing_support::TempDir dir;
  testing_support::ScopedEnv driver("VORNELL_AUDIO_DRIVER", "null");
  testing_support::ScopedEnv settings("VORNELL_SETTINGS_DIR", dir.path().string());
  const int port = testing_support::free_port();
  std::shared_ptr<Engine> engine = Engine::start(true);
  if (!start_control_port(engine, static_cast<std::uint16_t>(port), {}, nullptr).ok()) {
    bench.SkipWithError("control port did not start");
    return;
  }
  std::ifstream in(control_token_path());
  std::stringstream token;
  token << in.rdbuf();
  const std::vector<std::string> headers = {"Authorization: Bearer " + token.str(),
                                            "Content-Type: application/json"};
  const std::string body = R"({"name":"project_get","args":{}})";
  HttpClient client;
  for (auto _ : bench) {
    auto reply = client.request(port, "POST", "/cmd", headers, body);
    if (reply.status != 200) {
      bench.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(reply.body.data());
  }
}
BENCHMARK(BM_ControlPortRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5);  // reports the median of the repetitions

}  // namespace
}  // namespace vornell
