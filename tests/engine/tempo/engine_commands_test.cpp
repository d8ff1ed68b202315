// The tempo and timeline families run on a real engine: undo steps, the live
// graph and the click bounce written to disk.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "engine/commands/catalogue.h"
#include "engine/commands/command.h"
#include "engine/commands/transaction.h"
#include "engine/dsp/factory.h"
#include "engine/model/project.h"
#include "engine/runtime/engine.h"
#include "engine/tempo/tempo_commands.h"
#include "engine/tempo/timeline_commands.h"

namespace vornell {
namespace {

using nlohmann::json;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("vornell-tempo-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class EngineCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VORNELL_SETTINGS_DIR", (dir_.path() / "settings").c_str(), 1);
    engine_ = Engine::start(false);
    ASSERT_TRUE(engine_);
  }
  void TearDown() override { engine_.reset(); }

  template <class F>
  void with_project(F&& f) {
    EngineLock guard = lock_project(*engine_);
    f(guard->project);
  }
  size_t undo_depth() {
    EngineLock guard = lock_project(*engine_);
    return guard->undo.size();
  }
  Project project() { return snapshot_project(*engine_); }

  CommandResult tempo(const std::string& name, json args) {
    auto r = run_tempo_command(*engine_, name, args);
    if (!r) return fail("declined");
    return *r;
  }
  CommandResult timeline(const std::string& name, json args) {
    auto r = run_timeline_command(*engine_, name, args);
    if (!r) return fail("declined");
    return *r;
  }

  TempDir dir_;
  std::shared_ptr<Engine> engine_;
};

