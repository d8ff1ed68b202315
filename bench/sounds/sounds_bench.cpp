// The sound list and the lookup over a library of about 5,000 items: the
// built-in sources plus one sound folder of audio files. Target: each at
// most 50 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/commands/command.h"
#include "engine/runtime/engine.h"
#include "engine/sounds/prefs.h"
#include "engine/sounds/sounds.h"

namespace {

namespace fs = std::filesystem;
using namespace vornell;

struct Library {
  fs::path dir;
  std::shared_ptr<Engine> engine;
  std::size_t items = 0;

  Library() {
    dir = fs::temp_directory_path() / ("vornell-sounds-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "settings");
    ::setenv("VORNELL_SETTINGS_DIR", (dir / "settings").c_str(), 1);
    ::setenv("VORNELL_AUDIO_DRIVER", "null", 1);
    ::setenv("VORNELL_SOUNDS_URL", "off", 1);
    ::setenv("VORNELL_LIBRARY_DIR", (dir / "lib").c_str(), 1);
    fs::path folder = dir / "Samples";
    // One folder: the walk enters no folder past 3,000 items, but a folder it
    // enters adds all its files.
    fs::create_directories(folder);
    for (int i = 0; i < 4778; ++i) std::ofstream(folder / ("Loop " + std::to_string(i) + ".wav")) << "x";
    engine = Engine::start(false);
    (void)replace_sound_folders(nlohmann::json::array({folder.string()}));
    items = build_sound_list(*engine).size();
  }
  ~Library() {
    engine.reset();
    fs::remove_all(dir);
  }
};

Library& library() {
  static Library lib;
  return lib;
}

void BM_SoundList(benchmark::State& state, nlohmann::json args) {
  Library& lib = library();
  for (auto _ : state) {
    CommandResult r = execute_command(*lib.engine, "sound_list", args);
    benchmark::DoNotOptimize(r);
  }
  state.counters["items"] = static_cast<double>(lib.items);
}
BENCHMARK_CAPTURE(BM_SoundList, all, nlohmann::json{{"limit", 5000}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SoundList, query, nlohmann::json{{"query", "loop 4777"}})->Unit(benchmark::kMillisecond);

// "miss" is the slowest lookup: no id, file or name matches, so every item is
// searched by words before the lookup fails.
void BM_FindLibraryItem(benchmark::State& state, std::string text) {
  Library& lib = library();
  for (auto _ : state) {
    Result<SoundItem> r = find_library_item(*lib.engine, text);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK_CAPTURE(BM_FindLibraryItem, miss, std::string("nothing called this"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindLibraryItem, last, std::string("Loop 4777"))->Unit(benchmark::kMillisecond);

}  // namespace
