#include "app/launch_options.h"

#include <gtest/gtest.h>

namespace vornell {
namespace {

LaunchParse parse(std::vector<std::string> args) { return parse_launch_options(args); }

TEST(LaunchOptions, UsageTextIsOneLine) {
  const std::string& u = usage_text();
  EXPECT_EQ(u.rfind("vornell [project folder] [--demo] [--screenshot out.png", 0), 0u);
  EXPECT_EQ(u.find('\n'), u.size() - 1);
  EXPECT_NE(u.find("[--export mix|stems|targets [--export-run done|progress]]]\n"), std::string::npos);
}

TEST(LaunchOptions, HelpStopsReading) {
  auto p = parse({"--help", "--demo"});
  EXPECT_TRUE(p.help);
  EXPECT_FALSE(p.options.demo);
  EXPECT_TRUE(parse({"x", "-h"}).help);
}

TEST(LaunchOptions, SizeForms) {
  struct Case { const char* value; bool set; float w, h; };
  const Case cases[] = {
      {"1280x720", true, 1280, 720}, {"1600x1000", true, 1600, 1000}, {"1280", false, 0, 0},
      {"1280X720", false, 0, 0},     {"1280*720", false, 0, 0},       {"nanx720", false, 0, 0},
      {"-5x720", false, 0, 0},       {"0x720", false, 0, 0},          {"1280x720x3", false, 0, 0},
  };
  for (const auto& c : cases) {
    auto p = parse({"--size", c.value});
    ASSERT_EQ(p.options.size.has_value(), c.set) << c.value;
    if (c.set) {
      EXPECT_EQ(p.options.size->first, c.w) << c.value;
      EXPECT_EQ(p.options.size->second, c.h) << c.value;
    }
  }
}

TEST(LaunchOptions, RepeatedAndMissingValuesReplace) {
  EXPECT_FALSE(parse({"--at"}).options.at);
  EXPECT_FALSE(parse({"--at", "12", "--at", "x"}).options.at);
  EXPECT_EQ(*parse({"--at", "12", "--at", "3.5"}).options.at, 3.5);
  EXPECT_EQ(*parse({"--at", "0"}).options.at, 0.0);
  EXPECT_FALSE(parse({"--at", "inf"}).options.at);
  EXPECT_FALSE(parse({"--play-for", "NaN"}).options.play_for);
  EXPECT_FALSE(parse({"--play-for", "0"}).options.play_for);
  EXPECT_EQ(*parse({"--lower", "0"}).options.lower, 0.0f);
  EXPECT_FALSE(parse({"--track-h", "-3"}).options.track_h);
  EXPECT_FALSE(parse({"--at", "0x10"}).options.at);
}

TEST(LaunchOptions, ValueIsTakenWhateverItLooksLike) {
  auto p = parse({"--tab", "--demo"});
  EXPECT_EQ(*p.options.tab, "--demo");
  EXPECT_FALSE(p.options.demo);
}

TEST(LaunchOptions, UnsignedNumbers) {
  struct Case { const char* value; std::optional<uint64_t> clip; };
  const Case cases[] = {{"+3", 3}, {"3", 3}, {"3.0", std::nullopt}, {"-1", std::nullopt},
                        {"+", std::nullopt}, {"", std::nullopt},
                        {"18446744073709551615", 18446744073709551615ull},
                        {"18446744073709551616", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse({"--clip", c.value}).options.clip, c.clip) << c.value;

  auto bench_alone = parse({"--bench"});
  EXPECT_TRUE(bench_alone.options.demo);
  EXPECT_FALSE(bench_alone.options.bench);
  auto bench_neg = parse({"--bench", "-5"});
  EXPECT_TRUE(bench_neg.options.demo);
  EXPECT_FALSE(bench_neg.options.bench);
  EXPECT_FALSE(parse({"--bench", "4294967296"}).options.bench);
  EXPECT_EQ(*parse({"--bench", "4294967295"}).options.bench, 4294967295u);
}

TEST(LaunchOptions, ScreenshotSetsDemo) {
  auto p = parse({"--screenshot", "out.png"});
  EXPECT_TRUE(p.options.demo);
  EXPECT_EQ(*p.options.screenshot, "out.png");
}

TEST(LaunchOptions, CommandsKeepOrder) {
  auto p = parse({"--cmd", "track_add {}", "--cmd", "undo {}", "--talk-file", "a.wav"});
  ASSERT_EQ(p.options.cmd.size(), 2u);
  EXPECT_EQ(p.options.cmd[0], "track_add {}");
  EXPECT_EQ(p.options.cmd[1], "undo {}");
  EXPECT_EQ(p.options.talk_file.size(), 1u);
}

TEST(LaunchOptions, BareArgumentsLinksAndUnknownOptions) {
  auto link = parse({"VORNELL://cloud"});
  EXPECT_EQ(*link.options.deep_link, "VORNELL://cloud");
  EXPECT_FALSE(link.options.folder);

  auto dash = parse({"-x"});
  EXPECT_EQ(*dash.options.folder, "-x");
  EXPECT_TRUE(dash.errors.empty());

  auto unknown = parse({"--x", "--demo"});
  ASSERT_EQ(unknown.errors.size(), 1u);
  EXPECT_EQ(unknown.errors[0], "vornell: unknown option --x");
  EXPECT_TRUE(unknown.options.demo);

  auto two = parse({"a", "", "b"});
  EXPECT_EQ(*two.options.folder, "b");
  EXPECT_EQ(*parse({"a", ""}).options.folder, "");
}

}  // namespace
}  // namespace vornell