TEST_F(EngineCommands, TempoChangeMovesMidiMarkersAndLoopInOneUndoStep) {
  with_project([](Project& p) {
    Track keys = Track::create(TrackKind::instrument, "Keys", 0);
    keys.clips.push_back(Clip::new_midi("Riff", 16, 2, {}));  // bar 9 at 120 bpm
    Lane lane;
    lane.param = "volume";
    Point point;
    point.t = 17;
    point.v = -3;
    lane.points = {point};
    keys.automation.lanes = {lane};
    Track gtr = Track::create(TrackKind::audio, "Gtr", 1);
    gtr.clips.push_back(Clip::new_audio("Take", "ast_none", 16, 2));
    p.tracks = {keys, gtr};
    Marker m;
    m.id = "mk_aaaaaa";
    m.name = "Chorus";
    m.time = 16;
    m.length = 4;
    p.markers = {m};
    p.loop_start = 16;
    p.loop_end = 24;
  });
  size_t before = undo_depth();
  CommandResult r = tempo("tempo_set", json{{"bpm", 60}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(undo_depth(), before + 1);
  Project p = project();
  EXPECT_DOUBLE_EQ(p.bpm, 60);
  EXPECT_DOUBLE_EQ(p.tracks[0].clips[0].start, 32);   // MIDI keeps bar 9
  EXPECT_DOUBLE_EQ(p.tracks[0].clips[0].length, 4);
  // The lane under the clip moves with the grid, once.
  EXPECT_DOUBLE_EQ(p.tracks[0].automation.lanes[0].points[0].t, 34);
  EXPECT_DOUBLE_EQ(p.tracks[1].clips[0].start, 16);   // audio keeps its seconds
  EXPECT_DOUBLE_EQ(p.tracks[1].clips[0].length, 2);
  EXPECT_DOUBLE_EQ(p.markers[0].time, 32);
  EXPECT_DOUBLE_EQ(p.markers[0].length, 8);
  EXPECT_DOUBLE_EQ(p.loop_start, 32);
  EXPECT_DOUBLE_EQ(p.loop_end, 48);

  ASSERT_TRUE(undo_redo(*engine_, false).ok());
  Project undone = project();
  EXPECT_DOUBLE_EQ(undone.bpm, 120);
  EXPECT_DOUBLE_EQ(undone.tracks[0].clips[0].start, 16);
  EXPECT_DOUBLE_EQ(undone.loop_end, 24);
}

TEST_F(EngineCommands, TempoPointEditsAndTheirErrors) {
  // The later point first: the cleaning drops a ramp from the last point.
  ASSERT_TRUE(tempo("tempo_point_set", json{{"bar", 13}, {"bpm", 120}}).ok());
  CommandResult added = tempo("tempo_point_set", json{{"bar", 9}, {"bpm", 100}, {"ramp", true}});
  ASSERT_TRUE(added.ok()) << added.error();
  CommandResult got = tempo("tempo_get", json{{"bar", 11}});
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_EQ((*got)["points"].size(), 3u);
  // Bar 11 lies halfway through the ramp from 100 to 120 (16 beats long).
  double k = 20.0 / 16.0;
  double bar11 = 16.0 + 60.0 / k * std::log(1.0 + k * 8.0 / 100.0);
  EXPECT_NEAR((*got)["at"]["time"].get<double>(), bar11, 1e-3);
  EXPECT_EQ((*got)["at"]["position"], "11.1");
  EXPECT_EQ((*got)["at"]["bpm"], 110.0);

  struct Case {
    const char* name;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"tempo_point_set", {{"index", 5}, {"bpm", 90}}, "no tempo point 5 \u2014 there are 3 (see tempo_get)"},
      {"tempo_point_set", {{"bar", 20}}, "give bpm for the new point"},
      {"tempo_point_set", {{"bpm", 90}},
       "say where: bar (and beat), or time in seconds \u2014 or index to change an existing point"},
      {"tempo_point_set", {{"bar", 0.5}, {"bpm", 0}}, "bars count from 1"},
      {"tempo_point_set", {{"bar", 3}, {"bpm", 0}}, "bpm must be 20\u2013999"},
      {"tempo_point_remove", {{"index", 0}},
       "the first point is the starting tempo and cannot be removed \u2014 change it with tempo_point_set index=0"},
      {"tempo_point_remove", {{"index", 7}}, "no tempo point 7"},
      {"tempo_point_remove", json::object(), "give index or a position"},
      {"tempo_set", {{"bpm", 1000}}, "bpm must be 20\u2013999"},
      {"tempo_set", {{"points", {{{"bar", 2}}}}}, "each point needs bpm"},
      {"tempo_set", {{"time_sigs", {{{"bar", 2.0}, {"sig", "6/8"}}}}}, "each time_sigs entry needs bar and sig"},
      {"time_sig_set", {{"remove", true}}, "bar 1 always has a signature \u2014 set it instead"},
      {"time_sig_set", {{"bar", 5}}, "give sig, e.g. [3,4]"},
      {"time_sig_set", {{"bar", 5}, {"sig", {5, 6}}}, "time signature must look like [3,4] or \"6/8\""},
  };
  size_t depth = undo_depth();
  Project before = project();
  for (const Case& c : cases) {
    CommandResult r = tempo(c.name, c.args);
    ASSERT_FALSE(r.ok()) << c.name << " " << c.args.dump();
    EXPECT_EQ(r.error(), c.error) << c.name << " " << c.args.dump();
  }
  EXPECT_EQ(undo_depth(), depth);
  EXPECT_EQ(project(), before);

  ASSERT_TRUE(tempo("tempo_point_remove", json{{"index", 1}}).ok());
  EXPECT_EQ(project().tempo.points.size(), 2u);
}

TEST_F(EngineCommands, TimeSigSetReadsATextBarAsABar) {
  CommandResult r = tempo("time_sig_set", json{{"bar", "9"}, {"sig", "7/8"}});
  ASSERT_TRUE(r.ok()) << r.error();
  Project p = project();
  EXPECT_EQ(p.time_sig, (std::array<uint32_t, 2>{4, 4}));  // the song's own meter is untouched
  ASSERT_EQ(p.tempo.sigs.size(), 1u);
  EXPECT_EQ(p.tempo.sigs[0].bar, 8u);
}

TEST_F(EngineCommands, LoopAndMeterThroughTheFamily) {
  size_t before = undo_depth();
  CommandResult loop = timeline("loop_set", json{{"bars", "9-17"}});
  ASSERT_TRUE(loop.ok()) << loop.error();
  EXPECT_EQ((*loop)["loop_start"], 16.0);
  EXPECT_EQ((*loop)["loop_end"], 32.0);
  EXPECT_EQ(undo_depth(), before + 1);
  // The same range again on an enabled loop changes nothing: no undo step.
  ASSERT_TRUE(timeline("loop_set", json{{"bars", "9-17"}}).ok());
  EXPECT_EQ(undo_depth(), before + 1);

  CommandResult meter = timeline("meter_set", json{{"bar", 9}, {"sig", "17/8"}});
  ASSERT_TRUE(meter.ok()) << meter.error();
  EXPECT_EQ((*meter)["at"]["length_s"], 4.25);
  EXPECT_EQ(undo_depth(), before + 2);
  // Meter changes never move anything in time.
  EXPECT_DOUBLE_EQ(project().loop_start, 16);

  CommandResult got = timeline("meter_get", json{{"bar", 9}});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)["at"]["sig"], "17/8");
  EXPECT_EQ(undo_depth(), before + 2);

  CommandResult bad = timeline("meter_set", json{{"sig", "33/8"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(undo_depth(), before + 2);
  ASSERT_TRUE(timeline("meter_remove", json{{"all", true}}).ok());
  EXPECT_EQ(undo_depth(), before + 3);
  ASSERT_TRUE(timeline("meter_remove", json{{"all", true}}).ok());
  EXPECT_EQ(undo_depth(), before + 3);
}

TEST_F(EngineCommands, FamilyDeclinesOtherNames) {
  json args = json::object();
  for (const char* name : {"Meter_get", "meter_get2", "tempo_detect", "clip_stretch", "track_set"}) {
    EXPECT_FALSE(run_timeline_command(*engine_, name, args).has_value() &&
                 run_tempo_command(*engine_, name, args).has_value())
        << name;
    EXPECT_FALSE(run_timeline_command(*engine_, name, args).has_value()) << name;
  }
  json audio = {{"kind", "audio"}};
  EXPECT_FALSE(run_timeline_command(*engine_, "track_add", audio).has_value());
  json none = json::object();
  EXPECT_FALSE(run_timeline_command(*engine_, "track_add", none).has_value());
  for (const char* name : {"tempo_detect", "tempo_map_from_audio", "tempo_conform", "clip_stretch"}) {
    EXPECT_FALSE(run_tempo_command(*engine_, name, args).has_value()) << name;
  }
  json click = {{"kind", "click"}, {"name", "Drummer"}};
  auto added = run_timeline_command(*engine_, "track_add", click);
  ASSERT_TRUE(added.has_value());
  ASSERT_TRUE(added->ok()) << added->error();
  EXPECT_EQ((**added)["name"], "Drummer");
}

TEST_F(EngineCommands, ClickBounceWritesTheRangeAsOneFloatWav) {
  // The null output runs the audio callback from its clock thread meanwhile,
  // so the render has to stop it and hand it back.
  AudioConfig config;
  config.driver = "null";
  Result<json> opened = open_audio_device(*engine_, config);
  ASSERT_TRUE(opened.ok()) << opened.error();
  with_project([&](Project& p) { p.path = (dir_.path() / "song").string(); });
  CommandResult added = timeline("click_track_add", json{{"output", "master"}});
  ASSERT_TRUE(added.ok()) << added.error();
  std::string click_id = (*added)["track"];
  with_project([&](Project& p) { p.find_track(click_id)->volume_db = -6; });
  size_t before = undo_depth();

  CommandResult r = timeline("click_bounce", json{{"start", 0}, {"end", 4}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(undo_depth(), before + 1);
  EXPECT_EQ((*r)["channels"], 1);
  EXPECT_EQ((*r)["seconds"], 4.0);
  EXPECT_EQ((*r)["source_muted"], true);

  Project p = project();
  ASSERT_EQ(p.tracks.size(), 2u);
  EXPECT_EQ(p.tracks[0].id, click_id);
  EXPECT_TRUE(p.tracks[0].mute);
  EXPECT_EQ(p.tracks[1].id, (*r)["track"]);
  EXPECT_EQ(p.tracks[1].output, "master");
  ASSERT_EQ(p.tracks[1].clips.size(), 1u);
  EXPECT_DOUBLE_EQ(p.tracks[1].clips[0].gain_db, -6);
  const Asset& asset = p.assets.at((*r)["asset"].get<std::string>());
  // The file lands in the audio folder of the project, created on demand.
  EXPECT_EQ(std::filesystem::path(asset.path).parent_path(), dir_.path() / "song" / "audio");

  SF_INFO info{};
  SNDFILE* f = sf_open(asset.path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << asset.path;
  std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
  sf_readf_float(f, samples.data(), info.frames);
  sf_close(f);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
  double rate = 48000.0;
  {
    EngineLock guard = lock_project(*engine_);
    rate = guard->sample_rate;
  }
  EXPECT_EQ(info.frames, int64_t(std::llround(4.0 * rate)));

  if (builtin_is_pass_through("click")) {
    GTEST_SKIP() << "the click device has no sound yet; clicks at the beats are checked once it has";
  }
  // At 120 bpm a click starts at every half second.
  for (int beat = 0; beat < 8; ++beat) {
    size_t at = size_t(std::llround(beat * 0.5 * rate));
    float peak = 0;
    for (size_t i = at; i < at + 64 && i < samples.size(); ++i) peak = std::max(peak, std::fabs(samples[i]));
    EXPECT_GT(peak, 1e-3f) << "beat " << beat;
    float before_peak = 0;
    for (size_t i = at >= 200 ? at - 200 : 0; i + 8 < at; ++i) before_peak = std::max(before_peak, std::fabs(samples[i]));
    EXPECT_LT(before_peak, peak) << "beat " << beat;
  }
}

TEST_F(EngineCommands, MeterSetFromIsABarThroughTheExecutor) {
  // At 120 bpm "5" as a time would be 8 s = bar 5's start in seconds; as the
  // bar it is, the change at bar 5 moves to bar 9.
  ASSERT_TRUE(execute_command(*engine_, "meter_set", json{{"bar", 5}, {"sig", "3/4"}}).ok());
  CommandResult moved = execute_command(*engine_, "meter_set", json{{"from", "5"}, {"bar", 9}});
  ASSERT_TRUE(moved.ok()) << moved.error();
  CommandResult got = execute_command(*engine_, "meter_get", json{{"bar", 9}});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ((*got)["at"]["sig"], "3/4");
}

TEST_F(EngineCommands, ThroughTheExecutor) {
  // Time texts reach the handlers as seconds.
  CommandResult loop = execute_command(*engine_, "loop_set", json{{"start", "bar 9"}, {"end", "17"}});
  ASSERT_TRUE(loop.ok()) << loop.error();
  EXPECT_EQ((*loop)["from"], "9.1");
  EXPECT_EQ((*loop)["to"], "17.1");
  CommandResult bad = execute_command(*engine_, "loop_set", json{{"start", "17.0"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "'17.0' as text is ambiguous \u2014 give seconds as a number (or \"17.0s\"), bars as \"bar 17.0\"");
  // A finite but absurd time never becomes the loop's end.
  const double loop_end = project().loop_end;
  CommandResult far = execute_command(*engine_, "loop_set", json{{"start", "bar 1"}, {"end", "1e300s"}});
  ASSERT_FALSE(far.ok());
  EXPECT_EQ(far.error(), "'1e300s' is not a finite time");
  EXPECT_DOUBLE_EQ(project().loop_end, loop_end);
  // The same slip given as a number is refused by the entry too.
  struct NumberCase {
    const char* command;
    json args;
    const char* error;
  };
  const NumberCase numbers[] = {
      {"loop_set", json{{"start", 0}, {"end", 1e300}},
       "'end' of 1e+300 seconds is past the end of any timeline (at most 10000000 seconds)"},
      {"transport_seek", json{{"time", -2e7}},
       "'time' of -20000000.0 seconds is past the end of any timeline (at most 10000000 seconds)"},
      {"midi_clip_create", json{{"track", "nowhere"}, {"start", 1}, {"length", 1e8}},
       "'length' of 100000000.0 seconds is past the end of any timeline (at most 10000000 seconds)"},
  };
  for (const NumberCase& c : numbers) {
    CommandResult r = execute_command(*engine_, c.command, c.args);
    ASSERT_FALSE(r.ok()) << c.command;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_DOUBLE_EQ(project().loop_end, loop_end);
  ASSERT_TRUE(execute_command(*engine_, "transport_seek", json{{"time", 1e7}}).ok());

  with_project([](Project& p) {
    Track keys = Track::create(TrackKind::instrument, "Keys", 0);
    keys.clips.push_back(Clip::new_midi("Riff", 16, 2, {}));
    p.tracks = {keys};
  });
  CommandResult slower = execute_command(*engine_, "tempo_point_set", json{{"index", 0}, {"bpm", 60}});
  ASSERT_TRUE(slower.ok()) << slower.error();
  EXPECT_DOUBLE_EQ(project().tracks[0].clips[0].start, 32);
  EXPECT_DOUBLE_EQ(project().loop_start, 32);
  ASSERT_TRUE(execute_command(*engine_, "undo", json::object()).ok());
  EXPECT_DOUBLE_EQ(project().tracks[0].clips[0].start, 16);
  EXPECT_DOUBLE_EQ(project().loop_start, 16);
  EXPECT_DOUBLE_EQ(project().bpm, 120);

  CommandResult click = execute_command(*engine_, "track_add", json{{"kind", "click"}, {"name", "Count"}});
  ASSERT_TRUE(click.ok()) << click.error();
  EXPECT_EQ((*click)["name"], "Count");
  EXPECT_EQ((*click)["output"], "monitor");

  // The family's entries are in the catalogue the assistant receives.
  std::vector<std::string> names;
  for (const CommandSpec& spec : build_command_catalogue()) names.push_back(spec.name);
  for (const char* name : {"tempo_get", "tempo_conform", "meter_set", "loop_nudge", "click_bounce"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

TEST_F(EngineCommands, ClickBounceErrorsLeaveTheProject) {
  Project before = project();
  CommandResult none = timeline("click_bounce", json::object());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "there is no click track: add one with click_track_add");
  ASSERT_TRUE(timeline("click_track_add", json::object()).ok());
  Project with_click = project();
  CommandResult empty = timeline("click_bounce", json{{"start", 5}, {"end", 5.005}});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "the range to bounce is empty");
  EXPECT_EQ(project(), with_click);
}

}  // namespace
}  // namespace vornell
