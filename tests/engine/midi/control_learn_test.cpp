// Learned controls at run time (scaling, coalescing, the filter) and the
// pairing of MIDI learn.
#include <gtest/gtest.h>

#include <thread>

#include "engine_fixture.h"
#include "engine/io/midi_ports.h"
#include "engine/midi/controller.h"
#include "engine/midi/learn.h"
#include "engine/model/document.h"

namespace vornell {
namespace {

using nlohmann::json;

MidiMap map_of(std::string param, double min, double max, bool stepped = false, std::optional<std::string> plugin = {}) {
  MidiMap m;
  m.track = "trk_a";
  m.plugin = std::move(plugin);
  m.param = std::move(param);
  m.min = min;
  m.max = max;
  m.stepped = stepped;
  return m;
}

TEST(ControllerValues, CommandsAndScaling) {
  struct Case {
    MidiMap map;
    std::uint8_t value;
    const char* key;
    json want;
  } cases[] = {
      {map_of("volume", -60, 6), 0, "volume_db", -60.0},
      {map_of("volume", -60, 6), 127, "volume_db", 6.0},
      {map_of("pan", -1, 1), 127, "pan", 1.0},
      {map_of("mute", 0, 1), 63, "mute", false},
      {map_of("mute", 0, 1), 64, "mute", true},
      {map_of("arm", 0, 1), 127, "armed", true},
      {map_of("steps", 0, 3, true, "fx_1"), 21, "steps", 0.0},
      {map_of("steps", 0, 3, true, "fx_1"), 22, "steps", 1.0},
  };
  for (const Case& c : cases) {
    auto cmd = midi_control_command(c.map, c.value);
    ASSERT_TRUE(cmd.ok()) << cmd.error();
    const json& args = cmd->second;
    EXPECT_EQ(args["from_midi"], true);
    if (c.map.plugin) {
      EXPECT_EQ(cmd->first, "fx_set");
      EXPECT_EQ(args["params"][c.key], c.want) << c.key << " " << int(c.value);
      EXPECT_EQ(args["gesture"], "midi-trk_a-fx_1-" + c.map.param);
    } else {
      EXPECT_EQ(cmd->first, "track_set");
      EXPECT_EQ(args[c.key], c.want) << c.key << " " << int(c.value);
      EXPECT_EQ(args["gesture"], "midi-trk_a--" + c.map.param);
    }
  }
  MidiMap log = map_of("freq", 20, 20000);
  log.log = true;
  EXPECT_NEAR(scale_controller_value(log, 127), 20000.0, 1e-6);
  EXPECT_NEAR(scale_controller_value(log, 0), 20.0, 1e-9);
  log.min = 0;  // a log sweep from 0 is linear
  EXPECT_NEAR(scale_controller_value(log, 64), 20000.0 * 64 / 127, 1e-6);
  EXPECT_EQ(midi_control_command(map_of("width", 0, 1), 5).error(), "unknown track control 'width'");
}

TEST(ControllerValues, ABurstKeepsTheLatestValuePerControl) {
  ControllerChannel channel;
  for (std::uint8_t v = 1; v <= 9; ++v) channel.offer({0, 1, 7, v});
  channel.offer({0, 1, 10, 50});
  channel.offer({0, 1, 7, 99});
  auto burst = settle_controller_burst({0, 1, 7, 0}, channel);
  ASSERT_EQ(burst.size(), 2u);
  EXPECT_EQ(burst[0].controller, 7);
  EXPECT_EQ(burst[0].value, 99);
  EXPECT_EQ(burst[1].controller, 10);
  for (int i = 0; i < 5000; ++i) channel.offer({0, 1, 7, 1});
  int taken = 0;
  while (channel.try_take()) ++taken;
  EXPECT_EQ(taken, 4096);
}

class ControlAndLearn : public testing_support::EngineCommandTest {
 protected:
  void SetUp() override {
    EngineCommandTest::SetUp();
    json t = ok("track_add", {{"kind", "audio"}});
    track = t["id"];
    ok("track_set", {{"track", track}, {"name", "Bass"}});
  }
  void TearDown() override {
    begin_learn(false, false, std::nullopt);
    refresh_controller_filter({});
  }
  std::string track;
};

TEST_F(ControlAndLearn, FilterTakesOnlyMappedControllers) {
  const std::uint8_t keys = midi_port_index("Filter Keys");
  const std::uint8_t cc7[] = {0xB2, 7, 100}, cc121[] = {0xB0, 121, 0}, note[] = {0x90, 60, 100}, bend[] = {0xE0, 0, 64};
  EXPECT_FALSE(route_controller_message(keys, cc7, 3));
  MidiMap m = map_of("volume", -60, 6);
  m.port = "Filter Keys";
  m.ch = 3;
  m.cc = 7;
  refresh_controller_filter({m});
  EXPECT_TRUE(route_controller_message(keys, cc7, 3));
  EXPECT_FALSE(route_controller_message(midi_port_index("Filter Pads"), cc7, 3));
  const std::uint8_t other_channel[] = {0xB1, 7, 100};
  EXPECT_FALSE(route_controller_message(keys, other_channel, 3));
  begin_learn(true, false, std::nullopt);
  const std::uint8_t cc20[] = {0xB5, 20, 1};
  EXPECT_TRUE(route_controller_message(keys, cc20, 3));
  for (const auto* msg : {cc121, note, bend}) EXPECT_FALSE(route_controller_message(keys, msg, 3));
  EXPECT_FALSE(route_controller_message(keys, cc7, 2));
}

TEST_F(ControlAndLearn, MovesOfOneControlAreOneUndoStep) {
  MidiMap m = map_of("volume", -60, 6);
  m.track = track;
  m.cc = 7;
  ok("midi_map_add", {{"map", serialize_midi_map(m)}});
  const std::size_t before = depth();
  for (std::uint8_t v = 0; v < 20; ++v) run_controller_burst(*engine, {ControllerMessage{0, 1, 7, std::uint8_t(v * 6)}});
  run_controller_burst(*engine, {ControllerMessage{0, 1, 7, 127}});
  EXPECT_EQ(depth(), before + 1);
  EXPECT_DOUBLE_EQ(project().find_track(track)->volume_db, 6.0);
  // Learned moves never feed learn themselves.
  begin_learn(true, false, std::nullopt);
  run_controller_burst(*engine, {ControllerMessage{0, 1, 7, 0}});
  LearnSnapshot s = learn_snapshot();
  EXPECT_FALSE(s.pending_target);
  ASSERT_TRUE(s.pending_control);
  EXPECT_EQ(s.pending_control->controller, 7);
}

TEST_F(ControlAndLearn, PairingInEitherOrderWithinTwentySeconds) {
  const std::uint8_t port = midi_port_index("Learn Keys");
  const auto t0 = LearnClock::now();
  MidiMap target = map_of("volume", -60, 6);
  target.track = track;
  struct Case {
    bool control_first;
    std::chrono::milliseconds gap;
    bool paired;
  } cases[] = {{false, std::chrono::milliseconds(100), true},
               {true, std::chrono::milliseconds(5000), true},
               {false, std::chrono::milliseconds(20000), true},
               {false, std::chrono::milliseconds(25000), false}};
  for (const Case& c : cases) {
    begin_learn(true, false, std::nullopt);
    ok("midi_map_remove", {{"all", true}});
    const ControllerMessage moved{port, 3, 7, 64};
    if (c.control_first) {
      record_moved_control(*engine, moved, t0);
      record_touched_control(*engine, target, t0 + c.gap);
    } else {
      record_touched_control(*engine, target, t0);
      record_moved_control(*engine, moved, t0 + c.gap);
    }
    std::vector<MidiMap> maps = project().midi_map;
    LearnSnapshot s = learn_snapshot();
    if (c.paired) {
      ASSERT_EQ(maps.size(), 1u) << c.gap.count();
      EXPECT_EQ(maps[0].port, "Learn Keys");
      EXPECT_EQ(maps[0].ch, 3);
      EXPECT_EQ(maps[0].cc, 7);
      EXPECT_EQ(maps[0].param, "volume");
      EXPECT_EQ(maps[0].min, -60.0);
      EXPECT_EQ(maps[0].max, 6.0);
      EXPECT_EQ(s.last_learned, maps[0]);
      EXPECT_TRUE(s.armed);  // learning goes on without one-shot
    } else {
      EXPECT_TRUE(maps.empty());
      EXPECT_FALSE(s.pending_target);  // the older touch is dropped
      EXPECT_TRUE(s.pending_control);
    }
  }
}

TEST_F(ControlAndLearn, TouchesComeFromSuccessfulUserCommands) {
  begin_learn(true, false, std::nullopt);
  ok("track_set", {{"track", track}, {"volume_db", -3}, {"from_midi", true}});
  EXPECT_FALSE(learn_snapshot().pending_target);
  ok("track_set", {{"track", track}, {"mute", true}, {"solo", true}});
  ASSERT_TRUE(learn_snapshot().pending_target);
  EXPECT_EQ(learn_snapshot().pending_target->param, "mute");
  EXPECT_TRUE(learn_snapshot().pending_target->stepped);
  json bus = ok("track_add", {{"kind", "bus"}});
  EXPECT_FALSE(touched_control(*engine, "track_set", {{"track", bus["id"]}, {"armed", true}}));
  EXPECT_FALSE(touched_control(*engine, "fx_set", {{"target", track}, {"plugin", "x"}, {"params", {{"a", 1}, {"b", 2}}}}));

  // A one-shot learn ends at the first pairing even when the add fails.
  ok("midi_learn", {{"param", "pan"}, {"track", "Bass"}});
  record_moved_control(*engine, ControllerMessage{0, 1, 120, 5});
  EXPECT_FALSE(learn_armed());
  EXPECT_TRUE(project().midi_map.empty());
}

}  // namespace
}  // namespace vornell
