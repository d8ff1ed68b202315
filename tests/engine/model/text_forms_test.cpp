// Number and string forms of the document text, writer skip rules and the
// refusal of numbers JSON cannot hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "engine/model/document.h"
#include "engine/model/json_text.h"

namespace vornell {
namespace {

TEST(TextForms, Float64ShortestText) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {1e16, "1e+16"},
           {1e15, "1000000000000000.0"},
           {0.00001, "0.00001"},
           {0.000001, "1e-6"},
           {-0.0, "-0.0"},
           {0.0, "0.0"},
           {120, "120.0"},
           {48000, "48000.0"},
           {0.25, "0.25"},
           {2.5e20, "2.5e+20"},
           {1.5e-7, "1.5e-7"},
           {0.1, "0.1"},
           {-3.25, "-3.25"},
           {1.0 / 3.0, "0.3333333333333333"},
           {-0.00001, "-0.00001"},
           {123456.789, "123456.789"},
           {9007199254740993.0, "9007199254740992.0"},
           {1.7976931348623157e308, "1.7976931348623157e+308"},
           {5e-324, "5e-324"},
           {-1.5e300, "-1.5e+300"},
           {1e100, "1e+100"},
           {30000.0 / 1001.0, "29.97002997002997"},
       }) {
    EXPECT_EQ(format_f64(c.value), c.text) << c.value;
  }
}

TEST(TextForms, Float32ShortestText) {
  struct Case {
    float value;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {0.1f, "0.1"},
           {1e12f, "1000000000000.0"},
           {1e13f, "1e+13"},
           {1e-6f, "0.000001"},
           {1e-7f, "1e-7"},
           {-0.0f, "-0.0"},
           {16777216.0f, "16777216.0"},
           {3.4028235e38f, "3.4028235e+38"},
           {20158.737f, "20158.736"},
           {-6.0f, "-6.0"},
           {1.4e-45f, "1e-45"},
       }) {
    EXPECT_EQ(format_f32(c.value), c.text) << c.value;
  }
}

TEST(TextForms, FloatsReadBackExactly) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    auto back = parse_json_value(format_f64(d));
    ASSERT_TRUE(back.ok()) << format_f64(d);
    EXPECT_EQ(back->get<double>(), d) << format_f64(d);
    // The C library's reader agrees, so the text is right, not just
    // consistent with our own reader.
    EXPECT_EQ(std::strtod(format_f64(d).c_str(), nullptr), d) << format_f64(d);
    float f;
    std::uint32_t fbits = static_cast<std::uint32_t>(bits);
    std::memcpy(&f, &fbits, sizeof f);
    if (!std::isfinite(f)) continue;
    auto fback = parse_json_value(format_f32(f));
    ASSERT_TRUE(fback.ok());
    EXPECT_EQ(static_cast<float>(fback->get<double>()), f) << format_f32(f);
    EXPECT_EQ(std::strtof(format_f32(f).c_str(), nullptr), f) << format_f32(f);
  }
}

TEST(TextForms, StringEscapes) {
  struct Case {
    std::string text;
    std::string written;
  };
  for (const Case& c : std::vector<Case>{
           {"a\tb\"c", R"("a\tb\"c")"},
           {"/caf\xc3\xa9", "\"/caf\xc3\xa9\""},
           {"\x1b", R"("\u001b")"},
           {"\x1f\x01", R"("\u001f\u0001")"},
           {std::string("\0", 1), R"("\u0000")"},
           {"\x7f", "\"\x7f\""},
           {"\b\f\n\r", R"("\b\f\n\r")"},
           {"back\\slash", R"("back\\slash")"},
           {"en\xe2\x80\x93" "dash", "\"en\xe2\x80\x93" "dash\""},
       }) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.written);
    auto back = parse_json_value(out);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->get<std::string>(), c.text);
  }
  for (auto [escaped, text] : std::vector<std::pair<std::string, std::string>>{
           {R"("\u00e9")", "\xc3\xa9"},
           {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
           {R"("\/")", "/"},
           {R"("\u20AC")", "\xe2\x82\xac"},
       }) {
    auto v = parse_json_value(escaped);
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(v->get<std::string>(), text);
  }
}

std::string pretty(auto write) {
  std::string out;
  EXPECT_TRUE(write(out).ok());
  return out;
}

