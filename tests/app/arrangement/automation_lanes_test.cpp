// Automation lanes: vertical mapping, the point edits of each gesture, the
// one command that writes a lane, the lane headers' texts, and the marker
// strip and meter picker rows that share the arrangement's edit state.
#include <gtest/gtest.h>

#include <cmath>

#include "app/arrangement/automation_lane.h"
#include "app/arrangement/marker_strip.h"
#include "app/arrangement/menu_lists.h"
#include "app/arrangement/meter_picker.h"
#include "engine/automation/lanes.h"
#include "engine/automation/scales.h"

namespace vornell {
namespace {

ParamTarget volume_target() {
  Project p = Project::create("Song", 48000);
  Track t;
  t.id = "trk_a";
  p.tracks.push_back(t);
  return *resolve_param_target(p, "trk_a", "volume");
}
ParamTarget mute_target() {
  ParamTarget t;
  t.key = "mute", t.min = 0, t.max = 1, t.stepped = true;
  return t;
}

TEST(AutomationLane, ValuesMapIntoTheUsableBandAndBack) {
  ParamTarget lin;
  lin.key = "x", lin.min = -1, lin.max = 1;
  LaneBand band = lane_band(100, 160);  // 108..152
  EXPECT_FLOAT_EQ(lane_value_to_y(lin, band, -1), 152);
  EXPECT_FLOAT_EQ(lane_value_to_y(lin, band, 1), 108);
  EXPECT_FLOAT_EQ(lane_value_to_y(lin, band, 0), 130);
  EXPECT_DOUBLE_EQ(lane_y_to_value(lin, band, 130), 0);
  EXPECT_DOUBLE_EQ(lane_y_to_value(lin, band, 0), 1);  // above the band: clamped
  EXPECT_DOUBLE_EQ(lane_y_to_value(mute_target(), band, 125), 1);  // switches are whole
  // A volume round trip is exact through the curve.
  ParamTarget vol = volume_target();
  for (double db : {-24.0, -6.0, 0.0, 6.0})
    EXPECT_NEAR(lane_y_to_value(vol, band, lane_value_to_y(vol, band, db)), db, 1e-3) << db;
  ParamTarget reversed = lin;
  reversed.min = 2;
  EXPECT_FALSE(mappable_target(reversed));
  reversed.min = NAN;
  EXPECT_FALSE(mappable_target(reversed));
  EXPECT_TRUE(mappable_target(lin));
}

TEST(AutomationLane, CommandArgumentsForEachKindOfKey) {
  EXPECT_EQ(lane_target_args("trk_a", "volume"), (nlohmann::json{{"target", "trk_a"}, {"param", "volume"}}));
  EXPECT_EQ(lane_target_args("trk_a", "send:trk_bus"), (nlohmann::json{{"target", "trk_a"}, {"send", "trk_bus"}}));
  EXPECT_EQ(lane_target_args("master", "fx:fx_1:cutoff"),
            (nlohmann::json{{"target", "master"}, {"plugin", "fx_1"}, {"param", "cutoff"}}));
  nlohmann::json args = lane_points_args("trk_a", "volume", {Point{1.234567891, -6, PointCurve::hold, 0.12345},
                                                             Point{2, NAN, PointCurve::linear, 0}});
  EXPECT_EQ(args["mode"], "all");
  EXPECT_DOUBLE_EQ(args["points"][0]["time"].get<double>(), 1.23457);
  EXPECT_DOUBLE_EQ(args["points"][0]["bend"].get<double>(), 0.123);
  EXPECT_EQ(args["points"][0]["curve"], "hold");
  EXPECT_TRUE(args["points"][1]["value"].is_null());
}

TEST(AutomationLane, PencilSamplesNeedThreePixelsAndMakeStepsForSwitches) {
  LaneDrag d;
  d.kind = LaneDragKind::draw_start;
  EXPECT_TRUE(lane_draw_sample(d, 1.0, -6, false, 100));
  EXPECT_EQ(d.kind, LaneDragKind::draw);
  EXPECT_FALSE(lane_draw_sample(d, 1.02, -3, false, 100));  // 2 px
  EXPECT_TRUE(lane_draw_sample(d, 1.03, -3, false, 100));   // 3 px
  EXPECT_TRUE(lane_draw_sample(d, 1.5, 0, false, 100));
  ASSERT_EQ(d.edit_points.size(), 3u);
  EXPECT_EQ(d.edit_points[2].t, 1.5);
  for (const Point& p : d.edit_points) EXPECT_EQ(p.curve, PointCurve::linear);
  LaneDrag m;
  m.kind = LaneDragKind::draw_start;
  lane_draw_sample(m, 0.5, 1, true, 100);
  lane_draw_sample(m, 1.0, 0, true, 100);
  for (const Point& p : m.edit_points) EXPECT_EQ(p.curve, PointCurve::hold);
  // A stroke going back in time replaces what it crosses.
  lane_draw_sample(m, 0.2, 1, true, 100);
  ASSERT_FALSE(m.edit_points.empty());
  EXPECT_DOUBLE_EQ(m.edit_points.front().t, 0.2);
  EXPECT_FALSE(lane_draw_sample(m, NAN, 1, true, 100));
}

TEST(AutomationLane, MovedPointsStayBetweenNeighboursAndShiftKeepsTheTime) {
  LaneDrag d;
  d.kind = LaneDragKind::move_point;
  d.a = 1;
  d.press_points = {Point{1, 0}, Point{2, 0}, Point{3, 0}};
  d.edit_points = d.press_points;
  lane_move_point(d, 5, 0.5, false);
  EXPECT_DOUBLE_EQ(d.edit_points[1].t, 3);
  EXPECT_DOUBLE_EQ(d.edit_points[1].v, 0.5);
  lane_move_point(d, 0, 0.5, false);
  EXPECT_DOUBLE_EQ(d.edit_points[1].t, 1);
  lane_move_point(d, 2.5, 0.7, true);
  EXPECT_DOUBLE_EQ(d.edit_points[1].t, 2);
  d.a = 0;
  lane_move_point(d, -4, 0, false);
  EXPECT_DOUBLE_EQ(d.edit_points[0].t, 0);
  d.a = 7;  // a point no longer there changes nothing
  std::vector<Point> before = d.edit_points;
  lane_move_point(d, 1, 1, false);
  EXPECT_EQ(d.edit_points, before);
}

TEST(AutomationLane, ClicksAddAndDoubleClicksRemove) {
  std::vector<Point> pts{Point{1, 0}, Point{2, 0.5}};
  std::vector<Point> added = lane_click_add(pts, 2.0000005, 1, false);
  ASSERT_EQ(added.size(), 2u);  // replaces the point within 1e-6 s
  EXPECT_DOUBLE_EQ(added[1].v, 1);
  EXPECT_EQ(lane_click_add(pts, 1.5, 1, true)[1].curve, PointCurve::hold);
  EXPECT_EQ(lane_remove_point(pts, 0)->size(), 1u);
  EXPECT_FALSE(lane_remove_point(pts, 5));
  EXPECT_FALSE(lane_remove_point(pts, std::nullopt));
}

TEST(AutomationLane, DragsSendOnlyWhatChanged) {
  LaneDrag d;
  d.kind = LaneDragKind::move_point;
  d.press_points = {Point{1, 0}};
  d.edit_points = d.press_points;
  EXPECT_FALSE(lane_drag_result(d));
  d.edit_points[0].v = 1;
  EXPECT_TRUE(lane_drag_result(d));
  d.kind = LaneDragKind::select;
  EXPECT_FALSE(lane_drag_result(d));
}

TEST(AutomationLane, HitPicksTheNearestAndTheEarlierOnATie) {
  std::vector<LanePointPos> pos{{100, 50}, {104, 50}, {108, 50}};
  EXPECT_EQ(lane_point_hit(pos, 102, 50), 0u);  // tie: the earlier
  EXPECT_EQ(lane_point_hit(pos, 107, 50), 2u);
  EXPECT_EQ(lane_point_hit(pos, 100, 57.5f), std::nullopt);
}

TEST(AutomationLane, ColoursAndReadoutPlacement) {
  // #ff0000 28 % towards white: 0 + 255 × 0.28 = 71.4 → 71.
  EXPECT_EQ(lane_color(rgb(255, 0, 0), true, false), rgb(255, 71, 71));
  EXPECT_EQ(lane_color(rgb(255, 0, 0), false, false), rgb(0x6e, 0x75, 0x7f));
  EXPECT_EQ(lane_color(rgb(255, 0, 0), true, true), rgb(0x9a, 0xa0, 0xa9));
  ReadoutBox mid = readout_box(200, 140, 60, 12, 100, 600);
  EXPECT_FLOAT_EQ(mid.left, 210);
  EXPECT_FLOAT_EQ(mid.top, 140 - 18 - 6);
  ReadoutBox near_top = readout_box(200, 105, 60, 12, 100, 600);
  EXPECT_FLOAT_EQ(near_top.top, 101);
  ReadoutBox near_right = readout_box(560, 140, 60, 12, 100, 600);
  EXPECT_FLOAT_EQ(near_right.left, 560 - 10 - 72);
}

TEST(LaneHeaders, ModesLabelsOwnersAndValues) {
  struct Mode {
    AutomationMode mode;
    const char* letter;
    Color color;
  } modes[] = {{AutomationMode::read, "A", rgb(0xe3, 0xa5, 0x45)},
               {AutomationMode::touch, "T", rgb(0x4f, 0xb3, 0xc8)},
               {AutomationMode::latch, "L", rgb(0xd9, 0xb8, 0x3c)},
               {AutomationMode::write, "W", rgb(0xdc, 0x4a, 0x41)}};
  for (const Mode& m : modes) {
    EXPECT_STREQ(automation_mode_look(m.mode).letter, m.letter);
    EXPECT_EQ(automation_mode_look(m.mode).color, m.color);
  }
  Automation a;
  EXPECT_FALSE(automation_button_lit(a));
  a.mode = AutomationMode::touch;
  EXPECT_TRUE(automation_button_lit(a));
  a.mode = AutomationMode::read;
  a.lanes = {Lane{"volume", true, true, std::nullopt, {}}};
  EXPECT_TRUE(automation_button_lit(a));

  ParamTarget vol = volume_target();
  EXPECT_EQ(axis_value_label(vol, vol.max), "+12");
  EXPECT_EQ(axis_value_label(vol, vol.min), "-\u221e");
  EXPECT_EQ(axis_value_label(vol, -12), "-12");
  EXPECT_EQ(axis_value_label(vol, -4.5), "-4.5");
  ParamTarget hz;
  hz.key = "fx:fx_1:freq", hz.unit = "Hz", hz.min = 20, hz.max = 20000, hz.group = "EQ";
  EXPECT_EQ(axis_value_label(hz, 20000), "20 kHz");
  EXPECT_EQ(axis_value_label(hz, 1500), "1.50 kHz");
  EXPECT_EQ(lane_owner_text(vol), "Mixer");
  EXPECT_EQ(lane_owner_text(hz), "EQ");

  Lane lane{"volume", true, true, std::nullopt, {Point{0, -10}, Point{2, -20}}};
  HeaderValue v = lane_header_value(lane, vol, 1);
  EXPECT_TRUE(v.from_lane);
  EXPECT_NEAR(v.value, -15, 1e-9);
  lane.read = false;
  EXPECT_FALSE(lane_header_value(lane, vol, 1).from_lane);
  EXPECT_DOUBLE_EQ(lane_header_value(lane, vol, 1).value, vol.value);
}

TEST(MarkerStrip, SectionsEndAtTheNextStartOrTheirLengthOrTheLastClip) {
  Project p = Project::create("Song", 48000);
  Track t;
  t.clips = {Clip{}};
  t.clips[0].start = 10, t.clips[0].length = 30;
  p.tracks.push_back(t);
  p.markers = {Marker{"mk_1", "Intro", 0, 0, ""}, Marker{"mk_2", "Verse 1", 8, 4, ""},
               Marker{"mk_3", "Chorus", 16, 0, ""}};
  std::vector<Section> s = marker_sections(p);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_DOUBLE_EQ(s[0].end, 8);
  EXPECT_DOUBLE_EQ(s[1].end, 12);  // its own length
  EXPECT_DOUBLE_EQ(s[2].end, 40);  // the latest clip end
  // Dragging the intro past the chorus sorts it in.
  std::vector<Section> d = marker_sections(p, std::string_view("mk_1"), 20);
  EXPECT_EQ(d[2].marker->id, "mk_1");
  EXPECT_DOUBLE_EQ(d[1].end, 20);
  EXPECT_DOUBLE_EQ(d[2].end, 40);
  // A last marker after every clip ends where it starts.
  p.markers.push_back(Marker{"mk_4", "Outro", 50, 0, ""});
  EXPECT_DOUBLE_EQ(marker_sections(p).back().end, 50);
}

TEST(MarkerStrip, SectionColoursAndSizes) {
  Marker own{"mk", "Verse", 0, 0, "#102030"};
  EXPECT_EQ(section_color(own), rgb(0x10, 0x20, 0x30));
  own.color = "";
  EXPECT_EQ(section_color(own), rgb(0x6f, 0x8f, 0xb8));
  own.name = " chorus 2";
  EXPECT_EQ(section_color(own), rgb(0xe3, 0xa5, 0x45));
  own.color = "not a colour";
  EXPECT_EQ(section_color(own), kFallbackColor);
  // 25 + (227 − 25) × 0.26 = 77.52 → 78; 27 + (165 − 27) × 0.26 = 62.88 → 63; 30 + (69 − 30) × 0.26 = 40.14 → 40.
  EXPECT_EQ(section_band_color(rgb(0xe3, 0xa5, 0x45)), rgb(78, 63, 40));
  // 227 + 28 × 0.62 = 244.36 → 244; 165 + 90 × 0.62 = 220.8 → 221; 69 + 186 × 0.62 = 184.32 → 184.
  EXPECT_EQ(section_label_color(rgb(0xe3, 0xa5, 0x45)), rgb(244, 221, 184));
  EXPECT_FLOAT_EQ(section_label_estimate("Chorus"), 6 * 6.4f + 16);
  EXPECT_FLOAT_EQ(section_label_estimate("Vers\u00e9"), 5 * 6.4f + 16);  // characters, not bytes
  EXPECT_FLOAT_EQ(section_handle_width("Chorus", 100, 120), 26);
  EXPECT_FLOAT_EQ(section_handle_width("Chorus", 100, 400), 54.4f);
  EXPECT_FLOAT_EQ(section_handle_width("A", 100, 400), 26);
  EXPECT_FLOAT_EQ(section_band_right(100, 200), 199);
  EXPECT_FLOAT_EQ(section_band_right(100, 102.5f), 102);
}

TEST(MarkerStrip, GestureCommands) {
  Project p = Project::create("Song", 48000);
  p.markers = {Marker{"mk_1", "Intro", 4, 0, ""}};
  EXPECT_EQ(*marker_drag_end(p, "mk_1", 6.1234567), (nlohmann::json{{"marker", "mk_1"}, {"time", 6.12346}}));
  EXPECT_FALSE(marker_drag_end(p, "mk_1", 4.0000005));  // did not move
  EXPECT_FALSE(marker_drag_end(p, "mk_gone", 6));       // removed meanwhile
  EXPECT_EQ(*marker_rename_end(p, "mk_1", "  Verse  "), (nlohmann::json{{"marker", "mk_1"}, {"name", "Verse"}}));
  EXPECT_FALSE(marker_rename_end(p, "mk_1", "   "));
  EXPECT_FALSE(marker_rename_end(p, "mk_1", "Intro "));
  EXPECT_EQ(marker_add_args(p, 12.5), (nlohmann::json{{"name", "Section 2"}, {"time", 12.5}}));
}

TEST(MeterPicker, ApplyFromChipsAndTheCustomRow) {
  std::vector<ApplyFromChip> chips = apply_from_chips({30, 40, 20}, 1, 10);
  ASSERT_EQ(chips.size(), 3u);
  EXPECT_FLOAT_EQ(chips[1].x0, 10 + 46 + 3);
  EXPECT_FLOAT_EQ(chips[1].x1, 10 + 46 + 3 + 56);
  EXPECT_FALSE(chips[0].selected);
  EXPECT_TRUE(chips[1].selected);
  EXPECT_FALSE(chips[2].selected);

  CustomMeterOutcome ok = apply_custom_meter(" 7/8 ", 9);
  EXPECT_EQ(ok.kind, CustomMeterOutcome::send);
  EXPECT_EQ(ok.args, (nlohmann::json{{"bar", 9}, {"sig", {7, 8}}}));
  EXPECT_EQ(apply_custom_meter("   ", 9).kind, CustomMeterOutcome::nothing);
  CustomMeterOutcome top = apply_custom_meter("33/4", 1);
  EXPECT_EQ(top.kind, CustomMeterOutcome::refuse);
  EXPECT_NE(top.error.find("1"), std::string::npos);
  CustomMeterOutcome bottom = apply_custom_meter("5/6", 1);
  EXPECT_EQ(bottom.kind, CustomMeterOutcome::refuse);
  EXPECT_NE(bottom.error, top.error);
}

TEST(MenuLists, ControllersRoutesAndToolWidths) {
  EXPECT_EQ(other_cc_numbers({1, 7, 64, 74}), (std::vector<uint8_t>{7, 74}));
  EXPECT_EQ(other_cc_numbers({128, 129, 2, 11}), (std::vector<uint8_t>{}));
  std::vector<ModRoute> routes{{"LFO 1", "cutoff", 0.5}, {"Env 2", "pitch", 0.1}, {"Velocity", "cutoff", -0.25}};
  EXPECT_EQ(routes_into_param(routes, "cutoff"),
            (std::vector<std::pair<std::string, double>>{{"LFO 1", 0.5}, {"Velocity", -0.25}}));
  EXPECT_TRUE(routes_into_param(routes, "drive").empty());
  EXPECT_EQ(tool_button_widths({40, 12.5f}, 8), (std::vector<float>{66, 38.5f}));
}


TEST(AutomationLane, CopyARangeAndPasteItElsewhere) {
  // Points at 3, 5, 6 and 9 s; copying 4..8 s gives the values at both ends.
  std::vector<Point> pts{Point{3, 0}, Point{5, 1}, Point{6, 0.5}, Point{9, 0.5}};
  LaneClipboard c = copy_lane_range(pts, 4, 8);
  ASSERT_EQ(c.points.size(), 4u);
  EXPECT_DOUBLE_EQ(c.length, 4);
  const double t[] = {0, 1, 2, 4}, v[] = {0.5, 1, 0.5, 0.5};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(c.points[i].t, t[i], 1e-12) << i;
    EXPECT_NEAR(c.points[i].v, v[i], 1e-12) << i;
  }
  EXPECT_EQ(copied_points_notice(c.points.size()), "Copied 4 automation points");
  // A point exactly at the range start is stood for by the boundary value.
  EXPECT_EQ(copy_lane_range(pts, 5, 8).points.size(), 3u);
  // Pasting at 20 s replaces 20..24 s; values are held to the range and made whole for switches.
  ParamTarget sw = mute_target();
  LaneClipboard wild{{Point{0, 0.4}, Point{1, 7}, Point{4, -2}}, 4};
  std::vector<Point> out = paste_lane_clipboard({Point{19, 1}, Point{21, 1}, Point{30, 1}}, wild, sw, 20);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_DOUBLE_EQ(out[1].t, 20);
  EXPECT_DOUBLE_EQ(out[1].v, 0);
  EXPECT_DOUBLE_EQ(out[2].v, 1);
  EXPECT_DOUBLE_EQ(out[3].t, 24);
  EXPECT_DOUBLE_EQ(out[3].v, 0);
  EXPECT_DOUBLE_EQ(out[4].t, 30);
}


TEST(MeterPicker, TransportChoicesVisibilityAndTheChangesLine) {
  std::vector<MeterPickerOption> one = transport_meter_options(1, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].label, "Whole song");
  std::vector<MeterPickerOption> two = transport_meter_options(9, 12);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].label, "Bar 9 on");
  EXPECT_EQ(two[1].label, "New change at bar 12");
  EXPECT_EQ(two[1].bar, 12u);
  EXPECT_EQ(chosen_meter_option(1, 2), 1u);
  EXPECT_EQ(chosen_meter_option(5, 2), 1u);  // fewer options later: the last one
  EXPECT_EQ(chosen_meter_option(3, 0), 0u);
  EXPECT_EQ(visibility_after_meter(0, 12), 2);
  EXPECT_EQ(visibility_after_meter(0, 1), 0);  // bar 1 never changes it
  EXPECT_EQ(visibility_after_meter(1, 12), 1);
  EXPECT_EQ(meter_changes_text(0), std::nullopt);
  EXPECT_EQ(*meter_changes_text(1), "1 meter change in the tempo lane");
  EXPECT_EQ(*meter_changes_text(3), "3 meter changes in the tempo lane");
  ASSERT_EQ(common_meters().size(), 12u);
  EXPECT_EQ(common_meters()[5], (std::pair<uint32_t, uint32_t>{7, 8}));
  EXPECT_EQ(common_meters()[11], (std::pair<uint32_t, uint32_t>{3, 8}));
}


