// The MIDI map command family, controller names and the listing.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "engine/midi/learn.h"
#include "engine/midi/midi_map.h"

namespace vornell {
namespace {

using nlohmann::json;

class MidiMapCommands : public testing_support::EngineCommandTest {
 protected:
  void TearDown() override { begin_learn(false, false, std::nullopt); }
  json mapping(std::optional<std::string> port, int ch, int cc, const std::string& track,
               const std::string& param = "volume") {
    json m = {{"ch", ch}, {"cc", cc}, {"track", track}, {"param", param}, {"min", -60}, {"max", 6}};
    if (port) m["port"] = *port;
    return m;
  }
  std::vector<MidiMap> maps() { return project().midi_map; }
};

TEST(ControllerNames, ParseAndName) {
  struct Case {
    const char* text;
    std::optional<std::uint8_t> number;
  } cases[] = {{"  Sustain Pedal ", 64}, {"Mod Wheel", 1},  {"Channel Pressure", 129}, {"bend", 128},
               {"cc74", 74},             {"cc 74", 74},     {"74", 74},               {"+74", 74},
               {"cccc5", 5},             {"cc119", 119},    {"cc120", std::nullopt},  {"300", std::nullopt},
               {"-1", std::nullopt},     {"cc", std::nullopt}, {"", std::nullopt},    {"74a", std::nullopt},
               {"\xC2\xA0soft\xE2\x80\x83", 67}};
  for (const Case& c : cases) EXPECT_EQ(parse_controller(c.text), c.number) << "'" << c.text << "'";
  EXPECT_EQ(cc_name(74), "Brightness");
  EXPECT_EQ(cc_name(128), "Pitch bend");
  EXPECT_EQ(cc_name(5), "CC 5");
  EXPECT_EQ(cc_name(0), "CC 0");
  EXPECT_EQ(cc_name(130), "CC 130");
}

TEST_F(MidiMapCommands, AddReplacesOverlappingBindings) {
  ok("midi_map_add", {{"map", mapping("Keys", 5, 1, "t1")}});
  ok("midi_map_add", {{"map", mapping(std::nullopt, 2, 1, "t2")}});
  ok("midi_map_add", {{"map", mapping("Pads", 0, 1, "t3")}});
  ok("midi_map_add", {{"map", mapping("Keys", 0, 9, "t4")}});
  json r = ok("midi_map_add", {{"map", mapping("Keys", 0, 1, "t5")}});
  EXPECT_EQ(r["mappings"], 3);
  std::vector<std::string> tracks;
  for (const MidiMap& m : maps()) tracks.push_back(m.track);
  EXPECT_EQ(tracks, (std::vector<std::string>{"t3", "t4", "t5"}));

  // The same target on another CC replaces it; an identical add changes nothing.
  EXPECT_EQ(ok("midi_map_add", {{"map", mapping("Keys", 0, 20, "t4")}})["mappings"], 3);
  const std::size_t steps = depth();
  EXPECT_EQ(ok("midi_map_add", {{"map", mapping("Keys", 0, 20, "t4")}})["mappings"], 3);
  EXPECT_EQ(depth(), steps);

  EXPECT_EQ(error("midi_map_add"), "map is required");
  EXPECT_EQ(error("midi_map_add", {{"map", mapping("Keys", 0, 120, "t1")}}),
            "CC 120-127 are channel mode messages and cannot be learned");
  json no_min = mapping("Keys", 0, 3, "t1");
  no_min.erase("min");
  EXPECT_EQ(error("midi_map_add", {{"map", no_min}}).rfind("map: ", 0), 0u);
  EXPECT_EQ(maps().size(), 3u);
}

TEST_F(MidiMapCommands, RemoveAndList) {
  json bass = ok("track_add", {{"kind", "audio"}});
  ok("track_set", {{"track", bass["id"]}, {"name", "Bass"}});
  ok("midi_map_add", {{"map", mapping(std::nullopt, 0, 1, bass["id"])}});
  ok("midi_map_add", {{"map", mapping("Pads", 3, 2, "master")}});
  json fx = mapping(std::nullopt, 0, 3, bass["id"], "drive");
  fx["plugin"] = "fx_gone";
  ok("midi_map_add", {{"map", fx}});
  ok("midi_map_add", {{"map", mapping(std::nullopt, 0, 4, "trk_gone", "pan")}});

  json list = ok("midi_map_list")["mappings"];
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["track"], "Bass");
  EXPECT_EQ(list[0]["plugin"], nullptr);
  EXPECT_EQ(list[0]["port"], nullptr);
  EXPECT_EQ(list[1]["track"], "Master");
  EXPECT_EQ(list[1]["port"], "Pads");
  EXPECT_EQ(list[1]["ch"], 3);
  EXPECT_EQ(list[2]["plugin"], "(removed)");
  EXPECT_EQ(list[2]["map"]["plugin"], "fx_gone");
  EXPECT_EQ(list[3]["track"], "(deleted track)");
  EXPECT_EQ(list[3]["index"], 3);

