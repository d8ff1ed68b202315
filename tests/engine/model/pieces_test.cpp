// Shared pieces of the document: copies share, an edit copies only what it
// touches, and neither side ever sees the other's later edits.
#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "engine/model/project.h"
#include "tests/engine/model/fixture_project.h"

namespace vornell {
namespace {

Project many_tracks(int count) {
  Project p = Project::create("p", 48000);
  for (int i = 0; i < count; ++i) {
    Track t = Track::create(TrackKind::instrument, "T" + std::to_string(i), static_cast<std::uint64_t>(i));
    for (int c = 0; c < 3; ++c) {
      Clip clip = Clip::new_midi("c", c * 4.0, 4.0, {Note{60, 100, 0, 1, std::nullopt}, Note{62, 90, 1, 1, std::nullopt}});
      t.clips.push_back(std::move(clip));
    }
    Lane lane;
    lane.param = "volume";
    lane.points = {Point{0, -6}, Point{1, 0}};
    t.automation.lanes.push_back(lane);
    p.tracks.push_back(std::move(t));
  }
  p.assets["ast_a"] = Asset{"ast_a", "a.wav", "/tmp/a.wav", 2, 48000, 48000, 1.0};
  return p;
}

// Pointers of every track of `p` that `q` still shares.
std::size_t shared_tracks(const Project& p, const Project& q) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < p.tracks.size() && i < q.tracks.size(); ++i)
    n += p.tracks.piece(i) == q.tracks.piece(i);
  return n;
}

TEST(SharedPieces, AnEditCopiesOnlyTheTouchedPieces) {
  Project p = many_tracks(8);
  Project before = p.clone();
  EXPECT_EQ(shared_tracks(p, before), 8u);

  // Reading a non-const project, by loop, search or algorithm, copies nothing.
  std::size_t clips = 0;
  for (const Track& t : p.tracks) clips += t.clips.size();
  EXPECT_EQ(clips, 24u);
  EXPECT_NE(std::as_const(p).find_track(std::as_const(p).tracks.back().id), nullptr);
  EXPECT_EQ(shared_tracks(p, before), 8u);
  // The asset table is one piece, shared until written.
  EXPECT_EQ(p.assets.count("ast_a"), 1u);
  EXPECT_EQ(&p.assets.get(), &before.assets.get());

  // One note of one clip: that track and that clip are copied, nothing else.
  Track& edited = *p.find_track(before.tracks[5].id);
  edited.clips[1].notes[0].velocity = 1;
  EXPECT_EQ(shared_tracks(p, before), 7u);
  EXPECT_NE(p.tracks.piece(5), before.tracks.piece(5));
  EXPECT_EQ(p.tracks[5].clips.piece(0), before.tracks[5].clips.piece(0));
  EXPECT_NE(p.tracks[5].clips.piece(1), before.tracks[5].clips.piece(1));
  EXPECT_EQ(p.tracks[5].automation.lanes.piece(0), before.tracks[5].automation.lanes.piece(0));
  EXPECT_EQ(before.tracks[5].clips[1].notes[0].velocity, 100);
  EXPECT_FALSE(p.eq(before));

  // A second write to a piece this project alone holds writes in place.
  const Track* once = p.tracks.piece(5).get();
  p.tracks[5].volume_db = -3;
  EXPECT_EQ(p.tracks.piece(5).get(), once);

  // Putting the value back makes the projects equal again, with the edited
  // pieces compared by content.
  p.tracks[5].clips[1].notes[0].velocity = 100;
  p.tracks[5].volume_db = before.tracks[5].volume_db;
  EXPECT_TRUE(p.eq(before));
}

TEST(SharedPieces, NeitherSideSeesTheOthersEdits) {
  struct Case {
    const char* what;
    void (*edit)(Project&);
  };
  for (const Case& c : std::vector<Case>{
           {"loop over tracks", [](Project& p) { for (Track& t : p.tracks.edit()) t.mute = true; }},
           {"erase a track", [](Project& p) { p.tracks.erase(p.tracks.begin() + 1); }},
           {"insert a clip", [](Project& p) { p.tracks[0].clips.insert(p.tracks[0].clips.begin(), Clip{}); }},
           {"erase notes by position",
            [](Project& p) { p.tracks[0].clips[0].notes.erase(p.tracks[0].clips[0].notes.begin()); }},
           {"insert a note by position",
            [](Project& p) {
              auto& notes = p.tracks[2].clips[2].notes;
              notes.insert(notes.begin() + 1, Note{1, 1, 0, 1, std::nullopt});
            }},
           {"erase_if on lanes", [](Project& p) { erase_if(p.tracks[3].automation.lanes, [](const Lane&) { return true; }); }},
           {"lane point", [](Project& p) { p.tracks[1].automation.lanes[0].points[1].v = 5; }},
           {"sort tracks by name",
            [](Project& p) {
              auto e = p.tracks.edit();
              std::sort(e.begin(), e.end(), [](const Track& a, const Track& b) { return a.name > b.name; });
            }},
           {"replace the note list", [](Project& p) { p.tracks[0].clips[0].notes = std::vector<Note>{}; }},
           {"add an asset", [](Project& p) { p.assets["ast_b"] = Asset{"ast_b", "b.wav", "/tmp/b.wav", 1, 44100, 1, 0}; }},
           {"move every asset", [](Project& p) { for (auto& [id, a] : p.assets.edit()) a.path = "/elsewhere/" + a.name; }},
           {"erase an asset", [](Project& p) { p.assets.erase("ast_a"); }},
       }) {
    const Project pristine = many_tracks(4);
    Project a = pristine.clone();
    Project b = a.clone();
    c.edit(b);
    EXPECT_TRUE(a.eq(pristine)) << c.what;
    EXPECT_FALSE(b.eq(a)) << c.what;
    // And the other way: editing the original leaves the copy alone.
    Project d = pristine.clone();
    Project e = d.clone();
    c.edit(d);
    EXPECT_TRUE(e.eq(pristine)) << c.what;
  }
}

TEST(SharedPieces, WholeDocumentEditsKeepTheirValue) {
  // The fixture has every kind of record; a copy edited throughout compares
  // equal to a copy edited the same way that never shared anything.
  Project base = fixture_project(true);
  Project shared = base.clone();
  Project separate = fixture_project(true);
  for (Project* p : {&shared, &separate}) {
    p->tracks[0].clips[0].notes[0].expr->bend.push_back({1, 1});
    p->tracks[0].automation.lanes[0].shown = !p->tracks[0].automation.lanes[0].shown;
    p->tracks[1].name = "Changed";
  }
  EXPECT_TRUE(shared.eq(separate));
  EXPECT_FALSE(shared.eq(base));
  EXPECT_TRUE(base.eq(fixture_project(true)));
}

TEST(SharedPieces, AReaderOnAnotherThreadKeepsItsCopy) {
  // The window reads its snapshot while the engine edits the live project.
  Project live = many_tracks(16);
  Project snapshot = live.clone();
  std::thread reader([&snapshot] {
    for (int round = 0; round < 200; ++round) {
      double sum = 0;
      for (const Track& t : snapshot.tracks)
        for (const Clip& c : t.clips)
          for (const Note& n : c.notes) sum += n.velocity;
      EXPECT_EQ(sum, 16 * 3 * 190.0);
    }
  });
  for (int round = 0; round < 200; ++round) {
    Project undo = live.clone();
    live.tracks[static_cast<std::size_t>(round % 16)].clips[0].notes[0].velocity = static_cast<std::uint8_t>(round % 100);
  }
  reader.join();
}

}  // namespace
}  // namespace vornell
