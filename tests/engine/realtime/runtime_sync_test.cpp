// What an applied edit hands to the live devices: only the devices whose
// settings changed hear of it, automated parameters take their lanes' values
// at the playhead, pitch devices follow the project's key, and each engine
// state keeps its own per-device records and preview queue.
#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "engine/dsp/factory.h"
#include "engine/editing/note_preview.h"
#include "realtime_rig.h"

namespace vornell::testing_rt {
namespace {

// Counts the settings it is given.
class CountingDevice final : public BuiltinProcessor {
 public:
  void prepare(float, std::size_t) override {}
  void set_params(const ParamMap& p) override {
    ++calls;
    last = p;
  }
  void process(std::span<float>, std::span<float>, const ProcessContext&) override {}
  void reset() override {}
  int calls = 0;
  ParamMap last;
};

// A catalogue kind this program plays nowhere else, counted instead.
constexpr const char* kCounted = "imager";

struct Counted : ::testing::Test {
  static void SetUpTestSuite() {
    (void)create_builtin(kCounted);  // the module registers its own kinds first
    register_builtin(kCounted, [] { return std::unique_ptr<BuiltinProcessor>(new CountingDevice); });
  }

  static Project three_devices() {
    Project p = Project::create("Counted", kRate);
    p.tracks.clear();
    for (const char* id : {"a", "b", "c"}) {
      Track t = track(std::string("trk_") + id);
      t.chain.push_back(device(std::string("fx_") + id, kCounted, {{"width", 1.0}}));
      p.tracks.push_back(std::move(t));
    }
    return p;
  }

