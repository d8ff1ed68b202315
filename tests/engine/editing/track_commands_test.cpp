#include "editing_fixture.h"

namespace vornell::testing_editing {
namespace {

TEST_F(EditingTest, TrackAddGivesTheNumberedDefaultsAndOneUndoStep) {
  json track = ok("track_add");
  EXPECT_EQ(track["name"], "Audio 1");
  EXPECT_EQ(track["color"], "#5b8def");
  EXPECT_EQ(track["output"], "master");
  EXPECT_EQ(track["kind"], "audio");
  EXPECT_EQ(depth(), 1u);
  EXPECT_EQ(engine->undo_depth.load(), 1u);

  // Setting the values it already has changes nothing and adds no step.
  json same = ok("track_set", {{"track", "Audio 1"}, {"volume_db", 0}, {"pan", 0}, {"name", "Audio 1"}});
  EXPECT_EQ(same["name"], "Audio 1");
  EXPECT_EQ(depth(), 1u);

  // Letter case of `kind` counts; the name counts every track, whatever its kind.
  EXPECT_EQ(ok("track_add", {{"kind", "Instrument"}})["name"], "Audio 2");
  json inst = ok("track_add", {{"kind", "instrument"}});
  EXPECT_EQ(inst["name"], "Instrument 3");
  EXPECT_EQ(inst["instrument"]["type"], "synth");
  EXPECT_EQ(inst["instrument"]["name"], "Basic Synth");
  EXPECT_EQ(ok("track_add", {{"kind", "bus"}, {"color", "not a colour"}})["color"], "not a colour");
  for (int i = 0; i < 4; ++i) ok("track_add");
  // The ninth track starts the palette again.
  EXPECT_EQ(ok("track_add")["color"], "#5b8def");
  EXPECT_EQ(depth(), 9u);
}

TEST_F(EditingTest, TrackRemoveWithAnUnknownNameRemovesNothing) {
  std::string a = add_track("Lead");
  std::string b = add_track("Pad");
  Project before = project();
  std::size_t steps = depth();
  EXPECT_EQ(error("track_remove", {{"tracks", json::array({"Lead", "Nope"})}}),
            "no track 'Nope'. Tracks: Lead (" + a + "), Pad (" + b + ")");
  EXPECT_TRUE(project().eq(before));
  EXPECT_EQ(depth(), steps);
  EXPECT_EQ(error("track_remove"), "give `track` or `tracks`");

  // The same track named twice (id, then name in other letter case) goes once,
  // and a single removal answers the id as text.
  json removed = ok("track_remove", {{"tracks", json::array({a, "LEAD"})}});
  EXPECT_EQ(removed["removed"], a);
  ASSERT_EQ(project().tracks.size(), 1u);
  EXPECT_EQ(depth(), steps + 1);
}

TEST_F(EditingTest, RemovingABusRepairsWhatPointedAtIt) {
  std::string bus = add_track("Verb", "bus");
  std::string vox = add_track("Vox");
  ok("track_set", {{"track", "Vox"}, {"output", "Verb"}, {"sends", json::array({json{{"bus", "Verb"}}})}});
  // A send lane on the feeding track and a MIDI mapping of the bus.
  ASSERT_TRUE(edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
                Track* t = p.find_track(vox);
                t->automation.lanes.push_back(Lane{"send:" + bus, true, true, std::nullopt, {Point{0, -6}}});
                t->automation.lanes.push_back(Lane{"volume", true, true, std::nullopt, {Point{0, -3}}});
                MidiMap m;
                m.track = bus;
                m.param = "volume";
                p.midi_map.push_back(m);
                return json::object();
              }).ok());
  std::size_t steps = depth();
  ok("track_remove", {{"track", "verb"}});
  Project p = project();
  ASSERT_EQ(p.tracks.size(), 1u);
  EXPECT_EQ(p.tracks[0].output, "master");
  EXPECT_TRUE(p.tracks[0].sends.empty());
  ASSERT_EQ(p.tracks[0].automation.lanes.size(), 1u);
  EXPECT_EQ(p.tracks[0].automation.lanes[0].param, "volume");
  EXPECT_TRUE(p.midi_map.empty());
  EXPECT_EQ(depth(), steps + 1);
  // One undo brings the bus, the routing, the lane and the mapping back.
  ok("undo");
  p = project();
  EXPECT_EQ(p.tracks.size(), 2u);
  EXPECT_EQ(p.midi_map.size(), 1u);
  EXPECT_EQ(p.find_track(vox)->automation.lanes.size(), 2u);
}

