// Recording at once: the count-in click, the choice of input, and record_now
// with a stand-in recorder, on the null output.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "engine/io/null_driver.h"
#include "engine/io/graph_link.h"
#include "engine/sounds/record.h"
#include "engine/runtime/recording.h"
#include "live_output.h"
#include "sounds_fixture.h"

namespace vornell {
namespace {

using nlohmann::json;
using testing_support::SoundsTest;

// The frequency of the strongest bin of a stretch, zero-padded to 1 Hz bins.
double peak_hz(const std::vector<float>& x, size_t start, size_t n, double rate) {
  const size_t size = static_cast<size_t>(rate);
  float* in = fftwf_alloc_real(size);
  fftwf_complex* out = fftwf_alloc_complex(size / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size), in, out, FFTW_ESTIMATE);
  for (size_t i = 0; i < size; ++i) in[i] = i < n ? x[start + i] : 0.0f;
  fftwf_execute(plan);
  size_t best = 0;
  double best_mag = 0;
  for (size_t k = 1; k <= size / 2; ++k) {
    const double m = std::hypot(out[k][0], out[k][1]);
    if (m > best_mag) best_mag = m, best = k;
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
  return double(best) * rate / double(size);
}

TEST(CountInClick, OneBarAtOneHundredTwentyInFourFour) {
  const StereoBuffer c = count_in_click(120, 4, 4, 1, 48000);
  ASSERT_EQ(c.left.size(), 96000u);
  EXPECT_EQ(c.left, c.right);
  const double hz[] = {1600, 1000, 1000, 1000};
  for (size_t k = 0; k < 4; ++k) {
    const size_t start = k * 24000;
    EXPECT_NEAR(peak_hz(c.left, start, 1440, 48000), hz[k], 1.0) << k;
    for (size_t j = 0; j < 1440; ++j) {
      const double fade = 1.0 - double(j) / 1440.0;
      const float want = static_cast<float>(std::sin(2 * std::numbers::pi * hz[k] * double(j) / 48000) * fade * fade * 0.4);
      ASSERT_EQ(c.left[start + j], want) << k << " " << j;
    }
    // Silence until the next click.
    for (size_t j = 1440; j < 24000; ++j) ASSERT_EQ(c.left[start + j], 0.0f) << k << " " << j;
  }
}

TEST(CountInClick, MetersAndOverlaps) {
  // 6/8: six clicks of a quarter second, 1.5 s.
  const StereoBuffer six = count_in_click(120, 6, 8, 1, 48000);
  ASSERT_EQ(six.left.size(), 72000u);
  for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(peak_hz(six.left, k * 12000, 1440, 48000), k == 0 ? 1600 : 1000, 1.0);
  // At 3000 bpm a beat is 20 ms: each click overlaps the next and they add.
  const StereoBuffer fast = count_in_click(3000, 4, 4, 1, 48000);
  ASSERT_EQ(fast.left.size(), 3840u);
  const size_t j = 1000;  // inside click 1 (from 960) and click 0 (to 1440)
  auto one = [](double hz, double jj) {
    const double fade = 1.0 - jj / 1440.0;
    return static_cast<float>(std::sin(2 * std::numbers::pi * hz * jj / 48000) * fade * fade * 0.4);
  };
  EXPECT_EQ(fast.left[j], one(1600, double(j)) + one(1000, double(j - 960)));
  // Bars beyond none: an empty click.
  EXPECT_TRUE(count_in_click(120, 4, 4, 0, 48000).left.empty());
}

// A recorder stand-in: starts (deferred or not) when a track is armed, and
// remembers what it was asked.
struct StandIn {
  std::vector<json> calls;
  bool refuse = false;
};

class RecordNowTest : public SoundsTest {
 protected:
  void SetUp() override {
    SoundsTest::SetUp();
    set_start_recording([this](Engine& e, const json& args) -> CommandResult {
      stand_in.calls.push_back(args);
      if (stand_in.refuse) return fail("the recorder refused");
      json names = json::array();
      const Project p = snapshot_project(e);
      for (const Track& t : p.tracks)
        if (t.armed && t.kind != TrackKind::bus) names.push_back(t.name);
      if (names.empty()) return fail("no track is armed \u2014 arm a track first (track_set armed=true)");
      if (!args["defer"].get<bool>()) {
        e.audio->recording.store(true);
        e.audio->playing.store(true);
      }
      return json{{"tracks", names}, {"started", true}};
    });
  }
  void TearDown() override {
    set_start_recording(start_recording);
    engine->audio->recording.store(false);
    engine->audio->playing.store(false);
    engine->audio->preview.stop();
    SoundsTest::TearDown();
  }
  // Pretends an output (and an input of `inputs` channels) is open.
  void fake_devices(std::uint64_t inputs) {
    engine->audio->output_running.store(true);
    engine->audio->input_channels.store(inputs);
  }
  std::string add_audio_track(const std::string& name, std::vector<std::uint64_t> input) {
    CommandResult r = run("track_add", json{{"kind", "audio"}, {"name", name}});
    EXPECT_TRUE(r.ok()) << r.error();
    const std::string id = (*r)["id"].get<std::string>();
    EngineLock g = lock_project(*engine);
    g->project.find_track(id)->input = std::move(input);
    return id;
  }
  StandIn stand_in;
};

TEST_F(RecordNowTest, RefusalsComeFirst) {
  EXPECT_EQ(error("record_now"), "no audio output is open \u2014 use audio_configure");
  fake_devices(2);
  engine->audio->recording.store(true);
  EXPECT_EQ(error("record_now"), "already recording \u2014 transport_stop ends the take");
  engine->audio->recording.store(false);
  ASSERT_TRUE(run("record_now").ok());
  // A second one during the count-in.
  EXPECT_EQ(error("record_now"), "already recording \u2014 transport_stop ends the take");
  EXPECT_EQ(stand_in.calls.size(), 1u);
  EXPECT_EQ(project().tracks.size(), 1u);
}

TEST_F(RecordNowTest, CountInBars) {
  fake_devices(2);
  struct Case { json bars; bool recording; int used; double seconds; };
  const std::vector<Case> cases = {
      {nullptr, false, 1, 2.0}, {0, true, 0, 0.0}, {9, false, 4, 8.0}, {-1, true, 0, 0.0}, {2.9, false, 2, 4.0}, {"3", false, 1, 2.0},
  };
  for (const Case& c : cases) {
    json args = json::object();
    if (!c.bars.is_null()) args["count_in_bars"] = c.bars;
    CommandResult r = run("record_now", args);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["recording"], c.recording) << c.bars;
    EXPECT_EQ((*r)["count_in_bars"], c.used) << c.bars;
    EXPECT_EQ((*r)["count_in_seconds"], c.seconds) << c.bars;
    EXPECT_EQ((*r)["tracks"], json::array({"Take 1"}));
    EXPECT_EQ(stand_in.calls.back(), json({{"defer", c.used > 0}}));
    EXPECT_EQ(engine->audio->preview.count_in.load(), c.used > 0);
    if (c.used > 0) {
      EXPECT_EQ(engine->audio->preview.buffer.current()->left.size(), size_t(c.seconds * 48000));
    }
    // End the take before the next.
    engine->audio->preview.stop();
    engine->audio->recording.store(false);
    engine->audio->playing.store(false);
  }
  // `takes` goes to the recorder as it came.
  ASSERT_TRUE(run("record_now", json{{"count_in_bars", 0}, {"takes", "stack"}}).ok());
  EXPECT_EQ(stand_in.calls.back(), json({{"defer", false}, {"takes", "stack"}}));
}

TEST_F(RecordNowTest, NewTracksTakeAFreeInputAndANumberedName) {
  struct Case { std::uint64_t inputs; std::vector<std::vector<std::uint64_t>> used; std::uint64_t want; };
  const std::vector<Case> cases = {
      {2, {}, 0}, {2, {{0}}, 1}, {2, {{0}, {1}}, 0}, {0, {{0}}, 0},
  };
  for (const Case& c : cases) {
    std::shared_ptr<Engine> fresh = Engine::start(false);
    fresh->audio->input_channels.store(c.inputs);
    {
      EngineLock g = lock_project(*fresh);
      for (const auto& in : c.used) {
        Track t = Track::create(TrackKind::audio, "A", 0);
        t.input = in;
        g->project.tracks.push_back(t);
      }
      Track inst = Track::create(TrackKind::instrument, "I", 0);
      inst.input = {1};
      g->project.tracks.push_back(inst);
      EXPECT_EQ(next_free_input(*fresh, *g), std::vector<std::uint64_t>{c.want}) << c.inputs;
    }
  }
  fake_devices(2);
  add_audio_track("take 1", {0});
  CommandResult r = run("record_now", json{{"count_in_bars", 0}});
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string made = (*r)["created_track"].get<std::string>();
  const Project p = project();
  const Track* t = p.find_track(made);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name, "Take 2");
  EXPECT_EQ(t->input, std::vector<std::uint64_t>{1});
  EXPECT_TRUE(t->armed);
}