TEST(AutomationLane, RangeDragsShiftWithRampsAndScaleAboutTheMean) {
  ParamTarget lin;
  lin.key = "x", lin.min = 0, lin.max = 1;
  LaneDrag d;
  d.press_points = {Point{0, 0.2}, Point{10, 0.2}};
  // Up by half the band: +0.5; ramps of min(4 s / 4, 4 px at 100 px/s) = 0.04 s.
  lane_shift_range(d, lin, 8, 4, -20, 40, 100);
  const double t[] = {0, 3.96, 4, 8, 8.04, 10}, v[] = {0.2, 0.2, 0.7, 0.7, 0.2, 0.2};
  ASSERT_EQ(d.edit_points.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(d.edit_points[i].t, t[i], 1e-9) << i;
    EXPECT_NEAR(d.edit_points[i].v, v[i], 1e-9) << i;
  }
  // Near the start the ramp never goes below 0 s; values stay in range.
  lane_shift_range(d, lin, 0.01, 2, -400, 40, 1);
  EXPECT_GE(d.edit_points.front().t, 0);
  for (const Point& p : d.edit_points) EXPECT_LE(p.v, 1);

  LaneDrag sc;
  sc.press_points = {Point{1, 0.2}, Point{2, 0.6}, Point{3, 1.0}};
  lane_scale_range(sc, lin, 1, 3, 20, 40);  // down by half: flat at the mean
  for (const Point& p : sc.edit_points) EXPECT_NEAR(p.v, 0.6, 1e-9);
  lane_scale_range(sc, lin, 1, 3, -20, 40);  // up: spread twice, clamped
  EXPECT_NEAR(sc.edit_points[0].v, 0.0, 1e-9);
  EXPECT_NEAR(sc.edit_points[1].v, 0.6, 1e-9);
  EXPECT_NEAR(sc.edit_points[2].v, 1.0, 1e-9);
  LaneDrag empty;
  empty.press_points = {Point{5, 0.5}};
  empty.edit_points = empty.press_points;
  lane_scale_range(empty, lin, 1, 3, 20, 40);  // no point inside: nothing changes
  EXPECT_EQ(empty.edit_points, empty.press_points);
}