TEST_F(EditingTest, TrackSetClampsAndReadsCueOutputs) {
  add_track("Gtr");
  struct Case {
    json args;
    const char* field;
    json stored;
  };
  const Case cases[] = {
      {{{"volume_db", 20}}, "volume_db", 12.0},
      {{{"volume_db", -100}}, "volume_db", -60.0},
      {{{"pan", -3}}, "pan", -1.0},
      {{{"output", "Out 5/6"}}, "output", "out 5-6"},
      {{{"output", "hw: 7"}}, "output", "out 7-8"},
      {{{"output", "monitor only"}}, "output", "monitor"},
      {{{"midi_channel", 16}}, "midi_ch", 16},
      {{{"input", json::array({"x", 2, 3, 4})}}, "input", json::array({2, 3})},
  };
  for (const Case& c : cases) {
    json args = c.args;
    args["track"] = "Gtr";
    EXPECT_EQ(ok("track_set", args)[c.field], c.stored) << args;
  }
  ok("track_set", {{"track", "Gtr"}, {"midi_channel", 0}});
  EXPECT_EQ(project().tracks[0].midi_ch, 0);
  // out 4-5 is no cue output: it is looked up as a track.
  EXPECT_EQ(error("track_set", {{"track", "Gtr"}, {"output", "out 4-5"}}).rfind("no track 'out 4-5'", 0), 0u);
  // Wrongly typed switches change nothing.
  Project before = project();
  std::size_t steps = depth();
  ok("track_set", {{"track", "Gtr"}, {"mute", "true"}, {"midi_channel", 2.5}});
  EXPECT_TRUE(project().eq(before));
  // A refused channel leaves everything else as it was, even what came first.
  EXPECT_EQ(error("track_set", {{"track", "Gtr"}, {"volume_db", -6}, {"midi_channel", 17}}),
            "midi_channel is 1-16, or 0 for all channels");
  EXPECT_TRUE(project().eq(before));
  EXPECT_EQ(depth(), steps);
}

TEST_F(EditingTest, TrackSetRoutingRules) {
  add_track("Keys");
  add_track("Room", "bus");
  EXPECT_EQ(error("track_set", {{"track", "Keys"}, {"output", "Keys"}}),
            "a track can only output to \"master\" or a bus track");
  EXPECT_EQ(error("track_set", {{"track", "Keys"}, {"sends", json::array({json{{"bus", "Keys"}}})}}),
            "sends go to bus tracks — create one with track_add kind=bus");
  EXPECT_EQ(error("track_set", {{"track", "Keys"}, {"sends", json::array({json{{"level_db", 1}}})}}), "send needs 'bus'");
  EXPECT_EQ(error("track_set", {{"track", "Room"}, {"output", "master"}}), "buses always output to master for now");
  EXPECT_EQ(error("track_set", {{"track", "Room"}, {"sends", json::array({json{{"bus", "Room"}}})}}),
            "a bus cannot send to another bus yet: put the sends on the tracks that feed this bus instead");
  json t = ok("track_set", {{"track", "Keys"}, {"sends", json::array({json{{"bus", "Room"}}, json{{"bus", "room"}, {"level_db", 30}}})}});
  ASSERT_EQ(t["sends"].size(), 2u);
  EXPECT_EQ(t["sends"][0]["level_db"], -12.0);
  EXPECT_EQ(t["sends"][1]["level_db"], 12.0);
  EXPECT_TRUE(ok("track_set", {{"track", "Keys"}, {"sends", json::array()}})["sends"].empty());
}

TEST_F(EditingTest, MasterAndInstrument) {
  EXPECT_EQ(ok("master_set", {{"volume_db", 10}}), (json{{"volume_db", 6.0}}));
  EXPECT_EQ(ok("master_set", {{"volume_db", -90}}), (json{{"volume_db", -60.0}}));
  EXPECT_EQ(error("master_set", {{"volume_db", "3"}}), "missing number 'volume_db'");
  std::size_t steps = depth();
  ok("master_set", {{"volume_db", -60}});
  EXPECT_EQ(depth(), steps);

  add_track("Bass");
  EXPECT_EQ(error("track_set_instrument", {{"track", "Bass"}, {"type", "synth"}}),
            "instruments go on instrument tracks (track_add kind=instrument)");
  std::string keys = add_track("Keys", "instrument");
  std::string old_id = project().find_track(keys)->instrument->id;
  EXPECT_EQ(error("track_set_instrument", {{"track", "Keys"}, {"type", "eq"}}),
            "'EQ' is an effect, not an instrument — use fx_add");
  EXPECT_EQ(project().find_track(keys)->instrument->id, old_id);
  json again = ok("track_set_instrument", {{"track", "Keys"}, {"type", "synth"}});
  EXPECT_NE(again["id"], old_id);
  ok("undo");
  EXPECT_EQ(project().find_track(keys)->instrument->id, old_id);
}

}  // namespace
}  // namespace vornell::testing_editing

namespace vornell::testing_editing {
namespace {

TEST_F(EditingTest, OneGestureIsOneUndoStep) {
  add_track("Pad");
  std::size_t steps = depth();
  for (double v : {-1.0, -2.0, -3.0}) ok("track_set", {{"track", "Pad"}, {"volume_db", v}, {"gesture", "drag-1"}});
  for (double v : {1.0, 2.0}) ok("master_set", {{"volume_db", v}, {"gesture", "drag-2"}});
  EXPECT_EQ(depth(), steps + 2);
  ok("undo");
  EXPECT_EQ(project().master.volume_db, 0.0);
  EXPECT_EQ(project().tracks[0].volume_db, -3.0);
  ok("undo");
  EXPECT_EQ(project().tracks[0].volume_db, 0.0);
}

}  // namespace
}  // namespace vornell::testing_editing