TEST(TextForms, SkipRulesOfTheWriters) {
  Track t = Track::create(TrackKind::audio, "Gtr", 0);
  std::string track = pretty([&](std::string& o) { return serialize_track_pretty(o, t); });
  EXPECT_EQ(track.find("low_latency"), std::string::npos);
  EXPECT_EQ(track.find("midi_ch"), std::string::npos);
  EXPECT_EQ(track.find("midi_in"), std::string::npos);
  EXPECT_EQ(track.find("midi_fx"), std::string::npos);
  EXPECT_EQ(track.find("\"automation\""), std::string::npos);
  EXPECT_NE(track.find("\"instrument\": null"), std::string::npos);
  EXPECT_NE(track.find("\"input\": [\n    0\n  ]"), std::string::npos);
  EXPECT_NE(track.find("\"output\": \"master\""), std::string::npos);

  t.low_latency = false;
  t.automation.mode = AutomationMode::latch;
  track = pretty([&](std::string& o) { return serialize_track_pretty(o, t); });
  EXPECT_NE(track.find("\"low_latency\": false"), std::string::npos);
  EXPECT_NE(track.find("\"automation\": {\n    \"mode\": \"latch\",\n    \"lanes\": []\n  }"), std::string::npos);

  Point hold{1, 2, PointCurve::hold, 0.25};
  EXPECT_EQ(serialize_point(hold).dump(), R"({"bend":0.25,"curve":"hold","t":1.0,"v":2.0})");
  EXPECT_EQ(serialize_point(Point{1, 2, PointCurve::linear, 0}).dump(), R"({"t":1.0,"v":2.0})");
  EXPECT_EQ(serialize_point(Point{1, 2, PointCurve::linear, -0.0}).dump(), R"({"t":1.0,"v":2.0})");

  Marker m{"mk_a", "Verse", 0, 0, ""};
  EXPECT_EQ(pretty([&](std::string& o) { return serialize_marker_pretty(o, m); }),
            "{\n  \"id\": \"mk_a\",\n  \"name\": \"Verse\",\n  \"time\": 0.0\n}");

  Take take;
  take.id = "take_a";
  take.name = "T";
  EXPECT_EQ(serialize_take(take).size(), 7u);

  Note n{60, 100, 0, 1, NoteExpr{}};
  EXPECT_EQ(pretty([&](std::string& o) { return serialize_note_pretty(o, n, 1); }),
            "{\n    \"pitch\": 60,\n    \"velocity\": 100,\n    \"start\": 0.0,\n    \"length\": 1.0,\n    \"expr\": {}\n  }");

  Project p = Project::create("X", 48000);
  p.metronome_db = -0.0;
  EXPECT_EQ(pretty([&](std::string& o) { return serialize_project_pretty(p, o); }).find("metronome_db"), std::string::npos);
  p.metronome_db = 0.5;
  EXPECT_NE(pretty([&](std::string& o) { return serialize_project_pretty(p, o); }).find("\"metronome\": false,\n  \"metronome_db\": 0.5,"),
            std::string::npos);
  p.tempo.sigs.push_back(SigPoint{4, {6, 8}});
  EXPECT_NE(pretty([&](std::string& o) { return serialize_project_pretty(p, o); })
                .find("\"tempo\": {\n    \"points\": [],\n    \"sigs\": [\n      {\n        \"bar\": 4,\n        \"sig\": [\n          6,\n          8\n        ]"),
            std::string::npos);
  p.assets["ast_b"] = Asset{"ast_b", "b", "p", 1, 1, 1, 1};
  p.assets["ast_a"] = Asset{"ast_a", "a", "p", 1, 1, 1, 1};
  std::string text = pretty([&](std::string& o) { return serialize_project_pretty(p, o); });
  EXPECT_LT(text.find("\"ast_a\": {"), text.find("\"ast_b\": {"));

  Plugin dev;
  dev.params = {{"mix", 1}, {"attack_ms", 2}};
  std::string dev_text = pretty([&](std::string& o) { return serialize_plugin_pretty(o, dev); });
  EXPECT_LT(dev_text.find("attack_ms"), dev_text.find("mix"));
  EXPECT_NE(dev_text.find("\"state\": null"), std::string::npos);
  EXPECT_EQ(dev_text.find("isolate"), std::string::npos);
  EXPECT_EQ(dev_text.find("sidechain"), std::string::npos);
}

