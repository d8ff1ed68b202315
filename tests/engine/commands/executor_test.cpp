#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "engine/commands/command.h"
#include "engine/commands/routing.h"
#include "engine/commands/transaction.h"
#include "engine/dsp/catalogue.h"
#include "engine/graph/graph.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/engine.h"
#include "engine_fixture.h"

namespace vornell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class Executor : public testing_support::EngineCommandTest {
 protected:
  // Adds tracks straight through the edit transaction (one undo step).
  std::vector<std::string> add_tracks(std::vector<std::pair<std::string, TrackKind>> specs) {
    std::vector<std::string> ids;
    CommandResult r = edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
      for (auto& [name, kind] : specs) {
        Track t = Track::create(kind, name, p.tracks.size());
        t.output = "master";
        ids.push_back(t.id);
        p.tracks.push_back(std::move(t));
      }
      return json::object();
    });
    EXPECT_TRUE(r.ok());
    return ids;
  }

  // Changes the project directly through the edit transaction.
  void project_mut(const std::function<void(Project&)>& change) {
    CommandResult r = edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
      change(p);
      return json::object();
    });
    EXPECT_TRUE(r.ok());
  }

  std::string add_device(const std::string& track, const std::string& type, const std::string& name) {
    std::string id = new_id("fx");
    CommandResult r = edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
      Plugin d;
      d.id = id;
      d.type = type;
      d.name = name;
      (track == "master" ? p.master.chain : p.find_track(track)->chain).push_back(d);
      return json::object();
    });
    EXPECT_TRUE(r.ok());
    return id;
  }
};

TEST_F(Executor, UnknownNamesAndEmptyHistory) {
  for (const char* name : {"Undo", "undox", "", "project_gett", "redo "}) {
    EXPECT_EQ(error(name), "unknown command '" + std::string(name) + "'");
  }
  EXPECT_EQ(error("undo"), "nothing to undo");
  EXPECT_EQ(error("redo"), "nothing to redo");
  // An alias call whose arguments are not an object is not rewritten.
  EXPECT_EQ(error("fx_get", json::array()), "unknown command 'fx_get'");
}

TEST_F(Executor, UndoHistoryHoldsThreeHundredSteps) {
  for (int i = 0; i <= 300; ++i) ok("project_set", {{"name", "n" + std::to_string(i)}});
  EXPECT_EQ(depth(), 300u);
  EXPECT_EQ(engine->undo_depth.load(), 300u);
  json last;
  for (int i = 0; i < 300; ++i) last = ok("undo");
  EXPECT_EQ(last["undo_depth"], 0);
  EXPECT_EQ(last["redo_depth"], 300);
  EXPECT_EQ(project().name, "n0");
  EXPECT_EQ(error("undo"), "nothing to undo");
  // Redo walks all the way back; the redo stack is bounded as well.
  for (int i = 0; i < 300; ++i) ok("redo");
  EXPECT_EQ(project().name, "n300");
  EXPECT_EQ(error("redo"), "nothing to redo");
}

TEST_F(Executor, GestureMergesOneDragIntoOneStep) {
  std::vector<std::string> ids = add_tracks({{"Bass", TrackKind::audio}});
  std::size_t before = depth();
  auto set_volume = [&](double db, std::optional<std::string> gesture) {
    GestureScope scope(std::move(gesture));
    CommandResult r = edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
      p.find_track(ids[0])->volume_db = db;
      return json::object();
    });
    ASSERT_TRUE(r.ok());
  };
  set_volume(-1, "drag-1");
  set_volume(-2, "drag-1");
  set_volume(-3, "drag-1");
  EXPECT_EQ(depth(), before + 1);
  set_volume(-4, std::nullopt);
  set_volume(-5, std::nullopt);
  set_volume(-6, std::nullopt);
  EXPECT_EQ(depth(), before + 4);

  // Through the entry: the gesture argument of each call.
  std::size_t mid = depth();
  for (double db : {-10.0, -20.0, -30.0}) ok("transport_set", {{"metronome_db", db}, {"gesture", "knob"}});
  EXPECT_EQ(depth(), mid + 1);
  ok("undo");
  EXPECT_EQ(project().metronome_db, 0.0);
  // A gesture given as a number is no gesture.
  for (double db : {-11.0, -12.0}) ok("transport_set", {{"metronome_db", db}, {"gesture", 7}});
  EXPECT_EQ(depth(), mid + 2);
}

