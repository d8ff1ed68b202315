// Record ids, constructors, lookups, and the whole-project copy and
// comparison that undo and change detection rest on.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <thread>

#include "engine/model/document.h"
#include "tests/engine/model/fixture_project.h"

namespace vornell {
namespace {

TEST(RecordIds, ShapeAndAlphabet) {
  for (std::string_view prefix : {"trk", "clip", "ast", "fx", "ref", "mk", "take", "hit", "scan", "rig", "chop", "snd"}) {
    for (int i = 0; i < 200; ++i) {
      std::string id = new_id(prefix);
      ASSERT_EQ(id.size(), prefix.size() + 7) << id;
      EXPECT_EQ(id.substr(0, prefix.size() + 1), std::string(prefix) + "_");
      for (char c : id.substr(prefix.size() + 1)) {
        EXPECT_NE(kIdAlphabet.find(c), std::string_view::npos) << id;
        EXPECT_TRUE(std::string_view("ilo01ABCDEFGHIJKLMNOPQRSTUVWXYZ").find(c) == std::string_view::npos) << id;
      }
    }
  }
}

TEST(RecordIds, CharactersAreUniformAtEveryPosition) {
  // Chi-square over the 31 characters at each of the six positions, with a
  // generous fixed bound (30 degrees of freedom: 80 is far past p = 1e-5).
  constexpr int kIds = 31 * 1000;
  std::array<std::array<int, 31>, 6> counts{};
  for (int i = 0; i < kIds; ++i) {
    std::string id = new_id("trk");
    for (int pos = 0; pos < 6; ++pos) ++counts[pos][kIdAlphabet.find(id[4 + pos])];
  }
  for (int pos = 0; pos < 6; ++pos) {
    double expected = kIds / 31.0, chi2 = 0;
    for (int n : counts[pos]) chi2 += (n - expected) * (n - expected) / expected;
    EXPECT_LT(chi2, 80.0) << "position " << pos;
  }
}

TEST(RecordIds, ThreadsDrawDifferentIds) {
  std::vector<std::string> a, b;
  std::thread ta([&] { for (int i = 0; i < 1000; ++i) a.push_back(new_id("clip")); });
  std::thread tb([&] { for (int i = 0; i < 1000; ++i) b.push_back(new_id("clip")); });
  ta.join();
  tb.join();
  std::set<std::string> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  EXPECT_GT(all.size(), 1990u);  // 887,503,681 endings: a handful of collisions at most
}

TEST(Constructors, TrackColoursCycleThroughThePalette) {
  struct Case {
    std::uint64_t index;
    const char* color;
  };
  for (const Case& c : std::vector<Case>{{0, "#5b8def"}, {1, "#e0a04a"}, {7, "#d880b0"}, {8, "#5b8def"}, {9, "#e0a04a"}, {63, "#d880b0"}}) {
    EXPECT_EQ(Track::create(TrackKind::audio, "A", c.index).color, c.color) << c.index;
  }
}

TEST(Constructors, NewRecordsHaveEveryFieldSet) {
  Track t = Track::create(TrackKind::instrument, "Keys", 3);
  EXPECT_EQ(t.id.substr(0, 4), "trk_");
  EXPECT_EQ(t.name, "Keys");
  EXPECT_EQ(t.kind, TrackKind::instrument);
  EXPECT_EQ(t.input, std::vector<std::uint64_t>{0});
  EXPECT_EQ(t.output, "master");
  EXPECT_TRUE(t.low_latency);
  EXPECT_TRUE(t.automation.is_default());
  EXPECT_FALSE(t.instrument || t.midi_fx || t.midi_in);
  EXPECT_EQ(t.volume_db, 0);
  EXPECT_FALSE(t.mute || t.solo || t.armed || t.monitor);

  Clip midi = Clip::new_midi("M", 2, 4, {Note{60, 100, 0, 1, std::nullopt}});
  EXPECT_EQ(midi.id.substr(0, 5), "clip_");
  EXPECT_EQ(midi.kind, ClipKind::midi);
  EXPECT_EQ(midi.notes.size(), 1u);
  EXPECT_FALSE(midi.asset);
  EXPECT_TRUE(Clip::new_midi("E", 0, 1, {}).notes.empty());

  Clip audio = Clip::new_audio("A", "ast_abcdef", 1.5, 3);
  EXPECT_EQ(audio.kind, ClipKind::audio);
  EXPECT_EQ(audio.asset, "ast_abcdef");
  EXPECT_TRUE(audio.notes.empty());
  EXPECT_EQ(audio.start, 1.5);
  EXPECT_EQ(audio.length, 3);
  EXPECT_FALSE(audio.tune || audio.stretch || audio.takes || audio.original_asset || audio.original_offset);
  EXPECT_NE(midi.id, audio.id);

  Project p = Project::create("Song", 44100);
  EXPECT_EQ(p.sample_rate, 44100);
  EXPECT_EQ(p.bpm, 120);
  EXPECT_EQ(p.time_sig, (std::array<std::uint32_t, 2>{4, 4}));
  EXPECT_EQ(p.key, "C");
  EXPECT_EQ(p.scale, "major");
  EXPECT_EQ(p.loop_end, 8);
  EXPECT_TRUE(p.automation_follows_clips);
  EXPECT_FALSE(p.path || p.video);
}

TEST(Lookups, ProjectEndAndFindTrack) {
  Project p = Project::create("P", 48000);
  EXPECT_EQ(project_end(p), 0);
  p.tracks.push_back(Track::create(TrackKind::audio, "A", 0));
  EXPECT_EQ(project_end(p), 0);
  p.tracks[0].clips.push_back(Clip::new_audio("a", "ast_a", 10, 5));
  Track b = Track::create(TrackKind::audio, "B", 1);
  b.clips.push_back(Clip::new_audio("b", "ast_a", 2, 20));
  b.clips.back().muted = true;
  b.clips.push_back(Clip::new_audio("nan", "ast_a", std::nan(""), 1));
  p.tracks.push_back(b);
  EXPECT_EQ(project_end(p), 22);

  p.tracks[1].id = p.tracks[0].id;
  ASSERT_NE(p.find_track(p.tracks[0].id), nullptr);
  EXPECT_EQ(p.find_track(p.tracks[0].id)->name, "A");
  EXPECT_EQ(p.find_track("master"), nullptr);
}

TEST(CloneAndEquality, CloneIsEqualAndIndependent) {
  Project p = fixture_project(true);
  Project c = p.clone();
  EXPECT_TRUE(c.eq(p));
  c.tracks[0].name = "Renamed";
  c.tracks[0].clips[0].notes.push_back(Note{1, 1, 0, 1, std::nullopt});
  c.master.chain[0].params["mix"] = 0.9;
  c.tracks[0].clips[0].notes[0].expr->bend.push_back({1, 1});
  EXPECT_FALSE(c.eq(p));
  EXPECT_EQ(p.tracks[0].name, "Lead Vox");
  EXPECT_EQ(p.tracks[0].clips[0].notes.size(), 3u);
  EXPECT_EQ(p.master.chain[0].params.at("mix"), 0.35);
  EXPECT_EQ(p.tracks[0].clips[0].notes[0].expr->bend.size(), 2u);
  p.tracks[1].name = "Changed";
  EXPECT_EQ(c.tracks[1].name, "Bus");
}

TEST(CloneAndEquality, EveryFieldCounts) {
  struct Case {
    const char* what;
    void (*edit)(Project&);
    bool equal;
  };
  for (const Case& c : std::vector<Case>{
           {"track colour", [](Project& p) { p.tracks[0].color = "#000000"; }, false},
           {"lane visibility", [](Project& p) { p.tracks[0].automation.lanes[0].shown = false; }, false},
           {"marker colour", [](Project& p) { p.markers[1].color = "#123456"; }, false},
           {"track order", [](Project& p) { std::swap(p.tracks[0], p.tracks[1]); }, false},
           {"path", [](Project& p) { p.path = "/elsewhere"; }, false},
           {"sample rate", [](Project& p) { p.sample_rate = 96000; }, false},
           {"profile value", [](Project& p) { p.references[0].analysis->band_hz[1] = 1001; }, false},
           {"hit name", [](Project& p) { p.video->hits[0].name = "Door"; }, false},
           {"midi map port", [](Project& p) { p.midi_map[1].port = "x"; }, false},
           {"warp marker", [](Project& p) { p.tracks[0].clips[0].stretch->markers[0].dst = 2.6; }, false},
           {"note edit", [](Project& p) { p.tracks[0].clips[0].tune->notes[1].pitch = 60.0; }, false},
           {"comp segment", [](Project& p) { p.tracks[0].clips[0].takes->comp[1].xfade = 0; }, false},
           {"empty expression vs none", [](Project& p) { p.tracks[0].clips[1].notes[1].expr = NoteExpr{}; }, false},
           {"minus zero volume", [](Project& p) { p.tracks[1].volume_db = -0.0; }, true},
           {"minus zero param", [](Project& p) { p.master.chain[0].params["zero"] = 0.0; }, false},
           {"assets in another insertion order",
            [](Project& p) {
              auto assets = p.assets;
              p.assets.clear();
              for (auto it = assets.get().rbegin(); it != assets.get().rend(); ++it) p.assets.insert(*it);
            },
            true},
       }) {
    Project a = fixture_project(true);
    Project b = a.clone();
    c.edit(b);
    EXPECT_EQ(a.eq(b), c.equal) << c.what;
    EXPECT_EQ(b.eq(a), c.equal) << c.what;
  }
}

TEST(CloneAndEquality, NanIsUnequalEvenToItsCopy) {
  Project p = fixture_project(false);
  p.master.chain[0].params["mix"] = std::nan("");
  Project c = p.clone();
  EXPECT_FALSE(c.eq(p));
  EXPECT_FALSE(p.eq(p));
}

TEST(CloneAndEquality, UnsavedChangesIgnorePathAndRate) {
  Project saved = fixture_project(true);
  Project current = saved.clone();
  current.path = "/moved/here";
  current.sample_rate = 96000;
  Project probe = saved.clone();
  probe.path = current.path;
  probe.sample_rate = current.sample_rate;
  EXPECT_TRUE(probe.eq(current));
  current.tracks[0].pan = 0.5;
  EXPECT_FALSE(probe.eq(current));
}

TEST(CloneAndEquality, NotesEqual) {
  Note plain{60, 100, 0, 1, std::nullopt};
  Note with_expr = plain;
  with_expr.expr = NoteExpr{{{0, 1}}, {}, {}};
  Note empty_expr = plain;
  empty_expr.expr = NoteExpr{};
  struct Case {
    std::vector<Note> a, b;
    bool equal;
  };
  for (const Case& c : std::vector<Case>{
           {{}, {}, true},
           {{plain}, {plain}, true},
           {{plain}, {empty_expr}, false},
           {{with_expr}, {with_expr}, true},
           {{with_expr}, {empty_expr}, false},
           {{plain, with_expr}, {plain, with_expr}, true},
           {{plain, with_expr}, {with_expr, plain}, false},
           {{Note{60, 100, 0, std::nan(""), std::nullopt}}, {Note{60, 100, 0, std::nan(""), std::nullopt}}, false},
       }) {
    EXPECT_EQ(notes_equal(c.a, c.b), c.equal);
  }
}

}  // namespace
}  // namespace vornell
