// The command palette ranks every candidate on each keystroke: the 91
// actions, the clip and mix tools, tracks and devices, and 5,000 sounds.
// Target: at most 1 ms per keystroke once the candidates' texts are cached.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/palette.h"

namespace vornell {
namespace {

std::vector<SoundItem> sounds_5000() {
  static const char* names[] = {"Warm", "Bright", "Deep", "Glass", "Dusty", "Analog", "Soft", "Wide"};
  static const char* kinds[] = {"instrument", "preset", "kit", "effect", "effect_preset", "chain", "pattern", "audio"};
  static const char* things[] = {"Pad", "Keys", "Bass", "Lead", "Pluck", "Strings", "Kit", "Loop", "Verb", "Delay"};
  std::vector<SoundItem> out;
  for (int i = 0; i < 5000; ++i) {
    SoundItem s;
    s.id = "snd_" + std::to_string(i);
    s.name = std::string(names[i % 8]) + " " + things[(i / 8) % 10] + " " + std::to_string(i);
    s.kind = kinds[(i / 3) % 8];
    s.category = things[(i / 7) % 10];
    s.tags = "soft bright analog vintage wide";
    out.push_back(std::move(s));
  }
  return out;
}

Project band() {
  Project p = Project::create("Bench", 48000);
  for (int i = 0; i < 12; ++i) {
    Track t = Track::create(i % 3 == 0 ? TrackKind::audio : TrackKind::instrument, "Track " + std::to_string(i), i);
    Plugin eq;
    eq.id = "fx_" + std::to_string(i);
    eq.name = "EQ";
    t.chain.push_back(eq);
    p.tracks.push_back(t);
  }
  return p;
}

void BM_PaletteKeystroke(benchmark::State& state) {
  static const char* queries[] = {"r", "re", "rev", "reve", "warm p", "metro", "zq", "new track"};
  const std::string query = queries[state.range(0)];
  Project p = band();
  std::vector<SoundItem> sounds = sounds_5000();
  PaletteInput in;
  in.project = &p;
  in.sounds = &sounds;
  PaletteCandidates cache;
  (void)palette_entries(in, query, cache, 1);  // the texts are cached once per snapshot
  for (auto _ : state) benchmark::DoNotOptimize(palette_entries(in, query, cache, 1));
  state.SetLabel(query);
}
BENCHMARK(BM_PaletteKeystroke)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

// The first keystroke after a new snapshot also builds the cache.
void BM_PaletteCacheBuild(benchmark::State& state) {
  Project p = band();
  std::vector<SoundItem> sounds = sounds_5000();
  PaletteInput in;
  in.project = &p;
  in.sounds = &sounds;
  uint64_t key = 0;
  for (auto _ : state) {
    PaletteCandidates cache;
    benchmark::DoNotOptimize(palette_entries(in, "rev", cache, ++key));
  }
}
BENCHMARK(BM_PaletteCacheBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vornell
