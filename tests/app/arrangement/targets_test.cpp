// Where library items land, section classes of marker names, the automation
// range helpers, the pretend pointer and the timeline's reply texts.
#include <gtest/gtest.h>

#include "app/arrangement/add_targets.h"
#include "app/arrangement/replies.h"
#include "app/arrangement/track_rows.h"
#include "engine/automation/targets.h"

namespace vornell {
namespace {

Track track(std::string id, std::string name, TrackKind kind) {
  Track t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.kind = kind;
  return t;
}

SoundItem item(std::string kind, std::string tags = "") {
  SoundItem s;
  s.kind = std::move(kind);
  s.tags = std::move(tags);
  return s;
}

TEST(AddTargets, RowsOfTheTable) {
  Project p;  // 120 bpm 4/4: bars every 2 s
  p.tracks = {track("a", "Vox", TrackKind::audio), track("k", "Keys", TrackKind::instrument),
              track("b", "Bus", TrackKind::bus), track("d", "Drums", TrackKind::instrument),
              track("p", "Pandrel", TrackKind::instrument)};
  Plugin kit;
  kit.type = "drums";
  p.tracks[3].instrument = kit;
  Plugin other;
  other.type = "pandrel";
  p.tracks[4].instrument = other;
  using O = std::optional<std::string>;
  struct Case {
    const char* what;
    O selected;
    double playhead;
    SoundItem item;
    AddTarget want;
  } cases[] = {
      {"an instrument on a selected instrument track", O("k"), 3, item("instrument"), {O("k"), 0, "Use on Keys"}},
      {"an instrument with a bus selected makes a track", O("b"), 3, item("instrument"), {O(), 0, "New track"}},
      {"an instrument preset tagged as such", O("k"), 3, item("plugin_preset", "synth instrument pad"),
       {O("k"), 0, "Use on Keys"}},
      {"a one-word plugin preset is an effect preset", O("k"), 3, item("plugin_preset", "instrument"),
       {O("k"), 0, "Add to Keys"}},
      {"MIDI onto an instrument track at the bar start", O("k"), 5.3, item("midi"), {O("k"), 4, "Add to Keys"}},
      {"MIDI tagged drums between spaces", O(), 5.3, item("midi", "fast drums groove"), {O(), 4, "New drum track"}},
      {"drums at the start of the tags is not enough", O(), 5.3, item("midi", "drums groove"), {O(), 4, "New track"}},
      {"a playhead on a bar line takes that bar", O(), 8.0, item("midi"), {O(), 8, "New track"}},
      {"a pattern onto the built-in kit", O("d"), 3, item("pattern"), {O("d"), 2, "Add to Drums"}},
      {"a pattern with another drum instrument", O("p"), 3, item("pattern"), {O(), 2, "New drum track"}},
      {"a loop onto an audio track at the playhead", O("a"), 3.3, item("loop"), {O("a"), 3.3, "Add to Vox"}},
      {"audio with an instrument selected", O("k"), 3.3, item("audio"), {O(), 3.3, "New track"}},
      {"a sample onto an audio track", O("a"), 3.3, item("sample"), {O("a"), 3.3, "Add to Vox"}},
      {"an effect tagged master", O("a"), 3, item("effect", "bus master glue"), {O("master"), 0, "Add to Master"}},
      {"an effect onto the selected track", O("b"), 3, item("effect"), {O("b"), 0, "Add to Bus"}},
      {"an effect with nothing selected", O(), 3, item("effect"), {O("master"), 0, "Add to Master"}},
      {"a stale selection counts as none", O("gone"), 3, item("effect"), {O("master"), 0, "Add to Master"}},
  };
  for (const Case& c : cases) EXPECT_EQ(target_track_for_add(p, c.selected, c.playhead, c.item), c.want) << c.what;
  EXPECT_EQ(target_track_for_add(p, O("d"), 3, item("sample"), O("Kick pad")), (AddTarget{O("d"), 0, "Put on Kick pad"}));
}

TEST(TrackRows, SectionClassesOfMarkerNames) {
  struct Case {
    const char* name;
    SectionClass want;
  } cases[] = {
      {"Chorus 2", SectionClass::chorus},  {"Pre-Chorus", SectionClass::build},     {"verse3", SectionClass::verse},
      {"Intro A", SectionClass::other},    {"  Outro 12  ", SectionClass::intro_outro}, {"Hook", SectionClass::chorus},
      {"Drop 2", SectionClass::chorus},    {"Solo", SectionClass::bridge},          {"Breakdown", SectionClass::other},
      {"", SectionClass::other},
  };
  for (const Case& c : cases) EXPECT_EQ(section_class_of_name(c.name), c.want) << c.name;
  EXPECT_EQ(section_class_color(SectionClass::chorus), rgb(0xe3, 0xa5, 0x45));
}

TEST(TrackRows, RangeEditsOfALaneAndItsJson) {
  ParamTarget gain;
  gain.unit = "";
  gain.min = 0;
  gain.max = 10;
  gain.stepped = true;
  std::vector<Point> pts = {{1.0, 2.0, PointCurve::linear, 0}, {2.0, 5.0, PointCurve::hold, 0.25},
                            {3.0, 9.0, PointCurve::linear, 0}};
  // The point on the range start is outside the shift but inside the values.
  std::vector<Point> out;
  shift_points_in_range(out, pts, 1.0, 3.5, gain, 0.3);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_DOUBLE_EQ(out[0].v, 8.0);
  EXPECT_EQ(out[0].curve, PointCurve::hold);
  EXPECT_DOUBLE_EQ(out[1].v, 10.0);  // pushed past the top: the maximum
  EXPECT_EQ(unit_values_in_range(pts, 1.0, 2.0, gain), (std::vector<double>{0.2, 0.5}));
  EXPECT_TRUE(unit_values_in_range(pts, 5, 6, gain).empty());

  std::vector<Point> j = {{1.0000049, 0.5, PointCurve::hold, 0.12345}, {2, std::nan(""), PointCurve::linear, 0}};
  EXPECT_EQ(points_to_json(j).dump(),
            R"([{"bend":0.123,"curve":"hold","time":1.0,"value":0.5},{"bend":0.0,"curve":"linear","time":2.0,"value":null}])");
}

TEST(TrackRows, PretendPointerOfCaptureRuns) {
  EXPECT_EQ(parse_auto_hover("120, 300"), std::make_optional(std::make_pair(120.0f, 300.0f)));
  EXPECT_FALSE(parse_auto_hover("120;300"));
  EXPECT_FALSE(parse_auto_hover("120,"));
  EXPECT_FALSE(parse_auto_hover("a,3"));
  ASSERT_TRUE(parse_auto_hover(" -1.5 , inf"));
  EXPECT_TRUE(std::isinf(parse_auto_hover(" -1.5 , inf")->second));
}

TEST(Replies, CrossfadeNoticeTexts) {
  EXPECT_EQ(crossfade_notice(CommandResult(nlohmann::json{{"length", 0.025}, {"shape", "equal_gain"}})),
            "Crossfade 25 ms (equal gain). Drag its handle to change the length.");
  EXPECT_EQ(crossfade_notice(CommandResult(nlohmann::json{{"length", 1}, {"shape", "butt"}})),
            "Crossfade 1000 ms (fades to the join). Drag its handle to change the length.");
  EXPECT_EQ(crossfade_notice(CommandResult(nlohmann::json::object())),
            "Crossfade 0 ms (equal power). Drag its handle to change the length.");
}

}  // namespace
}  // namespace vornell
