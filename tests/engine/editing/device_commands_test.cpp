#include "editing_fixture.h"

namespace vornell::testing_editing {
namespace {

TEST_F(EditingTest, FxAddPositionsAndRefusals) {
  add_track("Vox");
  add_track("Kick");
  struct Case {
    json index;
    std::size_t position;
  };
  ok("fx_add", {{"target", "Vox"}, {"type", "eq"}});
  ok("fx_add", {{"target", "Vox"}, {"type", "reverb"}});
  ok("fx_add", {{"target", "Vox"}, {"type", "delay"}});
  const Case cases[] = {{-3, 0}, {2.9, 2}, {1e30, 5}, {json(), 6}};
  for (const Case& c : cases) {
    json args = {{"target", "Vox"}, {"type", "limiter"}};
    if (!c.index.is_null()) args["index"] = c.index;
    std::string id = ok("fx_add", args)["id"];
    Project p = project();
    EXPECT_EQ(p.tracks[0].chain.at(c.position).id, id) << c.index;
  }
  Project before = project();
  EXPECT_EQ(error("fx_add", {{"target", "Vox"}, {"type", "synth"}}),
            "'Basic Synth' is an instrument — use track_set_instrument on an instrument track");
  EXPECT_EQ(error("fx_add", {{"target", "Vox"}, {"type", "compressor"}, {"sidechain", "vox"}}),
            "'vox' is the track the plugin is on — without a sidechain it already listens to its own input. Pick another "
            "track or bus, or \"none\".");
  EXPECT_EQ(error("fx_add", {{"target", "Vox"}, {"type", "compressor"}, {"sidechain", "MASTER"}}),
            "the master cannot be a key source — key from a track or a bus");
  EXPECT_EQ(error("fx_add", {{"target", "Nope"}, {"type", "nothing"}}).rfind("unknown plugin 'nothing'. Built-in: eq, ", 0), 0u);
  EXPECT_TRUE(project().eq(before));
  json keyed = ok("fx_add", {{"target", "Vox"}, {"type", "compressor"}, {"sidechain", "Kick"}, {"post_fader", true}});
  EXPECT_EQ(keyed["sidechain"]["post_fader"], true);
}

TEST_F(EditingTest, FxRemoveAndMove) {
  std::string vox = add_track("Vox", "instrument");
  std::string eq = ok("fx_add", {{"target", "Vox"}, {"type", "eq"}})["id"];
  ok("fx_add", {{"target", "Vox"}, {"type", "compressor"}});
  ok("fx_add", {{"target", "Vox"}, {"type", "reverb"}});
  EXPECT_EQ(ok("fx_move", {{"target", "Vox"}, {"plugin", "eq"}, {"index", 7}}),
            (json{{"order", json::array({"Compressor", "Reverb", "EQ"})}}));
  EXPECT_EQ(ok("fx_move", {{"target", "Vox"}, {"plugin", eq}, {"index", -1}})["order"][0], "EQ");
  EXPECT_EQ(error("fx_move", {{"target", "Vox"}, {"plugin", "eq"}, {"index", "1"}}), "missing number 'index'");
  EXPECT_EQ(error("fx_move", {{"target", "Vox"}, {"plugin", "instrument"}, {"index", 0}}), "not an insert");
  EXPECT_EQ(error("fx_remove", {{"target", "Vox"}, {"plugin", "instrument"}}),
            "that is the track's instrument, not an insert — replace it with track_set_instrument");
  // A lane and a MIDI mapping of the device go with it, in the same step.
  ASSERT_TRUE(edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
                p.find_track(vox)->automation.lanes.push_back(Lane{"fx:" + eq + ":b1_gain", true, true, std::nullopt, {}});
                MidiMap m;
                m.track = vox;
                m.plugin = eq;
                m.param = "b1_gain";
                p.midi_map.push_back(m);
                return json::object();
              }).ok());
  std::size_t steps = depth();
  EXPECT_EQ(ok("fx_remove", {{"target", "Vox"}, {"plugin", "EQ"}}), (json{{"removed", "EQ"}}));
  Project p = project();
  EXPECT_EQ(p.tracks[0].chain.size(), 2u);
  EXPECT_TRUE(p.tracks[0].automation.lanes.empty());
  EXPECT_TRUE(p.midi_map.empty());
  EXPECT_EQ(depth(), steps + 1);
}