  static CountingDevice& counted(Rig& rig, const std::string& id) {
    return dynamic_cast<CountingDevice&>(*rig.state.devices.at(id)->device);
  }
};

TEST_F(Counted, OnlyDevicesWhoseSettingsChangedHearOfAnEdit) {
  struct Case {
    const char* what;
    void (*edit)(Project&);
    int a, b, c;  // calls so far
  };
  const Case cases[] = {
      {"a parameter of b", [](Project& p) { p.tracks[1].chain[0].params["width"] = 0.5; }, 1, 2, 1},
      {"a track's volume", [](Project& p) { p.tracks[0].volume_db = -6; }, 1, 2, 1},
      {"c's bypass", [](Project& p) { p.tracks[2].chain[0].bypass = true; }, 1, 2, 1},
      {"the state of a", [](Project& p) { p.tracks[0].chain[0].state = "AAAA"; }, 2, 2, 1},
      {"b moved to c's track", [](Project& p) {
         p.tracks[2].chain.push_back(p.tracks[1].chain[0]);
         p.tracks[1].chain.clear();
       }, 2, 2, 1},
  };
  for (bool playing : {false, true}) {
    Rig rig(three_devices());
    if (playing) {
      // The audio thread has played every device: settings go through the
      // mailboxes, and are applied here when no output takes them.
      for (auto& [id, d] : rig.state.devices) d->with([&](BuiltinProcessor&) { d->take_settings(true); });
    }
    EXPECT_EQ(counted(rig, "fx_a").calls, 1);
    for (const Case& c : cases) {
      rig.edit(c.edit);
      EXPECT_EQ(counted(rig, "fx_a").calls, c.a) << c.what;
      EXPECT_EQ(counted(rig, "fx_b").calls, c.b) << c.what;
      EXPECT_EQ(counted(rig, "fx_c").calls, c.c) << c.what;
    }
    EXPECT_EQ(counted(rig, "fx_b").last.at("width"), 0.5);
  }
}

// A playing audio thread takes posted settings at its next block; the edit
// waits for that, so the graph it builds sees the devices as they now are.
TEST_F(Counted, APlayingAudioThreadTakesTheSettingsAnEditPosts) {
  // The edit waits for the audio thread only so long (an audio thread that
  // stalls must not hold edits up); a loaded machine can keep the test's
  // audio thread from running that long, so one clean attempt of three is
  // enough.
  bool taken_by_audio = false;
  for (int attempt = 0; attempt < 3 && !taken_by_audio; ++attempt) {
    Rig rig(three_devices());
    for (auto& [id, d] : rig.state.devices) d->with([&](BuiltinProcessor&) { d->take_settings(true); });
    rig.audio->output_running.store(true);
    std::shared_ptr<SharedDevice> b = rig.state.devices.at("fx_b");
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::thread audio([&] {
      while (!stop.load()) {
        b->with([&](BuiltinProcessor&) {
          if (b->take_settings(true)) ++taken;
        });
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    rig.edit([](Project& p) { p.tracks[1].chain[0].params["width"] = 0.25; });
    EXPECT_FALSE(b->settings_pending());
    stop = true;
    audio.join();
    EXPECT_LE(taken.load(), 1);
    EXPECT_EQ(counted(rig, "fx_b").last.at("width"), 0.25);
    taken_by_audio = taken.load() == 1;
  }
  EXPECT_TRUE(taken_by_audio);
}

// Read-enabled lanes with points give the value at the playhead; a lane with
// read off or without points gives nothing.
TEST(AutomatedParams, LanesGiveTheirValueAtThePlayhead) {
  struct Case {
    const char* what;
    bool read;
    bool points;
    bool on_master;
    double expected;
  };
  const Case cases[] = {
      {"a track lane", true, true, false, -30.0},
      {"a master lane", true, true, true, -30.0},
      {"read off", false, true, false, -24.0},
      {"no points", true, false, false, -24.0},
  };
  for (const Case& c : cases) {
    Project p = Project::create("Lanes", kRate);
    p.tracks.clear();
    Track t = track("trk_a");
    t.chain.push_back(device("fx_comp", "compressor", {{"threshold_db", -24.0}}));
    Lane l = lane("fx:fx_comp:threshold_db", c.points ? std::vector<std::pair<double, double>>{{0.0, -40.0}, {2.0, -20.0}}
                                                      : std::vector<std::pair<double, double>>{});
    l.read = c.read;
    (c.on_master ? p.master.automation : t.automation).lanes.push_back(l);
    p.tracks.push_back(std::move(t));
    Rig rig(std::move(p));
    rig.audio->playing.store(false);
    rig.audio->position.store(48000);  // one second in
    rig.edit([](Project& q) { q.tracks[0].volume_db = -1; });
    std::optional<ParamMap> got = automated_params(rig.state, rig.state.project.tracks[0].chain[0], *rig.audio);
    EXPECT_EQ(got.has_value(), c.expected != -24.0) << c.what;
    EXPECT_NEAR(rig.state.applied_settings.at("fx_comp")->params.at("threshold_db"), c.expected, 1e-4) << c.what;
  }
}

TEST(RuntimeRecords, PitchDevicesFollowTheProjectKeyAndDevicesPublishTheirMeters) {
  Project p = Project::create("Key", kRate);
  p.key = "D";
  p.tracks.clear();
  Track t = track("trk_v");
  t.chain.push_back(device("fx_tune", "tune"));
  t.chain.push_back(device("fx_tube", "tubeeq"));
  p.tracks.push_back(std::move(t));
  Rig rig(std::move(p));
  const ParamMap& tune = rig.state.applied_settings.at("fx_tune")->params;
  EXPECT_EQ(tune.at("_pkey"), 2.0);
  EXPECT_TRUE(tune.count("_pscale"));
  ASSERT_TRUE(rig.state.device_shared.count("fx_tube"));
  EXPECT_EQ(rig.state.device_shared.at("fx_tube"), rig.state.devices.at("fx_tube")->device->shared());
  EXPECT_EQ(rig.state.device_host_keys.at("fx_tube"), "tubeeq");
  rig.edit([](Project& q) { q.tracks[0].chain.pop_back(); });
  EXPECT_FALSE(rig.state.device_shared.count("fx_tube"));
  EXPECT_FALSE(rig.state.device_host_keys.count("fx_tube"));
  EXPECT_FALSE(rig.state.applied_settings.count("fx_tube"));
}

// A new engine state made where an old one lived starts with nothing of it:
// no preview notes queued for a track of the same id.
TEST(RuntimeRecords, AStateMadeAtAReusedAddressInheritsNoPreviewNotes) {
  alignas(EngineState) unsigned char storage[sizeof(EngineState)];
  auto make = [&] {
    EngineState* s = new (storage) EngineState();
    s->project = Project::create("Same", kRate);
    s->project.tracks = {track("trk_keys", TrackKind::instrument)};
    return s;
  };
  EngineState* first = make();
  note_preview_queue(*first)->push("trk_keys", 60, 100);
  ASSERT_EQ(note_preview_queue(*first)->size(), 1u);
  first->~EngineState();
  EngineState* second = make();
  ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
  note_preview_source_for_graph(*second);
  EXPECT_EQ(note_preview_queue(*second)->size(), 0u);
  second->~EngineState();
}

}  // namespace
}  // namespace vornell::testing_rt
