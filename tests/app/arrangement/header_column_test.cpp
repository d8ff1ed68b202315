// Track headers and the header column: what each header height shows, where
// chips, meters and the insert area go, the column's rows and ADD row, and
// the track selection of clicks.
#include <gtest/gtest.h>

#include "app/arrangement/track_headers.h"

namespace vornell {
namespace {

TEST(TrackHeaders, EachHeightShowsItsRowsAndInsertArea) {
  // Header at x 0..304, top 100.
  struct Case {
    float h;
    HeaderMode mode;
    float row1;
    std::optional<float> row2;
    bool insert_row;
    std::optional<Box> badge;
    std::optional<float> insert_top;
  } cases[] = {
      {40, HeaderMode::short_, 100 + 20 - 9, std::nullopt, false, Box{123, 112, 163, 128}, std::nullopt},
      {51, HeaderMode::short_, 100 + 25.5f - 9, std::nullopt, false, Box{123, 117.5f, 163, 133.5f}, std::nullopt},
      {52, HeaderMode::medium, 108, 136.0f, false, Box{241, 134, 281, 150}, std::nullopt},
      {65, HeaderMode::medium, 108, 136.0f, false, Box{241, 137, 281, 153}, std::nullopt},
      {66, HeaderMode::tall, 105, 126.0f, true, std::nullopt, 147.0f},
      {74, HeaderMode::tall, 106.5f, 131.0f, true, std::nullopt, 153.5f},
      {82, HeaderMode::tall, 108, 136.0f, true, std::nullopt, 160.0f},
      {120, HeaderMode::tall, 108, 136.0f, true, std::nullopt, 160.0f},
  };
  for (const Case& c : cases) {
    HeaderLayout h = header_layout(Box{0, 100, 304, 100 + c.h}, TrackKind::audio, false);
    EXPECT_EQ(h.mode, c.mode) << c.h;
    EXPECT_FLOAT_EQ(h.row1, c.row1) << c.h;
    EXPECT_EQ(h.row2, c.row2) << c.h;
    EXPECT_EQ(h.volume_bar.has_value(), c.row2.has_value()) << c.h;
    EXPECT_EQ(h.insert_row.has_value(), c.insert_row) << c.h;
    EXPECT_EQ(h.fx_badge, c.badge) << c.h;
    if (c.insert_top) {
      EXPECT_FLOAT_EQ(h.insert_row->y0, *c.insert_top) << c.h;
      EXPECT_FLOAT_EQ(h.insert_row->x0, 13);
      EXPECT_FLOAT_EQ(h.insert_row->x1, 281);
    }
  }
  // The short layout's name gives way to the FX badge; others end 6 px before the cluster.
  EXPECT_FLOAT_EQ(header_layout(Box{0, 0, 304, 40}, TrackKind::audio, false).name.x1, 169 - 52);
  EXPECT_FLOAT_EQ(header_layout(Box{0, 0, 304, 70}, TrackKind::audio, false).name.x1, 169 - 6);
  // A medium header's kind item stops before the FX badge.
  EXPECT_FLOAT_EQ(header_layout(Box{0, 0, 304, 60}, TrackKind::audio, false).kind_item->x1, 304 - 69);
  EXPECT_FLOAT_EQ(header_layout(Box{0, 0, 304, 70}, TrackKind::audio, false).kind_item->x1, 304 - 23);
}

TEST(TrackHeaders, HiddenInsertsAndTheTakeReserve) {
  HeaderLayout low = header_layout(Box{0, 0, 304, 48}, TrackKind::audio, true);
  EXPECT_EQ(low.mode, HeaderMode::hidden);
  EXPECT_FLOAT_EQ(low.row1, 15);
  EXPECT_FALSE(low.row2 || low.insert_row || low.fx_badge);
  HeaderLayout high = header_layout(Box{0, 0, 304, 90}, TrackKind::audio, true);
  EXPECT_FLOAT_EQ(high.row1, 8);
  EXPECT_EQ(high.row2, 36.0f);
  EXPECT_FALSE(high.insert_row || high.fx_badge);
  // The take toggle's reserve shortens the insert row, never past its left end.
  EXPECT_FLOAT_EQ(header_layout(Box{0, 0, 304, 82}, TrackKind::audio, false, 40).insert_row->x1, 241);
  EXPECT_FLOAT_EQ(header_layout(Box{0, 0, 304, 82}, TrackKind::audio, false, 1000).insert_row->x1, 13);
}

TEST(TrackHeaders, ChipsAndMetersByKind) {
  HeaderLayout audio = header_layout(Box{0, 0, 304, 82}, TrackKind::audio, false);
  ASSERT_EQ(audio.chips.size(), 4u);
  EXPECT_FLOAT_EQ(audio.cluster_left, 304 - 20 - 115);
  EXPECT_FLOAT_EQ(audio.automation_button.x0, 169);
  const char* labels[] = {"M", "S", "R", "I"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(audio.chips[i].label, labels[i]);
    EXPECT_FLOAT_EQ(audio.chips[i].rect.x0, 169 + 23 * float(i + 1));
    EXPECT_FLOAT_EQ(audio.chips[i].rect.width(), 20);
    EXPECT_FLOAT_EQ(audio.chips[i].rect.height(), 18);
  }
  EXPECT_EQ(audio.chips[2].on_color, rgb(0xdc, 0x4a, 0x41));
  EXPECT_STREQ(audio.chips[3].key, "monitor");
  HeaderLayout bus = header_layout(Box{0, 0, 304, 82}, TrackKind::bus, false);
  ASSERT_EQ(bus.chips.size(), 2u);
  EXPECT_FLOAT_EQ(bus.cluster_left, 304 - 20 - 69);
  EXPECT_EQ(audio.meter_left, (Box{289, 5, 293.5f, 77}));
  EXPECT_EQ(audio.meter_right, (Box{294.5f, 5, 299, 77}));
}

TEST(TrackHeaders, MidiChipOnlyWhenTheNameKeeps40Px) {
  Box name{30, 0, 163, 18};
  MidiChipPlace wide = place_midi_chip(name, "All");  // 6*3+12 = 30
  ASSERT_TRUE(wide.chip);
  EXPECT_FLOAT_EQ(wide.chip->x0, 133);
  EXPECT_FLOAT_EQ(wide.name.x1, 129);
  // The width is held to 70 px whatever the label's length.
  MidiChipPlace longer = place_midi_chip(name, "A very long port name indeed");
  EXPECT_FLOAT_EQ(longer.chip->x0, 93);
  // 40 + 30 + 4 = 74 px of name area is the least that takes a chip.
  EXPECT_TRUE(place_midi_chip(Box{0, 0, 74, 18}, "All").chip);
  EXPECT_FALSE(place_midi_chip(Box{0, 0, 73.5f, 18}, "All").chip);
}

TEST(TrackHeaders, ColoursOfStripBackgroundAndLanes) {
  EXPECT_EQ(header_background(true, true), rgb(0x3a, 0x34, 0x29));
  EXPECT_EQ(header_background(false, true), rgb(0x2b, 0x2f, 0x35));
  EXPECT_EQ(header_background(false, false), rgb(0x20, 0x23, 0x27));
  // #ff0000 35 % towards #9aa0a9: 255 + (154 − 255) × 0.35 = 219.65 → 220, 56, 59.
  EXPECT_EQ(header_lane_color("#ff0000", TrackKind::bus), rgb(220, 56, 59));
  EXPECT_EQ(header_lane_color("#ff0000", TrackKind::audio), rgb(255, 0, 0));
  // Then muted 60 % towards #202327: 220 + (32 − 220) × 0.6 = 107.2 → 107.
  EXPECT_EQ(header_strip_color("#ff0000", TrackKind::bus, true), rgb(107, 43, 47));
  EXPECT_EQ(header_lane_color("nonsense", TrackKind::audio), kFallbackColor);
}

TEST(TrackHeaders, BusCountsAndInputTexts) {
  std::vector<Track> tracks(4);
  tracks[0].id = "bus";
  tracks[0].kind = TrackKind::bus;
  tracks[1].id = "a", tracks[1].output = "bus";
  tracks[2].id = "b", tracks[2].output = "master", tracks[2].sends = {TrackSend{"bus", 0}, TrackSend{"bus", -6}};
  tracks[3].id = "c", tracks[3].output = "master";
  EXPECT_EQ(bus_input_count(tracks, "bus"), 2u);
  EXPECT_EQ(audio_input_text({0}), "In 1");
  EXPECT_EQ(audio_input_text({2, 3}), "In 3+4");
  EXPECT_EQ(audio_input_text({}), "No input");
  EXPECT_EQ(committed_track_name("Bass", "  Sub bass "), "Sub bass");
  EXPECT_EQ(committed_track_name("Bass", "Bass"), std::nullopt);
  EXPECT_EQ(committed_track_name("Bass", "   "), std::nullopt);
}

Project column_project() {
  Project p = Project::create("Song", 48000);
  for (int i = 0; i < 3; ++i) {
    Track t;
    t.id = "t" + std::to_string(i);
    p.tracks.push_back(t);
  }
  // Track 1 shows two lanes (a third one hidden).
  p.tracks[1].automation.lanes = {Lane{"volume", true, true, std::nullopt, {}}, Lane{"pan", true, false, std::nullopt, {}},
                                  Lane{"mute", true, true, std::nullopt, {}}};
  return p;
}

TEST(HeaderColumn, RowsLaneTopsAndTheAddRow) {
  Project p = column_project();
  // Rows of 68 px; track 1 is 68 + 120 tall.
  std::vector<float> offsets{0, 68, 256, 324};
  ColumnPlan plan = plan_header_column(p, offsets, 100, 300, 50, 68, 0);
  ASSERT_EQ(plan.rows.size(), 3u);
  EXPECT_FLOAT_EQ(plan.rows[1].row_top, 118);
  EXPECT_FLOAT_EQ(plan.rows[1].lanes_top, 100 + 256 - 50 - 120);
  EXPECT_EQ(plan.rows[1].shown_lanes, 2u);
  // Track 0 is scrolled up to 50..118, still in view; track 2 starts at 306, below the column.
  EXPECT_TRUE(plan.rows[0].visible);
  EXPECT_FALSE(plan.rows[2].visible);
  // Its lane headers are still placed (no lanes: the row's end).
  EXPECT_FLOAT_EQ(plan.rows[2].lanes_top, 374);
  EXPECT_FLOAT_EQ(plan.add_top, 374);
  EXPECT_FALSE(plan.add_row_visible);
  EXPECT_FALSE(plan.master_header);

  // A track scrolled entirely above the column gets no header.
  EXPECT_FALSE(plan_header_column(p, offsets, 100, 300, 169, 68, 0).rows[0].visible);
}

TEST(HeaderColumn, MasterHeaderOnlyWithShownMasterLanesAndEmptyProject) {
  Project p = Project::create("Song", 48000);
  ColumnPlan empty = plan_header_column(p, {0}, 100, 400, 0, 68, 10);
  EXPECT_FLOAT_EQ(empty.add_top, 100);
  EXPECT_TRUE(empty.add_row_visible);
  EXPECT_FALSE(empty.master_header);
  p.master.automation.lanes = {Lane{"volume", true, true, std::nullopt, {}}};
  ColumnPlan with = plan_header_column(p, {0}, 100, 400, 0, 68, 10);
  EXPECT_EQ(with.master_header, (Box{10, 144, 314, 166}));
  EXPECT_FLOAT_EQ(with.master_lanes_top, 166);
}

TEST(HeaderColumn, AddRowButtons) {
  std::vector<AddButton> b = add_row_buttons(0, 200);
  ASSERT_EQ(b.size(), 5u);
  const float xs[] = {46, 82, 118, 154, 198};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(b[i].rect.x0, xs[i]);
    EXPECT_EQ(b[i].rect, (Box{xs[i], 207, xs[i] + 32, 233}));
  }
  EXPECT_STREQ(b[4].action, "record_now");
  EXPECT_EQ(b[4].icon, 34);
  EXPECT_STREQ(b[0].action, "new_audio");
}

TEST(TrackSelection, ClicksWithShiftAndCommand) {
  const std::vector<std::string> ids{"t1", "t2", "t3", "t4", "t5", "t6"};
  using S = TrackSelectionState;
  struct Case {
    const char* what;
    S now;
    const char* clicked;
    bool shift, command;
    S expect;
  } cases[] = {
      {"plain", S{"t1", {"t1"}}, "t3", false, false, S{"t3", {"t3"}}},
      {"shift without anchor", S{std::nullopt, {}}, "t3", true, false, S{"t3", {"t3"}}},
      {"shift with a gone anchor", S{"gone", {"gone"}}, "t3", true, false, S{"t3", {"t3"}}},
      {"shift range", S{"t2", {"t2"}}, "t5", true, false, S{"t2", {"t2", "t3", "t4", "t5"}}},
      {"shift range upwards", S{"t5", {"t5"}}, "t2", true, false, S{"t5", {"t2", "t3", "t4", "t5"}}},
      {"shift-command adds", S{"t2", {"t6", "t2"}}, "t4", true, true, S{"t2", {"t6", "t2", "t3", "t4"}}},
      {"command adds", S{"t2", {"t2"}}, "t4", false, true, S{"t4", {"t2", "t4"}}},
      {"command removes", S{"t4", {"t2", "t4"}}, "t4", false, true, S{"t2", {"t2"}}},
      {"command on the only one", S{"t2", {"t2"}}, "t2", false, true, S{"t2", {}}},
      {"command drops gone ids", S{"t2", {"x", "t2"}}, "t3", false, true, S{"t3", {"t2", "t3"}}},
  };
  for (const Case& c : cases) {
    S got = select_track_click(c.now, ids, c.clicked, c.shift, c.command);
    EXPECT_EQ(got.selected, c.expect.selected) << c.what;
    EXPECT_EQ(got.group, c.expect.group) << c.what;
  }
  EXPECT_TRUE(is_multi_selected(S{"t2", {"t2", "t3"}}, ids, "t3"));
  EXPECT_FALSE(is_multi_selected(S{"t1", {"t2", "t3"}}, ids, "t3"));  // the anchor is not in the group
  EXPECT_FALSE(is_multi_selected(S{"t2", {"t2", "zz"}}, ids, "zz"));  // not in the project
}


TEST(InsertDrag, DropsBecomeMovesAndCopies) {
  using T = InsertDropTarget;
  struct Case {
    const char* what;
    size_t source;
    T target;
    size_t len;
    bool alt;
    std::optional<std::string> name;
    nlohmann::json args;
  } cases[] = {
      {"on itself", 1, T{"a", 1}, 3, false, std::nullopt, {}},
      {"third onto the first", 2, T{"a", 0}, 3, false, "fx_move", {{"target", "a"}, {"plugin", "fx"}, {"index", 0}}},
      {"first to its own free end", 0, T{"a", std::nullopt}, 3, false, "fx_move",
       {{"target", "a"}, {"plugin", "fx"}, {"index", 2}}},
      {"last to its own free end", 2, T{"a", std::nullopt}, 3, false, std::nullopt, {}},
      {"alt on its own track copies", 1, T{"a", 0}, 3, true, "fx_copy",
       {{"from_target", "a"}, {"plugin", "fx"}, {"to_target", "a"}, {"move", false}, {"index", 0}}},
      {"onto another track's chip", 0, T{"b", 1}, 2, false, "fx_copy",
       {{"from_target", "a"}, {"plugin", "fx"}, {"to_target", "b"}, {"move", true}, {"index", 1}}},
      {"alt onto another track's badge", 0, T{"b", std::nullopt}, 0, true, "fx_copy",
       {{"from_target", "a"}, {"plugin", "fx"}, {"to_target", "b"}, {"move", false}}},
  };
  for (const Case& c : cases) {
    std::optional<InsertDropCommand> got = insert_drop_command("a", "fx", c.source, c.target, c.len, c.alt);
    ASSERT_EQ(got.has_value(), c.name.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->name, *c.name) << c.what;
    EXPECT_EQ(got->args, c.args) << c.what;
  }
  EXPECT_EQ(insert_drag_label("EQ", true, "Bass", false), "Move EQ to Bass");
  EXPECT_EQ(insert_drag_label("EQ", true, "Bass", true), "Copy EQ to Bass");
  EXPECT_EQ(insert_drag_label("EQ", false, "", true), "Copy EQ");
  EXPECT_EQ(insert_drag_label("EQ", false, "", false), "EQ");
}

}  // namespace
}  // namespace vornell