TEST_F(Executor, TrackSetVolumeDragIsOneStep) {
  std::vector<std::string> ids = add_tracks({{"Bass", TrackKind::audio}});
  std::size_t before = depth();
  for (double db : {-1.0, -2.0, -3.0}) ok("track_set", {{"track", ids[0]}, {"volume_db", db}, {"gesture", "fader"}});
  EXPECT_EQ(depth(), before + 1);
  for (double db : {-4.0, -5.0, -6.0}) ok("track_set", {{"track", "bass"}, {"volume_db", db}});
  EXPECT_EQ(depth(), before + 4);
  EXPECT_EQ(project().find_track(ids[0])->volume_db, -6.0);
  ok("undo");
  ok("undo");
  ok("undo");
  ok("undo");
  EXPECT_EQ(project().find_track(ids[0])->volume_db, 0.0);
}

TEST_F(Executor, UndoForgetsTheGestureItMovedAcross) {
  ok("project_set", {{"name", "a"}, {"gesture", "g"}});
  ok("project_set", {{"name", "b"}, {"gesture", "g"}});
  EXPECT_EQ(depth(), 1u);
  ok("undo");
  EXPECT_EQ(depth(), 0u);
  // The same gesture id after undo starts a new step instead of vanishing
  // into a step that is no longer on the stack.
  ok("project_set", {{"name", "c"}, {"gesture", "g"}});
  EXPECT_EQ(depth(), 1u);
  ok("undo");
  EXPECT_EQ(project().name, "Untitled");
  // A new edit clears the redo stack.
  ok("project_set", {{"name", "d"}});
  EXPECT_EQ(error("redo"), "nothing to redo");
}

TEST_F(Executor, AGestureBelongsToItsOwnCall) {
  std::size_t before = depth();
  auto rename = [&](const std::string& name) {
    CommandResult r = edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
      p.name = name;
      return json::object();
    });
    ASSERT_TRUE(r.ok());
  };
  GestureScope drag(std::string("drag"));
  rename("a");
  // Another caller running while this one's gesture is set carries none, so
  // its edit is a step of its own and is never folded into the drag.
  std::thread other([&] { rename("from another thread"); });
  other.join();
  EXPECT_EQ(depth(), before + 2);
  rename("b");
  EXPECT_EQ(depth(), before + 3);  // the last edit was not the drag's any more
  rename("c");
  EXPECT_EQ(depth(), before + 3);
}

TEST_F(Executor, TimeTextIsConvertedOnlyUnderTimeKeys) {
  ok("project_set", {{"bpm", 120}});
  // A bar lasts 2 s; bar 17 starts at 32 s.
  Result<json> r = normalize_time_args(*engine, json{{"start", "bar 17"}, {"length", "8 bars"}, {"name", "bar 2"},
                                                     {"clips", {{{"start", "bar 3"}}}}, {"end", 5}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["start"], 32.0);
  EXPECT_EQ((*r)["length"], 16.0);
  EXPECT_EQ((*r)["name"], "bar 2");
  EXPECT_EQ((*r)["clips"][0]["start"], "bar 3");
  EXPECT_EQ((*r)["end"], 5);
  Result<json> from_zero = normalize_time_args(*engine, json{{"length", "2 bars"}});
  ASSERT_TRUE(from_zero.ok());
  EXPECT_EQ((*from_zero)["length"], 4.0);
  Result<json> negative = normalize_time_args(*engine, json{{"start", "bar 17"}, {"length", "-2 bars"}});
  ASSERT_TRUE(negative.ok());
  EXPECT_EQ((*negative)["length"], 4.0);
  Result<json> bad = normalize_time_args(*engine, json{{"start", "no such place"}, {"end", "bar 2"}});
  EXPECT_FALSE(bad.ok());
  Result<json> list = normalize_time_args(*engine, json::array({"bar 2"}));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list, json::array({"bar 2"}));
}

