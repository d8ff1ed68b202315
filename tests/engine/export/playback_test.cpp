// A background export beside live playback on the paced null device: the
// export renders its own graph, so the audio callbacks keep their pace.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/assets/wav_writer.h"
#include "engine/dsp/factory.h"
#include "engine/io/null_driver.h"
#include "engine_fixture.h"
#include "export_support.h"

namespace vornell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times of the live device's process calls, one per audio callback.
std::array<std::atomic<int64_t>, 8192> g_calls;
std::atomic<size_t> g_count{0};
std::atomic<bool> g_recording{false};
thread_local bool t_audio_thread = false;  // set on the null device's clock thread

class CallClock final : public BuiltinProcessor {
 public:
  void prepare(float, std::size_t) override {}
  void set_params(const ParamMap&) override {}
  void process(std::span<float>, std::span<float>, const ProcessContext&) override {
    // The export's own graph makes a device of this kind too; only the live
    // one, on the audio thread, keeps time.
    if (!t_audio_thread || !g_recording.load(std::memory_order_relaxed)) return;
    const size_t i = g_count.fetch_add(1, std::memory_order_relaxed);
    if (i < g_calls.size())
      g_calls[i].store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  }
  void reset() override {}
};

class ExportBesidePlayback : public testing_support::EngineCommandTest {
 protected:
  void SetUp() override {}  // the engine opens its (null) audio device here
};

TEST_F(ExportBesidePlayback, NoCallbackIsLateWhileAnExportRenders) {
  NullDriverSettings settings = null_driver_settings();
  settings.pacing = NullPacing::RealTime;
  settings.default_buffer = 512;
  settings.on_clock_thread = [] { t_audio_thread = true; };
  set_null_driver_settings(settings);
  // A catalogue effect without an engine of its own yet stands in for the clock.
  std::string kind;
  for (const std::string& k : pass_through_kinds()) {
    std::unique_ptr<BuiltinProcessor> made = create_builtin(k);
    auto* pass = dynamic_cast<PassThroughDevice*>(made.get());
    if (pass && !pass->is_instrument()) {
      kind = k;
      break;
    }
  }
  if (kind.empty()) GTEST_SKIP() << "every effect kind has its engine";
  register_builtin(kind, make_builtin<CallClock>);
  engine = Engine::start(true);

  const fs::path wav = dir() / "long.wav";
  std::vector<float> tone = exporttest::sine(220.0, 48000.0, 48000 * 60, 0.3);
  ASSERT_TRUE(write_wav_file(wav, std::vector<std::vector<float>>{tone, tone}, 48000.0, 32).ok());
  ok("clip_import", {{"path", wav.string()}, {"track", json()}});
  ok("fx_add", {{"target", "long"}, {"type", kind}});
  ok("fx_add", {{"target", "long"}, {"type", "reverb"}});
  ok("transport_play");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // A loaded machine can hold any thread up now and then, export or not: an
  // export that stalled the callback would make every attempt late, so one
  // clean attempt of three shows it does not.
  size_t late = 0;
  int64_t longest = 0;
  size_t n = 0;
  const int64_t period = std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(10667)).count();
  for (int attempt = 0; attempt < 3; ++attempt) {
    g_count = 0;
    g_recording = true;
    ok("export_mix", {{"path", (dir() / ("beside-" + std::to_string(attempt) + ".wav")).string()},
                      {"background", true}});
    json status;
    for (int i = 0; i < 3000; ++i) {
      status = ok("export_status");
      if (status["state"] != "running") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    g_recording = false;
    ASSERT_EQ(status["state"], "done") << status.dump();

    // A callback is late when it comes more than two periods after the one
    // before: a sound card would have run dry in between.
    n = std::min(g_count.load(), g_calls.size());
    ASSERT_GT(n, 20u);
    late = 0;
    longest = 0;
    for (size_t i = 1; i < n; ++i) {
      const int64_t gap = g_calls[i].load() - g_calls[i - 1].load();
      longest = std::max(longest, gap);
      if (gap > 2 * period) ++late;
    }
    if (late == 0) break;
  }
  ok("transport_stop");
  RecordProperty("callbacks", static_cast<int>(n));
  EXPECT_EQ(late, 0u) << "of " << n << " callbacks; the longest gap was "
                      << std::chrono::duration<double, std::milli>(Clock::duration(longest)).count() << " ms";
}

}  // namespace
}  // namespace vornell
