#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/commands/command.h"
#include "engine/commands/device_records.h"
#include "engine/commands/follow_clips.h"
#include "engine/commands/transaction.h"
#include "engine/dsp/catalogue.h"
#include "engine/runtime/engine.h"

namespace vornell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class Devices : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vornell-devices-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("VORNELL_SETTINGS_DIR", dir.c_str(), 1);
    engine = Engine::start(false);
  }
  void TearDown() override {
    engine.reset();
    fs::remove_all(dir);
  }
  void edit(const std::function<void(Project&)>& f) {
    CommandResult r = edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
      f(p);
      return json::object();
    });
    ASSERT_TRUE(r.ok()) << r.error();
  }
  std::size_t depth() {
    EngineLock g = lock_project(*engine);
    return g->undo.size();
  }
  fs::path dir;
  std::shared_ptr<Engine> engine;
};

std::vector<std::string> names_of(const json& list) {
  std::vector<std::string> out;
  for (const json& e : list) out.push_back(e["name"]);
  return out;
}

TEST_F(Devices, EqListingShowsBandsInUseAndTheNextFreeOne) {
  const DeviceSpec* eq = find_device_spec("eq");
  ASSERT_NE(eq, nullptr);
  ASSERT_EQ(eq->params.size(), 244u);
  std::string track;
  edit([&](Project& p) {
    Track t = Track::create(TrackKind::audio, "Vox", 0);
    Plugin d;
    d.id = "fx_eqtest";
    d.type = "eq";
    d.name = "EQ";
    t.chain.push_back(d);
    track = t.id;
    p.tracks.push_back(t);
  });
  auto listing = [&](bool all) {
    CommandResult r = execute_command(*engine, "fx_params", {{"target", "Vox"}, {"plugin", "EQ"}, {"all", all}});
    EXPECT_TRUE(r.ok());
    return r.ok() ? names_of(*r) : std::vector<std::string>();
  };
  auto band = [](int n) {
    std::vector<std::string> rows;
    for (const char* f : {"on", "type", "freq", "gain", "q", "slope", "place", "dyn_thresh", "dyn_range", "bypass"})
      rows.push_back("b" + std::to_string(n) + "_" + f);
    return rows;
  };
  std::vector<std::string> globals{"output_db", "auto_gain", "scale", "solo_band"};
  auto join = [&](std::vector<int> bands) {
    std::vector<std::string> out = globals;
    for (int b : bands)
      for (auto& r : band(b)) out.push_back(r);
    return out;
  };
  EXPECT_EQ(listing(false), join({1}));
  edit([&](Project& p) {
    p.find_track(track)->chain[0].params = {{"b1_on", 1}, {"b3_on", 1}};
  });
  EXPECT_EQ(listing(false), join({1, 2, 3}));
  EXPECT_EQ(listing(true).size(), 244u);
  edit([&](Project& p) {
    for (int b = 1; b <= 24; ++b) p.find_track(track)->chain[0].params["b" + std::to_string(b) + "_on"] = 1;
  });
  std::vector<int> every;
  for (int b = 1; b <= 24; ++b) every.push_back(b);
  EXPECT_EQ(listing(false), join(every));
}

TEST_F(Devices, RecordsFromAName) {
  for (const char* name : {"EQ", "Eq", "eq"}) {
    Result<Plugin> p = make_plugin(*engine, name, std::nullopt);
    ASSERT_TRUE(p.ok()) << name;
    EXPECT_EQ(p->type, "eq");
    EXPECT_EQ(p->name, std::string(find_device_spec("eq")->name));
    EXPECT_EQ(p->id.rfind("fx_", 0), 0u);
  }
  Result<Plugin> comp = make_plugin(*engine, "compressor", std::nullopt);
  ASSERT_TRUE(comp.ok());
  const DeviceSpec* spec = find_device_spec("compressor");
  EXPECT_EQ(comp->params.size(), spec->params.size());
  for (const ParamSpec& row : spec->params) EXPECT_EQ(comp->params.at(std::string(row.name)), row.default_value);
  Result<Plugin> other = make_plugin(*engine, "compressor", std::nullopt);
  EXPECT_NE(other->id, comp->id);

  ParamMap loud{{"ratio", 1000.0}};
  Result<Plugin> clamped = make_plugin(*engine, "compressor", loud);
  ASSERT_TRUE(clamped.ok());
  EXPECT_EQ(clamped->params.at("ratio"), find_param_spec(*spec, "ratio")->max);
  Result<Plugin> refused = make_plugin(*engine, "compressor", ParamMap{{"Ratio", 2.0}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("'compressor' has no parameter 'Ratio'. Valid: ", 0), 0u);

  Result<Plugin> current = make_plugin(*engine, "current", std::nullopt);
  ASSERT_TRUE(current.ok());
  EXPECT_EQ(json::parse(*current->state), (json{{"set", "deep-house"}, {"tonic", "A"}}));
  EXPECT_FALSE(make_plugin(*engine, "compressor", std::nullopt)->state.has_value());

  Result<Plugin> unknown = make_plugin(*engine, "Wobbler", std::nullopt);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().rfind("unknown plugin 'Wobbler'. Built-in: eq, compressor, gate, ", 0), 0u) << unknown.error();
  const std::string tail = " (no third-party plugins scanned yet — run plugins_scan)";
  EXPECT_EQ(unknown.error().substr(unknown.error().size() - tail.size()), tail);
}