TEST_F(Executor, ProjectSetIsAllOrNothing) {
  ok("project_set", {{"name", "Keep"}});
  std::size_t before = depth();
  EXPECT_EQ(error("project_set", {{"name", "A"}, {"bpm", 10}}), "bpm must be 20–400");
  EXPECT_EQ(project().name, "Keep");
  EXPECT_EQ(depth(), before);
  EXPECT_EQ(error("project_set", {{"bpm", 400.5}}), "bpm must be 20–400");
  EXPECT_EQ(error("project_set", {{"bpm", 19.99}}), "bpm must be 20–400");
  EXPECT_EQ(error("project_set", {{"key", "H"}}), "unknown key 'H'");
  json r = ok("project_set", {{"bpm", 400}, {"key", "Db"}, {"scale", "Dorian"}, {"time_sig", {0, 64}}});
  EXPECT_EQ(r, (json{{"bpm", 400.0}, {"key", "C#"}, {"scale", "dorian"}, {"time_sig", {1, 32}}}));
  EXPECT_EQ(ok("project_set", {{"time_sig", {3, "x"}}})["time_sig"], json({3, 4}));
  EXPECT_EQ(ok("project_set", {{"time_sig", {6, 8, 1}}})["time_sig"], json({3, 4}));
  // Values already in place add no step.
  std::size_t now = depth();
  ok("project_set", {{"bpm", "120"}});
  ok("project_set", {{"key", "c#"}});
  EXPECT_EQ(depth(), now);
}

TEST_F(Executor, TimeArgumentsAreConvertedAtTheEntry) {
  ok("project_set", {{"bpm", 120}});
  // At 120 bpm in 4/4 a bar lasts two seconds; bar 3 starts at 4 s.
  EXPECT_EQ(ok("transport_seek", {{"time", "bar 3"}})["position"], 4.0);
  EXPECT_EQ(ok("transport_seek", {{"time", 12}})["position"], 12.0);
  EXPECT_EQ(error("transport_seek", {{"time", true}}), "missing number 'time'");
  json set = ok("transport_set", {{"loop_start", "bar 2"}, {"loop_end", -1}});
  EXPECT_EQ(set["loop_start"], 2.0);
  EXPECT_EQ(set["loop_end"], 0.0);
  CommandResult bad = run("transport_set", {{"loop_start", "nowhere at all"}, {"loop_end", 3}});
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(project().loop_end, 0.0);
}

TEST_F(Executor, TransportSetClampsAndReportsSettings) {
  json r = ok("transport_set", {{"metronome_db", -100}, {"metronome_pan", 3}, {"loop_start", 10}, {"loop_end", 4},
                                {"metronome", true}, {"loop_enabled", "yes"}});
  EXPECT_EQ(r, (json{{"loop_enabled", false},
                     {"loop_start", 10.0},
                     {"loop_end", 4.0},
                     {"metronome", true},
                     {"metronome_db", -60.0},
                     {"metronome_pan", 1.0}}));
}

TEST_F(Executor, PlayWithoutOutputStillSeeksAndCancelsCountIn) {
  engine->audio->preview.count_in.store(true);
  engine->audio->output_running.store(false);
  EXPECT_EQ(error("transport_play", {{"from", 2}}), "no audio output is open — use audio_configure");
  EXPECT_FALSE(engine->audio->preview.count_in.load());
  EXPECT_EQ(engine->audio->position.load(), 96000u);  // 2 s at 48 kHz
  EXPECT_FALSE(engine->audio->playing.load());
  error("transport_play", {{"from", -3}});
  EXPECT_EQ(engine->audio->position.load(), 0u);
}

TEST_F(Executor, LatencyReportOfTheCurrentGraph) {
  json report = ok("latency_get");
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["total_samples"], 0);
}

TEST_F(Executor, StopTwiceReturnsToTheStart) {
  ok("transport_seek", {{"time", 1}});
  EXPECT_GT(engine->audio->position.load(), 0u);
  engine->audio->playing.store(true);
  EXPECT_EQ(ok("transport_stop"), json({{"playing", false}}));
  EXPECT_GT(engine->audio->position.load(), 0u);
  ok("transport_stop");
  EXPECT_EQ(engine->audio->position.load(), 0u);
}

