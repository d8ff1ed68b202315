// engine_status read against a graph and audio state set up by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "engine/graph/graph.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/engine.h"
#include "tests/engine/runtime/test_support.h"

namespace vornell {
namespace {

using nlohmann::json;

TEST(MeterLevels, PeaksToDecibels) {
  struct Case {
    float peak;
    json expected;  // a number, or null
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {0.0f, -120.0}, {1e-9f, -120.0}, {1e-7f, -120.0}, {1.0f, 0.0},
      {0.5f, 20.0 * std::log10(0.5)}, {2.0f, 20.0 * std::log10(2.0)},
      {-1.0f, -120.0}, {nan, nullptr}, {inf, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peak);
    json pair = meter_levels_db(c.peak, 1.0f);
    ASSERT_TRUE(pair.is_array());
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[1], 0.0);
    if (c.expected.is_null()) {
      EXPECT_TRUE(pair[0].is_null());
    } else {
      EXPECT_NEAR(pair[0].get<double>(), c.expected.get<double>(), 1e-6);
    }
  }
  EXPECT_NEAR(meter_levels_db(2.0f, 2.0f)[0].get<double>(), 6.0206, 1e-3);
}

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override { engine_ = Engine::start(false); }

  // Puts a graph with the given tracks and latency in place of the engine's.
  std::shared_ptr<Graph> install_graph(const std::vector<std::string>& ids, std::uint64_t latency) {
    auto graph = std::make_shared<Graph>();
    for (const std::string& id : ids) {
      LayoutEntry entry;
      entry.id = id;
      entry.runtime = std::make_shared<TrackRuntime>();
      graph->entries.push_back(std::move(entry));
    }
    graph->master_runtime = std::make_shared<TrackRuntime>();
    graph->graph_latency = latency;
    engine_->audio->swap_graph(graph);
    return graph;
  }

  testing_support::ScopedEnv driver_{"VORNELL_AUDIO_DRIVER", "null"};
  std::shared_ptr<Engine> engine_;
};

TEST_F(StatusTest, HasExactlyItsKeys) {
  json status = engine_status(*engine_);
  std::set<std::string> keys;
  for (auto it = status.begin(); it != status.end(); ++it) keys.insert(it.key());
  EXPECT_EQ(keys, (std::set<std::string>{"audio_lost", "count_in", "cpu", "latency_samples", "master", "playing",
                                         "position", "preview", "recording", "tracks", "undo_depth"}));
  EXPECT_EQ(status["tracks"], json::object());
  EXPECT_EQ(status["master"], json::array({-120.0, -120.0}));
  EXPECT_TRUE(status["preview"].is_null());
  EXPECT_TRUE(status["audio_lost"].is_null());
  EXPECT_EQ(status["playing"], false);
  EXPECT_EQ(status["recording"], false);
  EXPECT_EQ(status["count_in"], false);
  EXPECT_EQ(status["undo_depth"], 0);
}

TEST_F(StatusTest, ReadingPeaksResetsThem) {
  auto graph = install_graph({"trk_a", "trk_b"}, 0);
  graph->entries[0].runtime->peak_left = 1.0f;
  graph->entries[0].runtime->peak_right = 0.5f;
  graph->master_runtime->peak_left = 2.0f;

  json first = engine_status(*engine_);
  EXPECT_EQ(first["tracks"]["trk_a"][0], 0.0);
  EXPECT_NEAR(first["tracks"]["trk_a"][1].get<double>(), -6.0206, 1e-3);
  EXPECT_EQ(first["tracks"]["trk_b"], json::array({-120.0, -120.0}));
  EXPECT_NEAR(first["master"][0].get<double>(), 6.0206, 1e-3);

  json second = engine_status(*engine_);
  EXPECT_EQ(second["tracks"]["trk_a"], json::array({-120.0, -120.0}));
  EXPECT_EQ(second["master"], json::array({-120.0, -120.0}));
}

TEST_F(StatusTest, PositionIsWhatIsHeard) {
  install_graph({}, 512);
  AudioShared& audio = *engine_->audio;
  audio.sample_rate = 48000;
  struct Case {
    bool playing;
    std::uint64_t frames;
    double seconds;
  };
  const std::vector<Case> cases = {
      {false, 48000, 1.0},
      {true, 48000, (48000.0 - 512.0) / 48000.0},
      {true, 100, 0.0},  // never below the start
      {false, 100, 100.0 / 48000.0},
  };
  for (const Case& c : cases) {
    audio.playing = c.playing;
    audio.position = c.frames;
    json status = engine_status(*engine_);
    EXPECT_DOUBLE_EQ(status["position"].get<double>(), c.seconds) << c.playing << " " << c.frames;
    EXPECT_EQ(status["latency_samples"], 512);
    EXPECT_EQ(status["playing"], c.playing);
  }
  audio.playing = false;

  // No device rate yet: positions are divided by 1.
  audio.sample_rate = 0;
  audio.position = 300;
  EXPECT_DOUBLE_EQ(engine_status(*engine_)["position"].get<double>(), 300.0);
}

TEST_F(StatusTest, CpuAndPreview) {
  AudioShared& audio = *engine_->audio;
  audio.sample_rate = 48000;
  audio.cpu_load = 0.25f;
  EXPECT_DOUBLE_EQ(engine_status(*engine_)["cpu"].get<double>(), 0.25);
  audio.cpu_load = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(engine_status(*engine_)["cpu"].is_null());

  auto sound = std::make_shared<StereoBuffer>();
  sound->left.assign(96000, 0.0f);
  sound->right.assign(96000, 0.0f);
  audio.preview.buffer.replace(sound);
  audio.preview.read_pos = 24000;
  audio.preview.state = PreviewPlayer::Playing;
  json playing = engine_status(*engine_)["preview"];
  EXPECT_EQ(playing, json::array({0.5, 2.0}));
  audio.preview.state = PreviewPlayer::FadingOut;
  EXPECT_TRUE(engine_status(*engine_)["preview"].is_array());
  audio.preview.state = PreviewPlayer::Idle;
  EXPECT_TRUE(engine_status(*engine_)["preview"].is_null());

  audio.preview.count_in = true;
  audio.recording = true;
  json status = engine_status(*engine_);
  EXPECT_EQ(status["count_in"], true);
  EXPECT_EQ(status["recording"], true);
  audio.preview.count_in = false;
  audio.recording = false;
}

}  // namespace
}  // namespace vornell