TEST(AutomationLane, BendsStayInRangeAndOnlyRisingOrFallingLinearSegmentsBend) {
  LaneDrag d;
  d.press_points = {Point{0, 0}, Point{1, 1}};
  d.a = 0;
  d.b = 0;
  lane_bend(d, -4, 40);  // a tenth of the band, times 2.5
  EXPECT_NEAR(d.edit_points[0].bend, -0.25, 1e-9);
  lane_bend(d, -4000, 40);
  EXPECT_DOUBLE_EQ(d.edit_points[0].bend, -1);
  lane_bend(d, 4000, 40);
  EXPECT_DOUBLE_EQ(d.edit_points[0].bend, 1);
  // A falling segment bends the other way for the same drag.
  LaneDrag fall;
  fall.press_points = {Point{0, 1}, Point{1, 0}};
  fall.b = 0.1;
  lane_bend(fall, -4, 40);
  EXPECT_NEAR(fall.edit_points[0].bend, 0.35, 1e-9);
  EXPECT_EQ(lane_bend_text(-0.25), "curve +25 %");
  EXPECT_EQ(lane_bend_text(0.5), "curve -50 %");
  EXPECT_EQ(lane_bend_text(0), "curve +0 %");
  EXPECT_EQ(lane_bend_text(0.003), "curve +0 %");
  const std::vector<Point> rising{Point{0, 0}, Point{1, 1}};
  EXPECT_EQ(lane_bendable_segment(rising, 0.5, 100, 103, 50), 0u);
  EXPECT_EQ(lane_bendable_segment(rising, 0.5, 100, 106, 50), std::nullopt);  // 6 px off the curve
  EXPECT_EQ(lane_bendable_segment(rising, 0.5, 100, 100, 16), std::nullopt);  // too narrow
  EXPECT_EQ(lane_bendable_segment({Point{0, 0, PointCurve::hold, 0}, Point{1, 1}}, 0.5, 100, 100, 50), std::nullopt);
  EXPECT_EQ(lane_bendable_segment({Point{0, 0.5}, Point{1, 0.5}}, 0.5, 100, 100, 50), std::nullopt);  // flat
  EXPECT_EQ(lane_bendable_segment(rising, 1.5, 100, 100, 50), std::nullopt);  // past the last point
}

}  // namespace
}  // namespace vornell
