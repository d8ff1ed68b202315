#include "app/startup_selection.h"

#include <gtest/gtest.h>

namespace vornell {
namespace {

Plugin device(const std::string& id, const std::string& type) {
  Plugin p;
  p.id = id;
  p.type = type;
  return p;
}

// Vox (two devices, one clip), Keys (instrument only, eight clips), Bass
// (nothing); the master chain holds a limiter.
class Selecting : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = Project::create("Demo", 48000);
    Track vox = Track::create(TrackKind::audio, "Vox", 0);
    vox.id = "trk_vox";
    vox.chain = {device("fx_eq", "eq"), device("fx_comp", "compressor")};
    vox.clips.push_back(Clip::new_audio("v", "ast_a", 0, 1));
    vox.clips.back().id = "clip_v";
    Track keys = Track::create(TrackKind::instrument, "Keys", 1);
    keys.id = "trk_keys";
    keys.instrument = device("fx_synth", "synth");
    for (int i = 0; i < 8; ++i) {
      keys.clips.push_back(Clip::new_midi("k", i, 1, {}));
      keys.clips.back().id = "clip_k" + std::to_string(i);
    }
    Track bass = Track::create(TrackKind::audio, "Bass", 2);
    bass.id = "trk_bass";
    project_.tracks = {vox, keys, bass};
    project_.master.chain = {device("fx_lim", "limiter")};
    demo_ = DemoIds{"trk_vox", "clip_v", "fx_comp", "trk_keys", "clip_k0", "fx_synth",
                    std::nullopt, std::nullopt, std::nullopt, "fx_lim"};
  }
  Selection select(std::vector<std::string> args, bool with_demo = true) {
    errors_.clear();
    LaunchOptions o = parse_launch_options(args).options;
    return startup_selection(project_, o, with_demo ? demo_ : DemoIds{}, errors_);
  }
  using Dev = std::pair<std::string, std::string>;
  Project project_;
  DemoIds demo_;
  std::vector<std::string> errors_;
};

TEST_F(Selecting, RolesOfDemoRuns) {
  struct Case { std::vector<std::string> args; Selection expected; };
  const Case cases[] = {
      {{"--demo"}, {"trk_vox", "clip_v", Dev{"trk_vox", "fx_comp"}}},
      {{"--demo", "--select", "Keys"}, {"trk_vox", "clip_v", Dev{"trk_vox", "fx_comp"}}},
      {{"--demo", "--select", "learn"}, {"trk_keys", "clip_k0", Dev{"trk_keys", "fx_synth"}}},
      {{"--demo", "--select", "master"}, {"trk_vox", std::nullopt, Dev{"master", "fx_lim"}}},
      {{"--demo", "--select", "drums"}, {std::nullopt, std::nullopt, std::nullopt}},
      {{}, {"trk_vox", std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(select(c.args), c.expected) << c.args.size();
  EXPECT_EQ(select({"--demo", "--empty"}, false), (Selection{}));
}

TEST_F(Selecting, ExplicitTrackClipAndDevice) {
  struct Case { std::vector<std::string> args; Selection expected; };
  const Case cases[] = {
      {{"--track", "KEYS", "--clip", "7"}, {"trk_keys", "clip_k7", std::nullopt}},
      {{"--track", "keys", "--clip", "8"}, {"trk_keys", "clip_k0", std::nullopt}},
      {{"--track", "Keys", "--fx", "instrument"}, {"trk_keys", "clip_k0", Dev{"trk_keys", "fx_synth"}}},
      {{"--track", "Keys", "--fx", "synth"}, {"trk_keys", "clip_k0", Dev{"trk_keys", "fx_synth"}}},
      {{"--track", "vox"}, {"trk_vox", "clip_v", Dev{"trk_vox", "fx_eq"}}},
      {{"--track", "vox", "--fx", "compressor"}, {"trk_vox", "clip_v", Dev{"trk_vox", "fx_comp"}}},
      {{"--track", "vox", "--fx", "reverb"}, {"trk_vox", "clip_v", std::nullopt}},
      {{"--track", "vox", "--fx", "none"}, {"trk_vox", "clip_v", std::nullopt}},
      {{"--track", "Bass"}, {"trk_bass", std::nullopt, std::nullopt}},
      {{"--track", "Master", "--fx", "reverb"}, {"trk_vox", std::nullopt, Dev{"master", "fx_lim"}}},
      {{"--track", "master", "--fx", "none"}, {"trk_vox", std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(select(c.args), c.expected) << c.args[1];
  EXPECT_TRUE(errors_.empty());
}

TEST_F(Selecting, UnknownTrackKeepsTheSelectionAndSaysSo) {
  EXPECT_EQ(select({"--track", "Vo"}), (Selection{"trk_vox", std::nullopt, std::nullopt}));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "vornell: no track named Vo");
  EXPECT_EQ(select({"--demo", "--select", "keys", "--track", "Nope"}),
            (Selection{"trk_keys", "clip_k0", Dev{"trk_keys", "fx_synth"}}));
}

}  // namespace
}  // namespace vornell
