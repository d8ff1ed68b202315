// Speed of the tempo map: lookups on a map of 1,000 tempo points (the audio
// thread's path) and building such a map.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/model/project.h"
#include "engine/tempo/tempo_map.h"
#include "engine/tempo/time_args.h"

namespace vornell {
namespace {

std::vector<TempoPointInput> many_points(size_t count) {
  std::vector<TempoPointInput> points;
  points.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Alternating holds and ramps between 90 and 150 bpm, one point a bar.
    points.push_back({double(i) * 4.0, 90.0 + double((i * 37) % 61), i % 2 == 0});
  }
  return points;
}

std::vector<SigPointInput> some_meters() {
  std::vector<SigPointInput> sigs;
  for (uint32_t bar = 16; bar < 1000; bar += 16) sigs.push_back({bar, bar % 32 == 0 ? 4u : 7u, bar % 32 == 0 ? 4u : 8u});
  return sigs;
}

void BM_TempoMapBuild1000(benchmark::State& state) {
  std::vector<TempoPointInput> points = many_points(1000);
  std::vector<SigPointInput> sigs = some_meters();
  for (auto _ : state) {
    TempoMap map = TempoMap::from_inputs(120, 4, 4, points, sigs);
    benchmark::DoNotOptimize(map);
  }
}
BENCHMARK(BM_TempoMapBuild1000)->Unit(benchmark::kMicrosecond);

void BM_TempoMapLookups1000(benchmark::State& state) {
  TempoMap map = TempoMap::from_inputs(120, 4, 4, many_points(1000), some_meters());
  double end = map.beat_to_seconds(4000);
  double t = 0;
  uint64_t frame = 0;
  for (auto _ : state) {
    // One lookup of each kind the audio thread and the editors use.
    t += 0.7312;
    if (t > end) t -= end;
    frame += 48000;
    if (double(frame) / 48000.0 > end) frame = 0;
    benchmark::DoNotOptimize(map.seconds_to_beat(t));
    benchmark::DoNotOptimize(map.beat_to_seconds(t));
    benchmark::DoNotOptimize(map.position_at_seconds(t));
    benchmark::DoNotOptimize(map.tempo_and_meter_at_sample(frame, 48000.0f));
  }
  state.counters["lookups_per_iteration"] = 4;
}
BENCHMARK(BM_TempoMapLookups1000);

// A time text with 40 signs whose parts all fail: the offset scan must stay
// polynomial in the number of signs.
void BM_ParseTimeFortySigns(benchmark::State& state) {
  Project project;
  std::string text = "x";
  for (int i = 0; i < 40; ++i) text += (i % 2) ? " - 1" : " + 1";
  for (auto _ : state) {
    Result<double> r = parse_time(project, text);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ParseTimeFortySigns)->Unit(benchmark::kMicrosecond);

// The same kind of text at the longest length read (255 characters, 63
// signs) against a project of 2,000 markers: every part before a sign is
// looked up among the markers, all under the engine lock.
void BM_ParseTimeSignsWithMarkers(benchmark::State& state) {
  Project project;
  for (int i = 0; i < 2000; ++i) {
    Marker m;
    m.id = "mk_" + std::to_string(i);
    m.name = (i % 3 == 0 ? "Chorus " : i % 3 == 1 ? "Verse " : "Übergang ") + std::to_string(i);
    m.time = double((i * 7919) % 2000) * 2.0;
    project.markers.push_back(m);
  }
  std::string text = "x";
  while (text.size() + 4 <= kMaxTimeTextLength - 1) text += (text.size() % 8 == 1) ? " + 1" : " - 1";
  for (auto _ : state) {
    Result<double> r = parse_time(project, text);
    benchmark::DoNotOptimize(r);
  }
  state.counters["markers"] = 2000;
  state.counters["text_chars"] = double(text.size());
}
BENCHMARK(BM_ParseTimeSignsWithMarkers)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vornell