TEST_F(Executor, VolumeEditKeepsProcessorsAndBuildsOneGraph) {
  std::vector<std::string> ids = add_tracks({{"Keys", TrackKind::audio}});
  std::string comp = add_device(ids[0], "compressor", "Compressor");
  std::shared_ptr<SharedDevice> before_device;
  std::uint64_t generation = 0;
  {
    EngineLock g = lock_project(*engine);
    ASSERT_TRUE(g->devices.count(comp));
    before_device = g->devices[comp];
    generation = g->graph_generation;
  }
  std::shared_ptr<Graph> before_graph = engine->audio->load_graph();
  CommandResult r = edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
    p.find_track(ids[0])->volume_db = -6;
    return json::object();
  });
  ASSERT_TRUE(r.ok());
  EngineLock g = lock_project(*engine);
  EXPECT_EQ(g->devices[comp], before_device);
  EXPECT_EQ(g->graph_generation, generation + 1);
  EXPECT_NE(engine->audio->load_graph(), before_graph);
}

TEST_F(Executor, SidechainLoopIsRefusedAndKeysFollowTracks) {
  std::vector<std::string> ids = add_tracks({{"Pad", TrackKind::audio}, {"Verb", TrackKind::bus}});
  const std::string& pad = ids[0];
  const std::string& bus = ids[1];
  CommandResult routed = edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
    p.find_track(pad)->output = bus;
    return json::object();
  });
  ASSERT_TRUE(routed.ok());
  std::string comp = add_device(pad, "compressor", "Glue");
  Project before = project();
  std::size_t steps = depth();
  EXPECT_EQ(error("fx_sidechain", {{"target", "Pad"}, {"plugin", "Glue"}, {"source", "Verb"}}),
            "that would make a feedback loop: Glue on 'Pad' would be keyed from 'Verb', but 'Verb' already depends "
            "on 'Pad' (it is fed by it, or keyed from it). Key it from a track that does not pass through 'Pad', "
            "or change the routing first.");
  EXPECT_TRUE(project().eq(before));
  EXPECT_EQ(depth(), steps);

  // A key from a track that is not on the loop is fine; removing that track
  // removes the key.
  std::vector<std::string> more = add_tracks({{"Kick", TrackKind::audio}});
  json keyed = ok("fx_sidechain", {{"target", "Pad"}, {"plugin", comp}, {"source", "kick"}});
  EXPECT_EQ(keyed["sidechain"], (json{{"source", more[0]}, {"source_name", "Kick"}, {"post_fader", false}}));
  std::size_t keyed_depth = depth();
  ok("fx_sidechain", {{"target", "Pad"}, {"plugin", comp}, {"source", "Kick"}});
  EXPECT_EQ(depth(), keyed_depth);  // the same key again is no step
  EXPECT_EQ(ok("fx_sidechain", {{"target", "Pad"}, {"plugin", comp}, {"post_fader", true}})["sidechain"]["post_fader"],
            true);
  CommandResult removed = edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
    erase_if(p.tracks, [&](const Track& t) { return t.id == more[0]; });
    return json::object();
  });
  ASSERT_TRUE(removed.ok());
  EXPECT_FALSE(project().find_track(pad)->chain[0].sidechain.has_value());

  EXPECT_EQ(error("fx_sidechain", {{"target", "Pad"}, {"plugin", comp}, {"source", "MASTER"}}),
            "the master cannot be a key source — key from a track or a bus");
  EXPECT_EQ(error("fx_sidechain", {{"target", "Pad"}, {"plugin", comp}, {"source", "pad"}}),
            "'pad' is the track the plugin is on — without a sidechain it already listens to its own input. Pick "
            "another track or bus, or \"none\".");
  EXPECT_EQ(error("fx_sidechain", {{"target", "Pad"}, {"plugin", comp}}),
            "missing 'source': a track or bus id/name, or \"none\" to go back to the plugin's own input");
  std::string verb = add_device(pad, "reverb", "Room");
  EXPECT_EQ(error("fx_sidechain", {{"target", "Pad"}, {"plugin", verb}, {"source", "Verb"}}),
            "'Room' has no key input. Sidechain works on the built-in compressor, gate, multiband, buscomp, vocoder "
            "(sidechain inputs of VST3/AU plugins are not connected yet).");
  EXPECT_EQ(error("fx_sidechain", {{"plugin", comp}}), "missing 'target'");
  EXPECT_EQ(ok("fx_sidechain", {{"target", "Pad"}, {"plugin", comp}, {"source", "NONE"}})["sidechain"], nullptr);
}