TEST_F(RecordNowTest, ABusLeavesNothingArmedAndARefusedStartTakesOnlyTheNewTrack) {
  fake_devices(2);
  const std::string drums = add_audio_track("Drums", {0});
  ASSERT_TRUE(run("track_set", json{{"track", drums}, {"armed", true}}).ok());
  CommandResult bus = run("track_add", json{{"kind", "bus"}, {"name", "Bus"}});
  ASSERT_TRUE(bus.ok()) << bus.error();
  EXPECT_EQ(error("record_now", json{{"track", "Bus"}}),
            "no track is armed \u2014 arm a track first (track_set armed=true)");
  EXPECT_FALSE(project().find_track(drums)->armed);  // the disarming stays

  // The recorder refuses after a track was added: that track goes, the edit
  // before it stays.
  ASSERT_TRUE(run("track_set", json{{"track", drums}, {"name", "Kit"}}).ok());
  stand_in.refuse = true;
  const size_t before = project().tracks.size();
  EXPECT_EQ(error("record_now"), "the recorder refused");
  const Project after = project();
  EXPECT_EQ(after.tracks.size(), before);
  EXPECT_EQ(after.find_track(drums)->name, "Kit");
  EXPECT_FALSE(engine->audio->preview.count_in.load());
}

// On the live null output: the click plays, and the take starts on the
// frame after its last; a stop during the click fades it and no take starts.
void playing_level(const Graph*, const GraphBlock& b) {
  for (size_t i = 0; i < b.frames; ++i) b.left[i] = b.right[i] = b.playing ? 0.125f : 0.0f;
}