TEST(TextForms, CompactTextOfSmallRecords) {
  Recipe fresh;
  fresh.source = "locator";
  EXPECT_EQ(*serialize_recipe_text(fresh),
            R"({"plugin":"","version":"","page_lines":-6.0,"double_click":false,"source":"locator","at":0})");
  Recipe placed = fresh;
  placed.next = Pt{0.9f, 0.05f};
  placed.list = Rect{0.1f, 0.2f, 0.5f, 0.6f};
  EXPECT_EQ(*serialize_recipe_text(placed),
            R"({"plugin":"","version":"","list":{"x":0.1,"y":0.2,"w":0.5,"h":0.6},"next":{"x":0.9,"y":0.05},)"
            R"("page_lines":-6.0,"double_click":false,"source":"locator","at":0})");
  // The value form holds the exact widened 32-bit value.
  EXPECT_EQ(serialize_pt(Pt{0.1f, 0}).at("x").get<double>(), static_cast<double>(0.1f));

  Desc d{0.5f, 1200, 5, 0.25f, 0.1f, 0.75f, 0, 1, 0.3f, -14, 0.6f};
  EXPECT_EQ(*serialize_desc_text(d),
            R"({"brightness":0.5,"centroid_hz":1200.0,"attack_ms":5.0,"sustain":0.25,"low_end":0.1,"width":0.75,)"
            R"("movement":0.0,"noisiness":1.0,"pitched":0.3,"loudness_db":-14.0,"tail_s":0.6})");

  SliceSource src;
  src.how = "beats";
  src.slices = {Slice{0, 0.5, std::nullopt, 0, 0, false, ""}, Slice{0.5, 1, -3, -1.5f, 0.25f, true, "b"}};
  EXPECT_EQ(*serialize_delvin_source(src),
            R"({"source":null,"from":"","how":"beats","slices":[{"s":0.0,"e":0.5},)"
            R"({"s":0.5,"e":1.0,"pitch":-3,"gain_db":-1.5,"tune":0.25,"rev":true,"name":"b"}]})");

  TuneState tune{"ast_a", 0, 1, "A", "major", 0.85, 0.4, 1, 8, 45, 0, {}};
  EXPECT_EQ(*serialize_tune_state_text(tune),
            R"({"source_asset":"ast_a","source_offset":0.0,"source_length":1.0,"key":"A","scale":"major",)"
            R"("strength":0.85,"drift":0.4,"vibrato":1.0,"tolerance_cents":8.0,"speed_ms":45.0,"formant":0.0,"notes":[]})");

  Profile prof;
  prof.band_hz = {0.1f};
  std::string prof_text;
  ASSERT_TRUE(serialize_profile_pretty(prof_text, prof).ok());
  EXPECT_NE(prof_text.find("\"band_hz\": [\n    0.1\n  ]"), std::string::npos);
}

TEST(TextForms, NumbersThatAreNotFiniteAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(Project&);
  };
  for (const Case& c : std::vector<Case>{
           {"nan volume", [](Project& p) { p.tracks[0].volume_db = std::nan(""); }},
           {"infinite tempo", [](Project& p) { p.bpm = std::numeric_limits<double>::infinity(); }},
           {"nan parameter", [](Project& p) { p.master.chain[0].params["mix"] = std::nan(""); }},
           {"infinite profile value", [](Project& p) {
              Profile prof;
              prof.band_hz = {-std::numeric_limits<float>::infinity()};
              p.references.push_back(Reference{"ref_a", "r", "ast_a", 0, false, 0, 0, prof});
            }},
       }) {
    SCOPED_TRACE(c.what);
    Project p = Project::create("P", 48000);
    p.tracks.push_back(Track::create(TrackKind::audio, "A", 0));
    Plugin dev;
    dev.id = "fx_a";
    p.master.chain.push_back(dev);
    c.spoil(p);
    auto text = serialize_project_pretty(p);
    ASSERT_FALSE(text.ok());
    EXPECT_NE(text.error().find("cannot be written"), std::string::npos) << text.error();
  }
  Project p = Project::create("P", 48000);
  p.loop_end = std::nan("");
  auto text = serialize_project_pretty(p);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "'loop_end' holds NaN, which cannot be written as JSON and would not read back");
  EXPECT_FALSE(serialize_desc_text(Desc{std::nanf(""), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).ok());
}

}  // namespace
}  // namespace vornell

namespace vornell {
namespace {

TEST(TextForms, NestedWritersKeepTheLayoutAtTheirLevel) {
  std::vector<Marker> markers{{"mk_a", "Verse", 0, 16, "#ff0000"}, {"mk_b", "Chorus", 16, 0, ""}};
  std::string out;
  ASSERT_TRUE(serialize_marker_list(out, markers, 1).ok());
  EXPECT_EQ(out,
            "  \"markers\": [\n"
            "    {\n      \"id\": \"mk_a\",\n      \"name\": \"Verse\",\n      \"time\": 0.0,\n"
            "      \"length\": 16.0,\n      \"color\": \"#ff0000\"\n    },\n"
            "    {\n      \"id\": \"mk_b\",\n      \"name\": \"Chorus\",\n      \"time\": 16.0\n    }\n"
            "  ]");
  std::string empty;
  ASSERT_TRUE(serialize_marker_list(empty, {}, 1).ok());
  EXPECT_EQ(empty, "  \"markers\": []");

  auto none = deserialize_optional_profile("null");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  auto some = deserialize_optional_profile("[1.5]");
  ASSERT_TRUE(some.ok()) << some.error();
  ASSERT_TRUE(*some);
  EXPECT_EQ((*some)->duration_s, 1.5);
}

}  // namespace
}  // namespace vornell