TEST_F(Executor, DuckPutsOneKeyedCompressorPerPair) {
  std::vector<std::string> ids = add_tracks({{"Bass", TrackKind::audio}, {"Kick", TrackKind::audio}, {"Room", TrackKind::bus}});
  json first = ok("duck", {{"target", "Bass"}, {"source", "kick"}});
  EXPECT_EQ(first["name"], "Ducker");
  EXPECT_EQ(first["created"], true);
  EXPECT_EQ(first["sidechain"], (json{{"source", ids[1]}, {"source_name", "Kick"}, {"post_fader", false}}));
  EXPECT_EQ(first["depth_db"], 6.0);
  EXPECT_EQ(first["attack_ms"], 5.0);
  EXPECT_EQ(first["release_ms"], 150.0);
  json again = ok("duck", {{"target", "Bass"}, {"source", "Kick"}, {"depth_db", 10}, {"release_ms", 80}});
  EXPECT_EQ(again["created"], false);
  EXPECT_EQ(again["plugin"], first["plugin"]);
  EXPECT_EQ(again["depth_db"], 10.0);
  EXPECT_EQ(again["release_ms"], 80.0);
  ASSERT_EQ(project().find_track(ids[0])->chain.size(), 1u);

  EXPECT_EQ(error("duck", {{"source", "Kick"}}), "missing 'target' (what gets turned down)");
  EXPECT_EQ(error("duck", {{"target", "Bass"}}), "missing 'source' (what it makes room for)");
  EXPECT_EQ(error("duck", {{"target", "Bass"}, {"source", "Master"}}),
            "the master cannot be a key source — key from a track or a bus");
  // Ducking a track under the bus it feeds would be a loop; nothing is added.
  CommandResult routed = edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
    p.find_track(ids[1])->output = ids[2];
    return json::object();
  });
  ASSERT_TRUE(routed.ok());
  Project before = project();
  std::string loop = error("duck", {{"target", "Kick"}, {"source", "Room"}});
  // The sentence names the first keyed device on the lowest track of the loop
  // set, which here is the earlier ducker on Bass (Bass depends on Kick).
  EXPECT_EQ(loop.rfind("that would make a feedback loop: Ducker on 'Bass' would be keyed from 'Kick'", 0), 0u) << loop;
  EXPECT_TRUE(project().eq(before));
}

// What a ducker holds after a sequence of duck calls on Bass keyed from Kick.
struct DuckCase {
  const char* what;
  std::vector<json> calls;  // extra arguments of each call, in order
  double range, attack, release;
  bool post_fader;
};

TEST_F(Executor, DuckSetsUpANewDuckerAndLaterCallsChangeOnlyWhatTheyGive) {
  const std::vector<DuckCase> cases = {
      {"defaults", {json::object()}, 6, 5, 150, false},
      {"depth below 1 dB", {{{"depth_db", 0.5}}}, 1, 5, 150, false},
      {"depth above 40 dB", {{{"depth_db", 55}}}, 40, 5, 150, false},
      {"text depth on a new ducker", {{{"depth_db", "6"}}}, 6, 5, 150, false},
      {"text depth on an existing ducker", {{{"depth_db", 12}}, {{"depth_db", "3"}}}, 12, 5, 150, false},
      {"second call keeps what it does not give",
       {{{"depth_db", 9}, {"attack_ms", 20}, {"release_ms", 80}, {"post_fader", true}}, {{"depth_db", 3}}},
       3, 20, 80, true},
      {"post_fader given as text keeps the key point", {{{"post_fader", true}}, {{"post_fader", "false"}}}, 6, 5,
       150, true},
      {"post_fader false turns it off", {{{"post_fader", true}}, {{"post_fader", false}}}, 6, 5, 150, false},
      {"second call clamps its depth", {json::object(), {{"depth_db", -3}}}, 1, 5, 150, false},
  };
  std::vector<std::string> ids = add_tracks({{"Bass", TrackKind::audio}, {"Kick", TrackKind::audio}});
  const DeviceSpec* spec = find_device_spec("compressor");
  ASSERT_NE(spec, nullptr);
  for (const DuckCase& c : cases) {
    SCOPED_TRACE(c.what);
    project_mut([&](Project& p) { p.find_track(ids[0])->chain.clear(); });
    json last;
    for (const json& extra : c.calls) {
      json a = extra;
      a["target"] = "Bass";
      a["source"] = "Kick";
      last = ok("duck", a);
    }
    EXPECT_EQ(last["created"], c.calls.size() == 1);
    const Project now = project();
    const std::vector<Plugin>& chain = now.find_track(ids[0])->chain;
    ASSERT_EQ(chain.size(), 1u);
    const Plugin& d = chain[0];
    EXPECT_EQ(d.name, "Ducker");
    EXPECT_FALSE(d.bypass);
    ASSERT_TRUE(d.sidechain.has_value());
    EXPECT_EQ(d.sidechain->source, ids[1]);
    EXPECT_EQ(d.sidechain->post_fader, c.post_fader);
    std::map<std::string, double> want;
    for (const ParamSpec& row : spec->params) want[std::string(row.name)] = row.default_value;
    want["threshold_db"] = -40;
    want["ratio"] = 10;
    want["knee_db"] = 0;
    want["makeup_db"] = 0;
    want["mix"] = 1;
    want["range_db"] = c.range;
    want["attack_ms"] = c.attack;
    want["release_ms"] = c.release;
    EXPECT_EQ(d.params, want);
    EXPECT_EQ(last["depth_db"], c.range);
    EXPECT_EQ(last["attack_ms"], c.attack);
    EXPECT_EQ(last["release_ms"], c.release);
    EXPECT_EQ(last["note"],
              "A compressor keyed from the source. depth_db is its range_db; attack_ms / release_ms set how fast it "
              "dips and comes back. Fine-tune with fx_set or call duck again.");
  }
}