class RecordNowOnTheTap : public RecordNowTest {
 protected:
  void SetUp() override {
    RecordNowTest::SetUp();
    output_ = std::make_unique<testing_support::LiveOutput>(*engine, playing_level);
    ASSERT_TRUE(output_->opened());
  }
  void TearDown() override {
    RecordNowTest::TearDown();
    output_.reset();
  }
  std::vector<float> capture(size_t frames, const std::function<void()>& start) { return output_->capture(frames, start); }
  std::unique_ptr<testing_support::LiveOutput> output_;
};

TEST_F(RecordNowOnTheTap, TheTakeStartsOnTheFrameAfterTheClick) {
  const std::string id = add_audio_track("Voice", {0});
  const StereoBuffer click = count_in_click(120, 4, 4, 1, 48000);
  std::vector<float> tap = capture(100000, [&] {
    CommandResult r = run("record_now", json{{"track", id}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["recording"], false);
  });
  for (size_t k = 0; k < 96000; ++k) {
    ASSERT_EQ(tap[2 * k], click.left[k]) << k;
    ASSERT_EQ(tap[2 * k + 1], click.right[k]) << k;
  }
  for (size_t k = 96000; k < 100000; ++k) ASSERT_EQ(tap[2 * k], 0.125f) << k;
  EXPECT_TRUE(engine->audio->recording.load());
  EXPECT_FALSE(engine->audio->preview.count_in.load());
}

TEST_F(RecordNowOnTheTap, AStopDuringTheClickFadesItAndNoTakeStarts) {
  const std::string id = add_audio_track("Voice", {0});
  const StereoBuffer click = count_in_click(120, 4, 4, 1, 48000);
  std::vector<float> tap = capture(4000, [&] {
    ASSERT_TRUE(run("record_now", json{{"track", id}}).ok());
    ASSERT_TRUE(run("sound_preview_stop").ok());
  });
  for (size_t k = 0; k < 4000; ++k) {
    const float g = k < 383 ? 1.0f - float(k + 1) / 384.0f : 0.0f;
    ASSERT_NEAR(tap[2 * k], click.left[k] * g, 4e-6) << k;  // g summed in steps
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(engine->audio->recording.load());
  EXPECT_FALSE(engine->audio->playing.load());
}

}  // namespace
}  // namespace vornell

namespace vornell {
namespace {

// With the engine's own recorder: the take is prepared at once and, with no
// count-in, starts recording and playing; the stop lands it.
TEST_F(SoundsTest, RecordNowStartsTheEnginesRecorder) {
  engine->audio->output_running.store(true);
  engine->audio->input_channels.store(2);
  CommandResult r = run("record_now", json{{"count_in_bars", 0}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["recording"], true);
  EXPECT_TRUE(engine->audio->recording.load());
  EXPECT_TRUE(recording_in_progress(*engine));
  CommandResult stop = run("transport_stop", json::object());
  ASSERT_TRUE(stop.ok()) << stop.error();
  EXPECT_FALSE(recording_in_progress(*engine));
  engine->audio->output_running.store(false);
}

}  // namespace
}  // namespace vornell