  EXPECT_EQ(error("midi_map_remove", {{"index", 4}}), "no such mapping");
  for (json bad : {json{{"index", -1}}, json{{"index", 1.0}}, json::object()})
    EXPECT_EQ(error("midi_map_remove", bad).rfind("give index (see midi_map_list)", 0), 0u) << bad;
  EXPECT_EQ(error("midi_map_remove", {{"param", "volume"}}), "track is required with param");
  EXPECT_EQ(error("midi_map_remove", {{"param", "solo"}, {"track", "Bass"}}), "nothing is learned to that control");
  EXPECT_EQ(ok("midi_map_remove", {{"param", "volume"}, {"track", "MASTER"}})["mappings"], 3);
  EXPECT_EQ(ok("midi_map_remove", {{"param", "volume"}, {"track", "bass"}})["mappings"], 2);
  EXPECT_EQ(ok("midi_map_remove", {{"index", 1}})["mappings"], 1);
  EXPECT_EQ(ok("midi_map_remove", {{"all", true}})["mappings"], 0);
  const std::size_t steps = depth();
  EXPECT_EQ(ok("midi_map_remove", {{"all", true}})["mappings"], 0);
  EXPECT_EQ(depth(), steps);
}

TEST_F(MidiMapCommands, CtlSetWritesOneController) {
  json track = ok("track_add", {{"kind", "instrument"}});
  json clip = ok("midi_clip_create", {{"track", track["id"]}, {"start", 0}, {"length", 4}});
  const std::string id = clip["id"];
  json r = ok("midi_ctl_set", {{"controller", "bend"}, {"clip", id}, {"points", {{0, -1}, {1, 0}, {2, 1}, {3, 2}}}});
  EXPECT_EQ(r, (json{{"controller", "Pitch bend"}, {"points", 4}}));
  ok("midi_ctl_set", {{"controller", "cc 74"}, {"clip", id}, {"points", {{-2, 64}, "x", {1}, {0.5, 200}}}});
  const Clip* c = nullptr;
  Project p = project();
  for (const Clip& k : p.tracks.back().clips)
    if (k.id == id) c = &k;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ctl, (std::vector<Ctl>{{0, 128, 1}, {0, 74, 64}, {0.5, 74, 127}, {1, 128, 8192}, {2, 128, 16383},
                                      {3, 128, 16383}}));
  EXPECT_EQ(ok("midi_ctl_set", {{"controller", "cc 74"}, {"clip", id}}),
            (json{{"controller", "Brightness"}, {"points", 0}}));

  const std::string bad = "controller: sustain, bend, mod, aftertouch, expression, or \"cc N\" (0-119)";
  EXPECT_EQ(error("midi_ctl_set", {{"controller", "cc 120"}, {"clip", "nope"}}), bad);
  EXPECT_EQ(error("midi_ctl_set", {{"controller", "mod"}}), "clip is required");
  EXPECT_FALSE(error("midi_ctl_set", {{"controller", "mod"}, {"clip", "clip_none"}}).empty());
}

TEST_F(MidiMapCommands, LearnSwitchesAndTargets) {
  json bass = ok("track_add", {{"kind", "audio"}});
  ok("track_set", {{"track", bass["id"]}, {"name", "Bass"}});
  EXPECT_EQ(ok("midi_learn"), (json{{"learning", true}, {"one", false}}));
  EXPECT_EQ(ok("midi_learn"), (json{{"learning", false}, {"one", false}}));
  EXPECT_EQ(ok("midi_learn", {{"param", "volume"}, {"track", "Bass"}}), (json{{"learning", true}, {"one", true}}));
  json state = ok("midi_learn_state");
  EXPECT_EQ(state["waiting_for"], "cc");
  EXPECT_EQ(state["moved"], nullptr);
  EXPECT_FALSE(state["touched"].contains("port"));
  EXPECT_EQ(state["touched"]["param"], "volume");
  EXPECT_EQ(state["touched"]["min"], -60.0);
  EXPECT_EQ(state["touched"]["max"], 6.0);
  EXPECT_EQ(ok("midi_learn", {{"on", false}, {"param", "pan"}}), (json{{"learning", false}, {"one", false}}));
  EXPECT_EQ(ok("midi_learn", {{"on", "yes"}})["learning"], false);
  EXPECT_EQ(error("midi_learn", {{"on", true}, {"param", "pan"}}), "track is required with param");
  EXPECT_EQ(error("midi_learn", {{"on", true}, {"param", "cutoff"}, {"track", "master"}, {"plugin", "fx_none"}}),
            "no control 'cutoff' on that track or plugin");
  EXPECT_FALSE(learn_armed());
}

}  // namespace
}  // namespace vornell