TEST_F(Executor, DuckAdoptsTheFirstCompressorKeyedFromTheSourceAndTurnsItOn) {
  std::vector<std::string> ids =
      add_tracks({{"Bass", TrackKind::audio}, {"Kick", TrackKind::audio}, {"Snare", TrackKind::audio}});
  std::string mine = add_device(ids[0], "compressor", "My Pump");
  std::string second = add_device(ids[0], "compressor", "Another");
  project_mut([&](Project& p) {
    for (Plugin& d : p.find_track(ids[0])->chain) {
      d.sidechain = SideKey{ids[1], true};
      d.bypass = true;
      d.params["ratio"] = 4;
    }
  });
  json r = ok("duck", {{"target", "Bass"}, {"source", "Kick"}, {"attack_ms", 2}});
  EXPECT_EQ(r["created"], false);
  EXPECT_EQ(r["plugin"], mine);
  EXPECT_EQ(r["name"], "My Pump");
  EXPECT_EQ(r["sidechain"]["post_fader"], true);
  const Project now = project();
  const std::vector<Plugin>& chain = now.find_track(ids[0])->chain;
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_FALSE(chain[0].bypass);
  EXPECT_EQ(chain[0].params.at("attack_ms"), 2.0);
  EXPECT_EQ(chain[0].params.at("ratio"), 4.0);  // an existing device keeps its other settings
  EXPECT_TRUE(chain[1].bypass);
  EXPECT_EQ(chain[1].params.count("attack_ms"), 0u);
  // Another source on the same target is another ducker.
  json other = ok("duck", {{"target", "Bass"}, {"source", "Snare"}});
  EXPECT_EQ(other["created"], true);
  EXPECT_EQ(project().find_track(ids[0])->chain.size(), 3u);
  // The key source is checked before the target is looked up.
  EXPECT_EQ(error("duck", {{"target", "Nowhere"}, {"source", "MASTER"}}),
            "the master cannot be a key source — key from a track or a bus");
}

TEST_F(Executor, FxGetAnswersAsFxParams) {
  std::vector<std::string> ids = add_tracks({{"Vox", TrackKind::audio}});
  std::string comp = add_device(ids[0], "compressor", "Comp");
  json params = ok("fx_params", {{"target", "Vox"}, {"plugin", "Comp"}});
  EXPECT_EQ(ok("fx_get", {{"track", "Vox"}, {"id", comp}}), params);
  const DeviceSpec* spec = find_device_spec("compressor");
  ASSERT_NE(spec, nullptr);
  ASSERT_EQ(params.size(), spec->params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    EXPECT_EQ(params[i]["name"], std::string(spec->params[i].name));
    EXPECT_EQ(params[i]["value"], spec->params[i].default_value);  // nothing stored: the default
  }
  EXPECT_EQ(error("fx_params", {{"target", "Vox"}}), "missing 'plugin'");
}

