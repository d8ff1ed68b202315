#include <gtest/gtest.h>

#include "engine/sounds/building.h"
#include "sounds_fixture.h"

namespace vornell {
namespace {

using nlohmann::json;
using testing_support::SoundsTest;

class TrackCreateTest : public SoundsTest {
 protected:
  const Track& track(const json& r) {
    snap_ = project();
    const Track* t = snap_.find_track(r["track"].get<std::string>());
    EXPECT_NE(t, nullptr);
    return *t;
  }
  Project snap_;
};

TEST_F(TrackCreateTest, NamesAreNumberedOrKeptAsGiven) {
  EXPECT_EQ(ok("track_create", {{"type", "audio"}})["name"], "Audio 1");
  EXPECT_EQ(ok("track_create", {{"type", "bus"}})["name"], "Bus 1");
  ok("track_add", {{"kind", "audio"}, {"name", "audio 2"}});
  EXPECT_EQ(ok("track_create", {{"type", "audio"}})["name"], "Audio 3");
  EXPECT_EQ(ok("track_create", {{"type", "audio"}, {"name", "Vox"}})["name"], "Vox");
  EXPECT_EQ(ok("track_create", {{"type", "audio"}, {"name", "Vox"}})["name"], "Vox");
  EXPECT_EQ(ok("track_create", {{"type", "instrument"}, {"name", "Vox"}})["name"], "Vox 2");
  EXPECT_EQ(ok("track_create", {{"type", "drums"}})["name"], "Drums");
  EXPECT_EQ(ok("track_create", {{"type", "drums"}})["name"], "Drums 2");
  EXPECT_EQ(ok("track_create", {{"type", "drums"}, {"name", "drums"}})["name"], "drums 3");
}

TEST_F(TrackCreateTest, AudioTracksTakeTheNextFreeInput) {
  json a = ok("track_create", {{"type", "audio"}});
  json b = ok("track_create", {{"type", "audio"}});
  EXPECT_EQ(a["input"], json::array({0}));
  EXPECT_EQ(b["input"], json::array({1}));
  json bus = ok("track_create", {{"type", "bus"}, {"sound", "Warm Pad"}});
  EXPECT_EQ(bus["input"], json::array({0}));
  EXPECT_TRUE(bus["instrument"].is_null());
  EXPECT_TRUE(bus["clip"].is_null());
  EXPECT_EQ(bus["kind"], "bus");
}

TEST_F(TrackCreateTest, ADrumTrackGetsAKitAndAStarterBeatInOneUndoStep) {
  ok("track_create", {{"type", "audio"}, {"arm", true}});
  const std::size_t before = depth();
  json r = ok("track_create", {{"type", "drums"}});
  EXPECT_EQ(r["name"], "Drums");
  EXPECT_EQ(r["instrument"], "Drum Kit");
  EXPECT_EQ(r["id"], r["track"]);
  const Track& t = track(r);
  ASSERT_EQ(t.clips.size(), 1u);
  EXPECT_EQ(t.clips[0].name, "Beat");
  EXPECT_EQ(t.clips[0].id, r["clip"]);
  EXPECT_NEAR(t.clips[0].length, 8.0, 1e-9);  // 4 bars of 4/4 at 120 bpm
  EXPECT_EQ(t.clips[0].notes.size(), 52u);
  EXPECT_EQ(depth(), before + 1);

  json armed = ok("track_create", {{"type", "drums"}, {"arm", true}, {"pattern", "none"}});
  EXPECT_TRUE(armed["clip"].is_null());
  Project p = project();
  EXPECT_EQ(std::count_if(p.tracks.begin(), p.tracks.end(), [](const Track& x) { return x.armed; }), 1);
  EXPECT_TRUE(p.find_track(armed["track"].get<std::string>())->armed);
  EXPECT_TRUE(p.find_track(armed["track"].get<std::string>())->clips.empty());
  ok("undo");
  p = project();
  EXPECT_EQ(p.tracks.size(), 2u);
  EXPECT_TRUE(p.tracks[0].armed);  // the earlier arming is back
}

TEST_F(TrackCreateTest, StarterPatternsByPartOfTheirName) {
  const std::pair<json, const char*> picks[] = {{"four", "Four on the Floor"}, {"trap", "Trap Hats"},   {"beat", "Backbeat"},
                                                {"BOOM BAP", "Boom Bap"},      {"", "Backbeat"},        {7, "Backbeat"}};
  for (const auto& [pattern, name] : picks) {
    json r = ok("track_create", {{"type", "drums"}, {"pattern", pattern}});
    const Track& t = track(r);
    ASSERT_EQ(t.clips.size(), 1u) << pattern;
    // The clip holds the named row's notes: the first step of Trap Hats' kick
    // and every row's downbeat kick are there, and Four on the Floor has a clap.
    std::size_t claps = std::count_if(t.clips[0].notes.begin(), t.clips[0].notes.end(), [](const Note& n) { return n.pitch == 39; });
    EXPECT_EQ(claps > 0, std::string(name) == "Four on the Floor" || std::string(name) == "Trap Hats") << pattern;
  }
  EXPECT_EQ(error("track_create", {{"type", "drums"}, {"pattern", "polka"}}),
            "no pattern 'polka'. Patterns: Backbeat, Four on the Floor, Boom Bap, Half-Time, Trap Hats, Shuffle, Breakbeat, Ballad");
  for (const char* none : {"none", "NONE", "None"})
    EXPECT_TRUE(ok("track_create", {{"type", "drums"}, {"pattern", none}})["clip"].is_null()) << none;
}

TEST_F(TrackCreateTest, PatternStartIsSecondsAndNeverNegative) {
  const std::pair<json, double> starts[] = {{-5, 0.0}, {0, 0.0}, {8, 8.0}, {json::array(), 0.0}};
  for (const auto& [start, at] : starts) {
    json r = ok("track_create", {{"type", "drums"}, {"start", start}});
    EXPECT_DOUBLE_EQ(track(r).clips[0].start, at) << start;
  }
}

TEST_F(TrackCreateTest, InstrumentsFromSoundsAndTheFallback) {
  json keys = ok("track_create", {{"type", "instrument"}});
  EXPECT_EQ(keys["name"], "Keys");
  EXPECT_EQ(keys["instrument"], "Basic Synth");
  EXPECT_EQ(track(keys).instrument->state, "preset:Soft Keys");
  EXPECT_EQ(ok("track_create", {{"type", "instrument"}})["name"], "Keys 2");
  json deep = ok("track_create", {{"type", "instrument"}, {"sound", "kit:Deep"}});
  EXPECT_EQ(deep["name"], "Drums");
  EXPECT_EQ(deep["instrument"], "Deep Kit");
  EXPECT_EQ(track(deep).instrument->params.at("kit"), 1);
  EXPECT_TRUE(deep["clip"].is_null());
  json pluck = ok("track_create", {{"type", "drums"}, {"sound", "preset:synth:Pluck"}});
  EXPECT_EQ(pluck["instrument"], "Basic Synth");
  EXPECT_FALSE(pluck["clip"].is_null());
  json audio = ok("track_create", {{"type", "audio"}, {"sound", "Warm Pad"}});
  EXPECT_TRUE(audio["instrument"].is_null());

  const std::size_t before = project().tracks.size();
  EXPECT_EQ(error("track_create", {{"type", 5}}), "missing 'type' (audio, instrument, drums, bus)");
  EXPECT_EQ(error("track_create"), "missing 'type' (audio, instrument, drums, bus)");
  EXPECT_EQ(error("track_create", {{"type", "Audio"}}), "unknown track type 'Audio' — audio, instrument, drums or bus");
  EXPECT_EQ(error("track_create", {{"type", "instrument"}, {"sound", "zzzz qqqq"}}).rfind("no sound 'zzzz qqqq'", 0), 0u);
  EXPECT_EQ(error("track_create", {{"type", "instrument"}, {"sound", "Backbeat"}}), "'Backbeat' is not an instrument");
  EXPECT_EQ(project().tracks.size(), before);
  // `arm` counts only as a boolean.
  EXPECT_EQ(ok("track_create", {{"type", "audio"}, {"arm", 1}})["armed"], false);
}

class FxReplaceTest : public SoundsTest {
 protected:
  std::vector<std::string> chain_types(const std::string& track_id) {
    Project p = project();
    std::vector<std::string> out;
    const std::vector<Plugin>& chain = track_id == "master" ? p.master.chain : p.find_track(track_id)->chain;
    for (const Plugin& d : chain) out.push_back(d.type);
    return out;
  }
};

TEST_F(FxReplaceTest, TheMiddleOfThreeIsReplacedInPlace) {
  std::string t = ok("track_create", {{"type", "audio"}, {"name", "Vox"}})["track"];
  ok("fx_add", {{"target", t}, {"type", "eq"}});
  json old = ok("fx_add", {{"target", t}, {"type", "gate"}});
  ok("fx_add", {{"target", t}, {"type", "reverb"}});
  ok("fx_set", {{"target", t}, {"plugin", "gate"}, {"bypass", true}});
  json r = ok("fx_replace", {{"target", "Vox"}, {"plugin", "gate"}, {"with", "fx:compressor"}});
  EXPECT_EQ(r["index"], 1);
  EXPECT_EQ(r["name"], "Compressor");
  EXPECT_EQ(r["type"], "compressor");
  EXPECT_EQ(r["replaced"], "Gate");
  EXPECT_EQ(r["track"], t);
  EXPECT_EQ(chain_types(t), (std::vector<std::string>{"eq", "compressor", "reverb"}));
  Project p = project();
  EXPECT_FALSE(p.find_track(t)->chain[1].bypass);
  EXPECT_NE(p.find_track(t)->chain[1].id, p.find_track(t)->chain[0].id);
}

TEST_F(FxReplaceTest, PresetsByNameOrReference) {
  std::string t = ok("track_create", {{"type", "audio"}})["track"];
  ok("fx_add", {{"target", t}, {"type", "compressor"}});
  json r = ok("fx_replace", {{"target", t}, {"plugin", "compressor"}, {"with", "vocal clarity"}, {"params", {{"b5_gain", -3}, {"note", "x"}}}});
  EXPECT_EQ(r["name"], "Vocal Clarity");
  Plugin eq = project().find_track(t)->chain[0];
  EXPECT_EQ(eq.type, "eq");
  EXPECT_EQ(eq.params.at("b1_type"), 3);
  EXPECT_EQ(eq.params.at("b1_on"), 1);
  EXPECT_EQ(eq.params.at("b4_gain"), 2.5);
  EXPECT_EQ(eq.params.at("b5_gain"), -3);
  json again = ok("fx_replace", {{"target", t}, {"plugin", "Vocal Clarity"}, {"with", "fxpreset:eq:Vocal Clarity"}});
  EXPECT_EQ(again["name"], "Vocal Clarity");
  json rider = ok("fx_replace", {{"target", t}, {"plugin", "eq"}, {"with", "Podcast Voice"}});
  EXPECT_EQ(rider["type"], "rider");
  json opto = ok("fx_replace", {{"target", t}, {"plugin", "rider"}, {"with", "fxpreset:opto:Podcast Voice"}});
  EXPECT_EQ(opto["type"], "opto");
  // A reference with its kind in capitals is no preset; it names no device either.
  EXPECT_EQ(error("fx_replace", {{"target", t}, {"plugin", "opto"}, {"with", "fxpreset:EQ:Vocal Clarity"}}).rfind("unknown plugin", 0), 0u);
}

TEST_F(FxReplaceTest, RefusalsLeaveTheChainAlone) {
  std::string t = ok("track_create", {{"type", "instrument"}, {"name", "Keys"}})["track"];
  ok("fx_add", {{"target", t}, {"type", "eq"}});
  const std::size_t before = depth();
  EXPECT_EQ(error("fx_replace"), "missing 'target'");
  EXPECT_EQ(error("fx_replace", {{"target", t}}), "missing 'plugin'");
  EXPECT_EQ(error("fx_replace", {{"target", t}, {"plugin", "eq"}}), "missing 'with'");
  EXPECT_EQ(error("fx_replace", {{"target", t}, {"plugin", "eq"}, {"with", "synth"}}),
            "'Basic Synth' is an instrument — use track_set_instrument");
  EXPECT_EQ(error("fx_replace", {{"target", t}, {"plugin", "instrument"}, {"with", "compressor"}}),
            "'Basic Synth' is the track's instrument, not an insert — use track_set_instrument");
  EXPECT_EQ(error("fx_replace", {{"target", t}, {"plugin", "eq"}, {"with", "compressor"}, {"params", {{"nope", 1}}}}).empty(), false);
  EXPECT_EQ(error("fx_replace", {{"target", t}, {"plugin", "gate"}, {"with", "nothing-here"}}).rfind("no plugin 'gate'", 0), 0u);
  EXPECT_EQ(depth(), before);
  EXPECT_EQ(chain_types(t), (std::vector<std::string>{"eq"}));
}

TEST_F(FxReplaceTest, MasterMeansTheMasterChainOnlyWhenSpelledSo) {
  std::string t = ok("track_create", {{"type", "audio"}, {"name", "Master"}})["track"];
  ok("fx_add", {{"target", t}, {"type", "eq"}});
  ok("sound_add", {{"id", "fx:eq"}, {"track", "master"}});
  json m = ok("fx_replace", {{"target", "master"}, {"plugin", "eq"}, {"with", "limiter"}});
  EXPECT_EQ(m["track"], "master");
  EXPECT_EQ(chain_types("master"), (std::vector<std::string>{"limiter"}));
  EXPECT_EQ(chain_types(t), (std::vector<std::string>{"eq"}));
  json named = ok("fx_replace", {{"target", "MASTER"}, {"plugin", "eq"}, {"with", "gate"}});
  EXPECT_EQ(named["track"], t);
  EXPECT_EQ(chain_types(t), (std::vector<std::string>{"gate"}));
  EXPECT_EQ(chain_types("master"), (std::vector<std::string>{"limiter"}));
}

class SoundAddTest : public SoundsTest {};

TEST_F(SoundAddTest, AChainOnTheMasterIsOneUndoStep) {
  json r = ok("sound_add", {{"id", "chain:Rap Vocal"}, {"track", "MASTER"}});
  EXPECT_EQ(r["track"], "master");
  EXPECT_EQ(r["created_track"], false);
  ASSERT_EQ(r["plugins"].size(), 9u);
  EXPECT_EQ(r["plugin"], r["plugins"][8]["id"]);
  const char* kinds[] = {"rider", "resonance", "fet", "saturator", "opto", "deesser", "tubeeq", "delay", "reverb"};
  Project p = project();
  ASSERT_EQ(p.master.chain.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(p.master.chain[i].type, kinds[i]);
  EXPECT_EQ(p.master.chain[5].name, "De-esser");
  EXPECT_EQ(p.master.chain[0].name, "Rap Vocal");
  EXPECT_EQ(depth(), 1u);
  ok("undo");
  EXPECT_TRUE(project().master.chain.empty());
  EXPECT_EQ(ok("sound_add", {{"id", "fx:eq"}, {"track", "Master"}})["track"], "master");
  EXPECT_EQ(error("sound_add", {{"id", "fx:eq"}, {"track", "master "}}).rfind("no track", 0), 0u);
}

TEST_F(SoundAddTest, AFailingStepLeavesNothing) {
  ok("track_create", {{"type", "audio"}, {"name", "Vox"}});
  const std::size_t before = depth();
  EXPECT_EQ(error("sound_add", {{"id", "Vocal Chain"}}), "'Vocal Chain' is an effect — say which track it goes on (or \"master\")");
  EXPECT_EQ(error("sound_add", {{"id", "inst:synth"}, {"track", "nobody"}}).rfind("no track 'nobody'", 0), 0u);
  // A chop preset names an instrument kind: the whole addition is refused.
  SoundItem chop{"fxpreset:chop:Raw Pads", "Raw Pads", "", "", "", "effect_preset", false};
  CommandResult r = add_sound_effects(*engine, "Vox", chop);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "'Chop' is an instrument");
  EXPECT_EQ(depth(), before);
  EXPECT_TRUE(project().tracks[0].chain.empty());
  EXPECT_EQ(error("sound_add"), "missing 'id'");
  EXPECT_EQ(error("sound_add", {{"id", 4}}), "missing 'id'");
}

TEST_F(SoundAddTest, PatternBarsAreClampedAndRead) {
  const std::pair<json, double> bars[] = {{0, 1}, {1000, 64}, {2.9, 2}, {"8", 4}, {-3, 1}};
  for (const auto& [b, expected] : bars) {
    json r = ok("sound_add", {{"id", "pattern:Backbeat"}, {"bars", b}});
    EXPECT_EQ(r["created_track"], true);
    Project p = project();
    const Track* t = p.find_track(r["track"].get<std::string>());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->instrument->type, "drums");
    EXPECT_NEAR(t->clips[0].length, expected * 2.0, 1e-9) << b;
  }
  json at = ok("sound_add", {{"id", "Backbeat"}, {"start", -5}});
  EXPECT_DOUBLE_EQ(project().find_track(at["track"].get<std::string>())->clips[0].start, 0.0);
}

TEST_F(SoundAddTest, InstrumentsAndKinds) {
  json pad = ok("sound_add", {{"id", "warm pad"}});
  EXPECT_EQ(pad["sound"], "Warm Pad");
  EXPECT_EQ(pad["created_track"], true);
  Project p = project();
  EXPECT_EQ(p.find_track(pad["track"].get<std::string>())->name, "Warm Pad");
  json kit = ok("sound_add", {{"id", "kit:Dusty"}, {"track", pad["track"]}});
  EXPECT_EQ(kit["created_track"], false);
  EXPECT_EQ(project().find_track(pad["track"].get<std::string>())->instrument->name, "Dusty Kit");
}

TEST_F(SoundAddTest, AFailingSynthPatchRemovesOnlyTheTrackItAdded) {
  ok("track_create", {{"type", "audio"}, {"name", "Keep"}});
  const std::size_t before = depth();
  const std::size_t tracks = project().tracks.size();
  // Neither synth's patch command is in this build: the added track goes.
  std::string e = error("sound_add", {{"id", "preset:velune:Anything"}});
  EXPECT_FALSE(e.empty());
  EXPECT_EQ(project().tracks.size(), tracks);
  EXPECT_EQ(depth(), before);
  (void)run("sound_add", {{"id", "preset:velune:Anything"}, {"gesture", "fresh"}});
  EXPECT_EQ(project().tracks.size(), tracks);
  EXPECT_EQ(depth(), before);
  // Joining an earlier step: that step stays as it was.
  ok("track_create", {{"type", "bus"}, {"gesture", "g7"}});
  const std::size_t joined = depth();
  (void)run("sound_add", {{"id", "preset:mirrel:Anything"}, {"gesture", "g7"}});
  EXPECT_EQ(depth(), joined);
  EXPECT_EQ(project().tracks.size(), tracks + 1);
  ok("undo");
  EXPECT_EQ(project().tracks.size(), tracks);
}

}  // namespace
}  // namespace vornell
