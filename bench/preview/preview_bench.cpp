// A rendered preview of a Basic Synth preset at 120 bpm in 4/4 (5.5 s of
// audio), after the first one has started the preview engine. Target: at
// most 250 ms each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/commands/command.h"
#include "engine/runtime/engine.h"
#include "engine/sounds/preview/preview.h"
#include "engine/sounds/sounds.h"

namespace {

namespace fs = std::filesystem;
using namespace vornell;

void BM_RenderedPreview(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("vornell-preview-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "settings");
  ::setenv("VORNELL_SETTINGS_DIR", (dir / "settings").c_str(), 1);
  ::setenv("VORNELL_AUDIO_DRIVER", "null", 1);
  ::setenv("VORNELL_SOUNDS_URL", "off", 1);
  ::setenv("VORNELL_LIBRARY_DIR", (dir / "lib").c_str(), 1);
  std::shared_ptr<Engine> engine = Engine::start(false);
  const nlohmann::json args = {{"id", "preset:synth:Soft Keys"}};
  if (!execute_command(*engine, "sound_preview", args).ok()) state.SkipWithError("first preview failed");
  double seconds = 0;
  for (auto _ : state) {
    CommandResult r = execute_command(*engine, "sound_preview", args);
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    seconds = (*r)["seconds"].get<double>();
  }
  state.counters["audio_s"] = seconds;
  engine.reset();
  stop_preview_engine();
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_RenderedPreview)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