TEST_F(Executor, FxSetClampsSnapsAndRefusesUnknownNames) {
  std::vector<std::string> ids = add_tracks({{"Mix", TrackKind::bus}});
  std::string glue = add_device(ids[0], "buscomp", "Bus Comp");
  struct Case {
    const char* param;
    double given;
    double stored;
  } cases[] = {
      {"ratio", 3, 4}, {"ratio", 1000, 10}, {"ratio", 1, 2}, {"attack_ms", 2, 3}, {"release_s", 5, 1.2},
  };
  for (const Case& c : cases) {
    ok("fx_set", {{"target", "Mix"}, {"plugin", "Bus Comp"}, {"params", {{c.param, c.given}}}});
    EXPECT_DOUBLE_EQ(project().find_track(ids[0])->chain[0].params.at(c.param), c.stored)
        << c.param << " = " << c.given;
  }
  Project before = project();
  std::string refused = error("fx_set", {{"target", "Mix"}, {"plugin", glue}, {"params", {{"Ratio", 2}}}});
  EXPECT_EQ(refused.rfind("'buscomp' has no parameter 'Ratio'. Valid: ", 0), 0u) << refused;
  EXPECT_NE(refused.find("ratio"), std::string::npos);
  // With one good and one unknown name nothing at all changes.
  error("fx_set", {{"target", "Mix"}, {"plugin", glue}, {"params", {{"ratio", 10}, {"zzz", 1}}}});
  EXPECT_TRUE(project().eq(before));
}

TEST_F(Executor, FailedEditRestoresTheSnapshot) {
  std::vector<std::string> ids = add_tracks({{"A", TrackKind::audio}});
  Project before = project();
  std::size_t steps = depth();
  CommandResult r = edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
    p.tracks.clear();
    p.name = "changed";
    return fail("step failed");
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "step failed");
  EXPECT_TRUE(project().eq(before));
  EXPECT_EQ(depth(), steps);
  // A step that throws half-way is put back the same way.
  CommandResult thrown = edit_project(*engine, json{{"n", "text"}}, [&](Project& p, const json& a) -> CommandResult {
    p.tracks.clear();
    p.bpm = a.at("n").get<double>();  // throws: the value is text
    return json::object();
  });
  ASSERT_FALSE(thrown.ok());
  EXPECT_TRUE(project().eq(before));
  EXPECT_EQ(depth(), steps);
}

TEST_F(Executor, WarningsReachTheNextSuccessfulObjectResult) {
  {
    EngineLock g = lock_project(*engine);
    g->warnings = {"first", "second"};
  }
  EXPECT_FALSE(run("undo").ok());
  json r = ok("project_set", {{"name", "x"}});
  EXPECT_EQ(r["warnings"], json({"first", "second"}));
  EXPECT_FALSE(ok("project_set", {{"name", "y"}}).contains("warnings"));
}


TEST_F(Executor, RuntimeFollowsDeviceChanges) {
  std::vector<std::string> ids = add_tracks({{"T", TrackKind::audio}});
  std::string dev = add_device(ids[0], "compressor", "C");
  std::shared_ptr<SharedDevice> first;
  {
    EngineLock g = lock_project(*engine);
    first = g->devices.at(dev);
  }
  // Another type under the same id is a new processor; bypass reaches the slot.
  CommandResult r = edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
    Plugin& d = p.find_track(ids[0])->chain[0];
    d.type = "gate";
    d.bypass = true;
    return json::object();
  });
  ASSERT_TRUE(r.ok());
  {
    EngineLock g = lock_project(*engine);
    ASSERT_TRUE(g->devices.count(dev));
    EXPECT_NE(g->devices.at(dev), first);
    EXPECT_TRUE(g->devices.at(dev)->bypassed.load());
  }
  // Removing the device drops its instance in the same edit; undo brings one back.
  r = edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
    p.find_track(ids[0])->chain.clear();
    return json::object();
  });
  ASSERT_TRUE(r.ok());
  {
    EngineLock g = lock_project(*engine);
    EXPECT_FALSE(g->devices.count(dev));
  }
  ok("undo");
  EngineLock g = lock_project(*engine);
  EXPECT_TRUE(g->devices.count(dev));
  EXPECT_TRUE(engine->audio->reset_request.load());
}