TEST_F(Devices, CommittedPluginStateIsOneStep) {
  edit([&](Project& p) {
    Track t = Track::create(TrackKind::instrument, "Keys", 0);
    Plugin d;
    d.id = "fx_hosted";
    d.kind = PluginKind::external;
    d.type = "uid";
    d.name = "Hosted";
    t.chain.push_back(d);
    p.tracks.push_back(t);
  });
  std::size_t before = depth();
  {
    GestureScope scope(std::string("preset-browse"));
    ASSERT_TRUE(commit_plugin_state(*engine, "fx_hosted", "AAAA").ok());
    ASSERT_TRUE(commit_plugin_state(*engine, "fx_hosted", "BBBB").ok());
  }
  EXPECT_EQ(depth(), before + 1);
  ASSERT_TRUE(commit_plugin_state(*engine, "fx_hosted", "BBBB").ok());
  ASSERT_TRUE(commit_plugin_state(*engine, "fx_nobody", "CCCC").ok());
  EXPECT_EQ(depth(), before + 1);
  EngineLock g = lock_project(*engine);
  EXPECT_EQ(g->project.tracks[0].chain[0].state, "BBBB");
  EXPECT_EQ(g->applied_device_states.at("fx_nobody"), "CCCC");
}

TEST_F(Devices, AutomationFollowsMovedClips) {
  auto make = [](bool follow) {
    Project p = Project::create("a", 48000);
    p.automation_follows_clips = follow;
    Track t = Track::create(TrackKind::audio, "A", 0);
    Clip c = Clip::new_audio("c", "ast_x", 1.0, 2.0);
    t.clips.push_back(c);
    Lane lane;
    lane.param = "volume";
    lane.points = {Point{0.5, -1}, Point{1.5, -2}, Point{2.5, -3}, Point{3.5, -4}, Point{4.5, -5}};
    t.automation.lanes.push_back(lane);
    p.tracks.push_back(t);
    return p;
  };
  struct Case {
    const char* what;
    bool follow;
    double new_start;
    double new_length;
    std::vector<double> times;
  } cases[] = {
      // The points under the clip (1.5, 2.5) move 2 s later and replace the
      // points under its new place (3.5, 4.5).
      {"moved right", true, 3.0, 2.0, {0.5, 3.5, 4.5}},
      {"following off", false, 3.0, 2.0, {0.5, 1.5, 2.5, 3.5, 4.5}},
      {"moved and trimmed", true, 3.0, 1.0, {0.5, 1.5, 2.5, 3.5, 4.5}},
      // 1.5 lands at 0 (clamped), 2.5 at 0.5, replacing the old point at 0.5.
      {"moved before zero", true, -1.0, 2.0, {0.0, 0.5, 3.5, 4.5}},
  };
  for (const Case& c : cases) {
    Project before = make(c.follow);
    Project live = before;
    live.tracks[0].clips[0].start = c.new_start;
    live.tracks[0].clips[0].length = c.new_length;
    follow_clips_automation(*engine, live, before);
    std::vector<double> times;
    for (const Point& p : live.tracks[0].automation.lanes[0].points) times.push_back(p.t);
    EXPECT_EQ(times, c.times) << c.what;
  }
  // An edit that also changes the lanes is left alone.
  Project before = make(true);
  Project live = before;
  live.tracks[0].clips[0].start = 3.0;
  live.tracks[0].automation.lanes[0].points.pop_back();
  follow_clips_automation(*engine, live, before);
  EXPECT_EQ(live.tracks[0].automation.lanes[0].points.size(), 4u);
}

}  // namespace
}  // namespace vornell
