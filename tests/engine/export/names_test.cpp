// Safe export names, the export folder and finding a track by id or name.
#include <gtest/gtest.h>

#include "engine/core/paths.h"
#include "engine/export/names.h"
#include "export_support.h"

namespace vornell {
namespace {

TEST(SafeExportName, Table) {
  std::string e80, e100, a100, space80;
  for (int i = 0; i < 80; ++i) e80 += "\u00e9";
  for (int i = 0; i < 100; ++i) a100 += "a";
  space80 = std::string(79, 'b') + " c";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "Untitled"},
      {"   ", "Untitled"},
      {"...", "Untitled"},
      {"  My Song!! ", "My Song"},
      {"Rock & Roll (Live), Part 2", "Rock & Roll (Live), Part 2"},
      {"mix.final", "mix_final"},
      {"a/b\\c:d", "a_b_c_d"},
      {"50%", "50"},
      {"Caf\u00e9 \u2014 Nuit", "Caf\u00e9 Nuit"},
      {"Caf\u00e9\u2014Nuit", "Caf\u00e9_Nuit"},
      {"C#-minor", "C#-minor"},
      {"tab\tname", "tab_name"},
      {"a  b", "a b"},
      {"a*_b", "a_b"},
      {"a _b", "a b"},
      {"a * b", "a b"},
      {"a (b)", "a (b)"},
      {"__My__Song__", "My_Song"},
      {"\u00a0Stra\u00dfe x\u00b2 \u041c\u0438\u0440\u00a0", "Stra\u00dfe x\u00b2 \u041c\u0438\u0440"},
      {"Song \xF0\x9F\x8E\xB5", "Song"},
      {"bad\xff" "byte", "bad_byte"},
      {e80, e80},
      {a100, a100.substr(0, 80)},
      {space80, std::string(79, 'b') + " "},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_export_name(c.in), c.out) << c.in;
  EXPECT_EQ(safe_export_name(e80).size(), 160u);
}

TEST(ExportFolder, SavedAndUnsaved) {
  Project p = Project::create("My Song", 48000);
  EXPECT_EQ(export_folder(p), default_library_folder() / "Exports" / "My Song");
  EXPECT_EQ(default_mix_path(p), default_library_folder() / "Exports" / "My Song" / "My Song");
  p.name = "";
  EXPECT_EQ(export_folder(p), default_library_folder() / "Exports" / "Untitled");
  p.path = "/music/Song";
  EXPECT_EQ(export_folder(p), std::filesystem::path("/music/Song/bounces"));
}

TEST(ResolveExportTrack, IdThenNameFullLowerCase) {
  Project p = Project::create("Song", 48000);
  p.tracks.push_back(Track::create(TrackKind::audio, "Bass", 0));
  p.tracks.push_back(Track::create(TrackKind::audio, "bass", 1));
  p.tracks.push_back(Track::create(TrackKind::bus, "STRASSE", 2));
  Track named_like_id = Track::create(TrackKind::audio, p.tracks[0].id, 3);
  p.tracks.push_back(named_like_id);
  EXPECT_EQ(resolve_export_track(p, "BASS").error(), "several tracks are named 'BASS' \u2014 use the track id");
  EXPECT_EQ(*resolve_export_track(p, p.tracks[0].id), p.tracks[0].id);  // the id wins over a name
  EXPECT_EQ(*resolve_export_track(p, "strasse"), p.tracks[2].id);
  const std::string names = "Bass, bass, STRASSE, " + p.tracks[0].id;
  EXPECT_EQ(resolve_export_track(p, " Bass").error(), "no track ' Bass'. Tracks: " + names);
  // Full lower-casing: the capital sharp s folds to the small one.
  p.tracks[2].name = "STRA\u1E9ESE";
  EXPECT_EQ(*resolve_export_track(p, "stra\u00dfse"), p.tracks[2].id);
}

TEST(FitFileStem, CutsAtACharacter) {
  std::string long_name;
  for (int i = 0; i < 80; ++i) long_name += "\U0001D538";
  const std::string fitted = fit_file_stem(long_name, "wav");
  EXPECT_EQ(fitted.size(), 244u);  // 61 whole letters; with ".wav.part" 253 bytes
  EXPECT_EQ(fit_file_stem("short", "wav"), "short");
}

}  // namespace
}  // namespace vornell