// The graph plays at most 256 tracks. An edit that would leave more would
// report success while the old graph went on playing, unheard: it is refused
// with the limit's sentence and the project stays as it was. A project that
// is already over the limit (made elsewhere) takes only edits that bring it
// down.
TEST_F(Executor, AnEditThatWouldCrossThePlayableTracksIsRefused) {
  auto add = [&](int count) {
    return edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
      for (int i = 0; i < count; ++i) {
        Track t = Track::create(TrackKind::audio, "T" + std::to_string(p.tracks.size()), p.tracks.size());
        t.output = "master";
        p.tracks.push_back(std::move(t));
      }
      return json::object();
    });
  };
  ASSERT_TRUE(add(256).ok());
  std::shared_ptr<Graph> playing = engine->audio->load_graph();
  const std::size_t steps = depth();
  struct Case {
    int added;
    std::size_t tracks;
  };
  for (Case c : {Case{1, 257}, Case{44, 300}}) {
    CommandResult r = add(c.added);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "this project has " + std::to_string(c.tracks) +
                             " tracks, but at most 256 can play — delete, merge or bounce some tracks first");
    EXPECT_EQ(project().tracks.size(), 256u);
    EXPECT_EQ(depth(), steps);
    EXPECT_EQ(engine->audio->load_graph(), playing);
  }

  // Over the limit already: a mute would never be heard, a deletion helps.
  {
    EngineLock g = lock_project(*engine);
    for (int i = 0; i < 4; ++i) {
      Track t = Track::create(TrackKind::audio, "X" + std::to_string(i), g->project.tracks.size());
      t.output = "master";
      g->project.tracks.push_back(std::move(t));
    }
  }
  CommandResult mute = edit_project(*engine, json::object(), [](Project& p, const json&) -> CommandResult {
    p.tracks[0].mute = true;
    return json::object();
  });
  ASSERT_FALSE(mute.ok());
  EXPECT_NE(mute.error().find("this project has 260 tracks"), std::string::npos) << mute.error();
  EXPECT_FALSE(project().tracks[0].mute);
  CommandResult cut = edit_project(*engine, json::object(), [](Project& p, const json&) -> CommandResult {
    p.tracks.pop_back();
    return json::object();
  });
  EXPECT_TRUE(cut.ok());
  EXPECT_EQ(project().tracks.size(), 259u);
}

TEST_F(Executor, ProjectGetReportsHostedDevicesAndLatency) {
  std::vector<std::string> ids = add_tracks({{"Synth", TrackKind::instrument}});
  CommandResult r = edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
    Plugin hosted;
    hosted.id = new_id("fx");
    hosted.kind = PluginKind::external;
    hosted.type = "uid-123";
    hosted.name = "Hosted";
    p.find_track(ids[0])->chain.push_back(hosted);
    return json::object();
  });
  ASSERT_TRUE(r.ok());
  // The edit ran outside the entry, so its warning comes with the next command.
  json doc = ok("project_get");
  EXPECT_EQ(doc["warnings"], json({"plugin 'Hosted' needs the plugin host, which is not available in this build"}));
  json device = doc["tracks"][0]["chain"][0];
  EXPECT_EQ(device["status"], "missing");
  EXPECT_FALSE(device.contains("isolated"));
  EXPECT_EQ(device["latency_samples"], 0);
  EXPECT_EQ(doc["latency"]["total_samples"], 0);
}

TEST_F(Executor, OwnNamesAreExactAndFamiliesDecline) {
  // An own name followed by more letters is not an own command.
  EXPECT_EQ(error("undo_all"), "unknown command 'undo_all'");
  // The project library answers the project file commands before the own table.
  CommandResult fresh = run("project_new", {{"name", "Fresh"}});
  if (!fresh.ok()) {
    EXPECT_NE(fresh.error(), "unknown command 'project_new'");
  }
  // Name sets and families reach their modules.
  EXPECT_TRUE(ok("tempo_get").is_object());
  EXPECT_EQ(error("clip_warp_sideways"), "unknown command 'clip_warp_sideways'");
  // The test tone answers through its family even with no output open.
  CommandResult tone = run("audio_test_tone");
  ASSERT_FALSE(tone.ok());
  EXPECT_NE(tone.error().find("audio_configure"), std::string::npos) << tone.error();
}

}  // namespace
}  // namespace vornell
