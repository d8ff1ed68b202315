// The inspector's arithmetic and texts as plain functions.
#include <gtest/gtest.h>

#include "app/inspector/inspector_math.h"

namespace vornell {
namespace {

TEST(InspectorChips, ChipsShareTheHeaderAndTheRestGoToTheOverflowChip) {
  // A 400-point inspector at x = 0 with a 60-point name: x = 89, A = 366.
  const float x = 89, A = 400 - 34;
  const ChainChips three = chain_chip_layout(x, A, 3);
  EXPECT_EQ(three.shown, 3u);
  EXPECT_FALSE(three.overflow);
  EXPECT_NEAR(three.width, (277.0f - 12) / 3, 1e-4);
  const ChainChips six = chain_chip_layout(x, A, 6);
  EXPECT_EQ(six.shown, 4u);
  EXPECT_TRUE(six.overflow);
  EXPECT_EQ(six.hidden, 2u);
  EXPECT_FLOAT_EQ(six.width, 56.75f);
  EXPECT_FLOAT_EQ(six.x_of(1), x + 56.75f + 4);
  EXPECT_FLOAT_EQ(six.x_of(4), x + 4 * (56.75f + 4));  // the "+2" chip
  const ChainChips none_fit = chain_chip_layout(x, x + 40, 3);
  EXPECT_EQ(none_fit.shown, 0u);
  EXPECT_TRUE(none_fit.overflow);
  EXPECT_EQ(none_fit.hidden, 3u);
  const ChainChips empty = chain_chip_layout(x, A, 0);
  EXPECT_EQ(empty.shown, 0u);
  EXPECT_FALSE(empty.overflow);
  // Past the right limit there is no room at all.
  EXPECT_EQ(chain_chip_layout(A + 10, A, 2).shown, 0u);
}

TEST(InspectorChips, BusSwatchBlendsTowardGrey) {
  EXPECT_EQ(bus_swatch_color(rgb(0, 0, 0)), rgb(54, 56, 59));
  EXPECT_EQ(bus_swatch_color(rgb(255, 255, 255)), rgb(220, 222, 225));
}

TEST(InspectorOwner, TheHeaderShowsTheMasterTheSelectedTrackOrTheDevicesTrack) {
  Project p;
  p.tracks.resize(2);
  p.tracks[0].id = "t1";
  p.tracks[1].id = "t2";
  struct Case {
    const char* what;
    Selection sel;
    std::optional<std::string> owner;
  } cases[] = {
      {"nothing", Selection{}, std::nullopt},
      {"a master device beats the track", Selection{"t1", std::nullopt, std::pair{std::string("master"), std::string("fx")}},
       "master"},
      {"the selected track beats the device's track", Selection{"t1", std::nullopt, std::pair{std::string("t2"), std::string("fx")}},
       "t1"},
      {"the device's track", Selection{std::nullopt, std::nullopt, std::pair{std::string("t2"), std::string("fx")}}, "t2"},
      {"an unknown track", Selection{"gone", std::nullopt, std::nullopt}, std::nullopt},
      {"an empty key", Selection{std::string(), std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(chain_owner_key(c.sel, p), c.owner) << c.what;
}

TEST(InspectorFloating, DefaultPlacesBySizeGroup) {
  struct Case {
    const char* type;
    float sw, sh;
    FloatingDefaults want;
  } cases[] = {
      {"compressor", 1600, 1000, {1040, 640, 96, 62, "fx_float"}},
      {"velune", 1600, 1000, {1450, 870, 60, 50, "fx_float_velune"}},
      {"compressor", 1200, 800, {700, 470, 96, 62, "fx_float"}},
      {"mirrel", 1200, 800, {1050, 670, 96, 62, "fx_float"}},
      {"current", 900, 600, {900, 560, 96, 62, "fx_float_velune"}},
      {"reverb", 900, 600, {620, 420, 96, 62, "fx_float"}},
  };
  for (const Case& c : cases) {
    const FloatingDefaults d = floating_window_defaults(c.type, c.sw, c.sh);
    EXPECT_FLOAT_EQ(d.w, c.want.w) << c.type;
    EXPECT_FLOAT_EQ(d.h, c.want.h) << c.type;
    EXPECT_FLOAT_EQ(d.x, c.want.x) << c.type;
    EXPECT_FLOAT_EQ(d.y, c.want.y) << c.type;
    EXPECT_EQ(d.id, c.want.id) << c.type;
  }
}

TEST(InspectorTexts, PanelRectAndLatency) {
  EXPECT_EQ(panel_rect_line(1200, 80, 1600, 1000, 1.5f), "panel_rect 1800 120 600 1380");
  EXPECT_EQ(panel_rect_line(0.5f, 0, 1, 1, 1), "panel_rect 1 0 1 1");  // halves away from zero
  EXPECT_EQ(device_latency_text(0, 48000), std::nullopt);
  EXPECT_EQ(device_latency_text(480, 48000), "10.0 ms \xc2\xb7 480 smp latency");
  EXPECT_EQ(device_latency_text(48, 0), "48000.0 ms \xc2\xb7 48 smp latency");
}

TEST(InspectorParams, RepliesOfAnyShapeGiveAListOrNone) {
  const nlohmann::json list = nlohmann::json::array(
      {{{"name", "Low Cut"}, {"value", 0.25}, {"min", 0}, {"max", 2}, {"default", 1}, {"unit", "Hz"}, {"text", "80"}},
       {{"name", "cutoff"}, {"value", 3}},
       {{"name", "Gain"}},
       {{"value", 0.5}}});
  const auto bare = parse_fx_params_reply(CommandResult(list));
  const auto wrapped = parse_fx_params_reply(CommandResult(nlohmann::json{{"params", list}}));
  ASSERT_EQ(bare.size(), 4u);
  ASSERT_EQ(wrapped.size(), 4u);
  EXPECT_EQ(bare[0].name, "Low Cut");
  EXPECT_EQ(bare[0].unit, "Hz");
  EXPECT_EQ(bare[0].text, "80");
  EXPECT_DOUBLE_EQ(bare[0].max, 2);
  EXPECT_DOUBLE_EQ(bare[0].default_value, 1);
  EXPECT_DOUBLE_EQ(bare[1].value, 3);  // integers are numbers too
  EXPECT_DOUBLE_EQ(bare[2].max, 1);    // missing max
  EXPECT_EQ(bare[3].name, "");
  EXPECT_EQ(wrapped[1].name, "cutoff");
  for (const CommandResult& odd : {CommandResult(nlohmann::json{{"params", 3}}), CommandResult(nlohmann::json::object()),
                                   CommandResult(nlohmann::json("text")), CommandResult(fail("that plugin is not loaded"))})
    EXPECT_TRUE(parse_fx_params_reply(odd).empty());

  EXPECT_EQ(filter_param_entries(bare, "CUT"), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(filter_param_entries(bare, ""), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_TRUE(filter_param_entries(bare, "zzz").empty());
}

TEST(InspectorHosted, StatusRepliesAndTheCard) {
  using json = nlohmann::json;
  EXPECT_EQ(parse_fx_status_reply(CommandResult(json{{"status", "ok"}}), "fx_1"), std::nullopt);
  const auto crashed = parse_fx_status_reply(CommandResult(json{{"status", "crashed"}, {"why", "boom"}, {"crashes", 2}}), "fx_1");
  ASSERT_TRUE(crashed);
  EXPECT_EQ(crashed->state, HostedStatus::crashed);
  EXPECT_EQ(crashed->message, "boom");
  EXPECT_EQ(crashed->crash_count, 2u);
  const json list{{"plugins", json::array({{{"plugin", "fx_0"}, {"status", "crashed"}},
                                            {{"plugin", "fx_1"}, {"status", "unresponsive"}}})}};
  EXPECT_EQ(parse_fx_status_reply(CommandResult(list), "fx_1")->state, HostedStatus::not_responding);
  EXPECT_EQ(parse_fx_status_reply(CommandResult(list), "fx_9"), std::nullopt);
  EXPECT_EQ(parse_fx_status_reply(CommandResult(json{{"status", "held"}}), "fx_1")->state, HostedStatus::switched_off);
  for (const json& odd : {json::array(), json{{"status", 3}}, json("crashed"), json{{"plugins", 3}}})
    EXPECT_EQ(parse_fx_status_reply(CommandResult(odd), "fx_1"), std::nullopt) << odd.dump();
  const auto no_host = parse_fx_status_reply(CommandResult(fail("not in this build")), "fx_1");
  ASSERT_TRUE(no_host);
  EXPECT_EQ(no_host->state, HostedStatus::needs_host);
  EXPECT_EQ(no_host->message, "not in this build");
  // The engine's answer for a plugin it could not load.
  const auto missing = parse_fx_status_reply(
      CommandResult(json{{"plugin", "fx_1"}, {"status", "missing"}, {"detail", "not installed"}}), "fx_1");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->state, HostedStatus::needs_host);
  EXPECT_EQ(missing->message, "not installed");
  EXPECT_EQ(hosted_state_word(HostedStatus::not_responding), "not responding");

  // C 300 x 200: 260 x 122, centred 100 below C's top.
  CardBox b = hosted_card_box(0, 100, 300, 300, 1000);
  EXPECT_FLOAT_EQ(b.right - b.left, 260);
  EXPECT_FLOAT_EQ(b.top, 139);
  EXPECT_FLOAT_EQ(b.bottom, 261);
  // C 100 high: centre 74 below the top; the bottom follows R.
  b = hosted_card_box(0, 100, 300, 200, 220);
  EXPECT_FLOAT_EQ(b.top, 113);
  EXPECT_FLOAT_EQ(b.bottom, 214);
}

TEST(InspectorParams, PendingValuesGoOnceTheDeviceHasThemOrTheyAreOld) {
  PendingParams pending{{"a", {1.0, 10.0}}, {"b", {2.0, 10.0}}, {"c", {3.0, 7.0}}, {"d", {4.0, 10.0}}};
  prune_pending_params(pending, 10.5, {{"a", 1.0}, {"b", 5.0}});
  EXPECT_FALSE(pending.contains("a"));  // caught up
  EXPECT_TRUE(pending.contains("b"));   // still in flight
  EXPECT_FALSE(pending.contains("c"));  // refused long ago
  EXPECT_TRUE(pending.contains("d"));   // a name the record lacks yet
}

}  // namespace
}  // namespace vornell