TEST_F(EditingTest, EqBandAdd) {
  add_track("Vox");
  EXPECT_EQ(error("eq_band_add", {{"target", "Vox"}, {"freq", 100}}).rfind("no plugin 'eq' on Vox. There: ", 0), 0u);
  ok("fx_add", {{"target", "Vox"}, {"type", "eq"}});
  EXPECT_EQ(error("eq_band_add", {{"target", "Vox"}}), "missing number 'freq'");
  json band = ok("eq_band_add", {{"target", "Vox"}, {"freq", 250}, {"type", "low_shelf"}, {"slope", 20}});
  EXPECT_EQ(band["band"], 1);
  EXPECT_EQ(band["prefix"], "b1_");
  EXPECT_EQ(band["type"], "low_shelf");
  EXPECT_EQ(band["slope"], 18.0);
  EXPECT_EQ(ok("eq_band_add", {{"target", "Vox"}, {"freq", 900}})["band"], 2);
}

TEST_F(EditingTest, FxCopyOfAKeyedCompressorIsOneStep) {
  add_track("Vox");
  std::string bv = add_track("BV");
  add_track("Harm");
  std::string comp = ok("fx_add", {{"target", "Vox"}, {"type", "compressor"}, {"sidechain", "BV"}})["id"];
  ok("fx_set", {{"target", "Vox"}, {"plugin", comp}, {"params", {{"ratio", 6}}}, {"bypass", true}});
  std::size_t steps = depth();
  json r = ok("fx_copy", {{"from_target", "Vox"}, {"plugin", "compressor"}, {"to_target", json::array({"BV", "harm", bv})}});
  EXPECT_EQ(depth(), steps + 1);
  ASSERT_EQ(r["copies"].size(), 2u);
  EXPECT_EQ(r["copies"][0]["target"], bv);
  EXPECT_EQ(r["copies"][0]["target_name"], "BV");
  EXPECT_EQ(r["copies"][1]["target_name"], "Harm");
  EXPECT_EQ(r["move"], false);
  ASSERT_EQ(r["notes"].size(), 1u);
  EXPECT_EQ(r["notes"][0], "Compressor on BV: key input dropped (it was keyed from this track)");
  Project p = project();
  const Plugin& on_bv = p.tracks[1].chain.at(0);
  const Plugin& on_harm = p.tracks[2].chain.at(0);
  EXPECT_FALSE(on_bv.sidechain.has_value());
  ASSERT_TRUE(on_harm.sidechain.has_value());
  EXPECT_EQ(on_harm.sidechain->source, bv);
  EXPECT_EQ(on_harm.params.at("ratio"), 6.0);
  EXPECT_TRUE(on_harm.bypass);
  EXPECT_NE(on_harm.id, comp);
  ASSERT_TRUE(p.tracks[0].chain.at(0).sidechain.has_value());  // the source keeps its key
  ok("undo");
  EXPECT_TRUE(project().tracks[1].chain.empty());
  EXPECT_TRUE(project().tracks[2].chain.empty());

  EXPECT_EQ(error("fx_copy", {{"from_target", "Vox"}, {"plugin", comp}, {"to_target", json::array({1, 2})}}),
            "'to_target' is empty");
  EXPECT_EQ(error("fx_copy", {{"from_target", "Vox"}, {"plugin", comp}, {"to_target", json::array({"BV", "Harm"})}, {"move", true}}),
            "move=true takes exactly one to_target");
  EXPECT_EQ(error("fx_copy", {{"from_target", "Vox"}, {"plugin", comp}, {"to_target", "vox"}, {"move", true}}),
            "that is the chain it is already on: use fx_move to reorder");
  json moved = ok("fx_copy", {{"from_target", "Vox"}, {"plugin", comp}, {"to_target", "MASTER"}, {"move", true}});
  EXPECT_EQ(moved["copies"][0]["target"], "master");
  EXPECT_EQ(moved["copies"][0]["target_name"], "Master");
  p = project();
  EXPECT_TRUE(p.tracks[0].chain.empty());
  ASSERT_EQ(p.master.chain.size(), 1u);
  // Onto its own chain without index: right after the original.
  ok("fx_add", {{"target", "Vox"}, {"type", "eq"}});
  ok("fx_add", {{"target", "Vox"}, {"type", "reverb"}});
  json self = ok("fx_copy", {{"from_target", "Vox"}, {"plugin", "eq"}, {"to_target", "Vox"}});
  EXPECT_EQ(self["copies"][0]["index"], 1);
}

TEST_F(EditingTest, TrackDuplicateNamesIdsAndAutomation) {
  std::string vox = add_track("Vox");
  std::string comp = ok("fx_add", {{"target", "Vox"}, {"type", "compressor"}})["id"];
  add_track("After");
  json clip_source;
  ASSERT_TRUE(edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
                Track* t = p.find_track(vox);
                t->solo = true;
                t->armed = true;
                t->mute = true;
                t->automation.lanes.push_back(Lane{"volume", true, true, std::nullopt, {Point{0, -3}}});
                t->automation.lanes.push_back(Lane{"fx:" + comp + ":ratio", true, true, std::nullopt, {Point{1, 4}}});
                t->clips.push_back(Clip::new_midi("x", 0, 1, {}));
                p.master.automation.lanes.push_back(Lane{"fx:" + comp + ":ratio", true, true, std::nullopt, {}});
                return json::object();
              }).ok());
  std::size_t steps = depth();
  json first = ok("track_duplicate", {{"track", "Vox"}});
  EXPECT_EQ(first["name"], "Vox copy");
  EXPECT_EQ(depth(), steps + 1);
  json second = ok("track_duplicate", {{"track", vox}, {"name", "   "}});
  EXPECT_EQ(second["name"], "Vox copy 2");
  Project p = project();
  ASSERT_EQ(p.tracks.size(), 4u);
  // Copies sit right after the source; the newest first.
  EXPECT_EQ(p.tracks[1].id, second["id"]);
  EXPECT_EQ(p.tracks[2].id, first["id"]);
  EXPECT_EQ(p.tracks[3].name, "After");
  const Track& copy = p.tracks[2];
  EXPECT_NE(copy.id, vox);
  ASSERT_EQ(copy.chain.size(), 1u);
  EXPECT_NE(copy.chain[0].id, comp);
  EXPECT_FALSE(copy.solo);
  EXPECT_FALSE(copy.armed);
  EXPECT_TRUE(copy.mute);
  ASSERT_EQ(copy.automation.lanes.size(), 2u);
  EXPECT_EQ(copy.automation.lanes[0].param, "volume");
  EXPECT_EQ(copy.automation.lanes[1].param, "fx:" + copy.chain[0].id + ":ratio");
  ASSERT_EQ(copy.clips.size(), 1u);
  EXPECT_NE(copy.clips[0].id, p.tracks[0].clips[0].id);
  ASSERT_EQ(p.master.automation.lanes.size(), 1u);
  EXPECT_EQ(p.master.automation.lanes[0].param, "fx:" + comp + ":ratio");

  json bare = ok("track_duplicate", {{"track", "Vox"}, {"clips", false}, {"automation", false}, {"name", " Lead "}});
  EXPECT_EQ(bare["name"], " Lead ");
  p = project();
  const Track* b = p.find_track(bare["id"].get<std::string>());
  EXPECT_TRUE(b->clips.empty());
  EXPECT_TRUE(b->automation.lanes.empty());
  EXPECT_EQ(b->chain.size(), 1u);
  // A track already named VOX COPY counts as taken.
  ok("track_set", {{"track", first["id"]}, {"name", "VOX COPY"}});
  ok("track_set", {{"track", second["id"]}, {"name", "other"}});
  EXPECT_EQ(ok("track_duplicate", {{"track", "Vox"}})["name"], "Vox copy 2");
}

}  // namespace
}  // namespace vornell::testing_editing
