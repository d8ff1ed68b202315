#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/commands/args.h"
#include "engine/commands/aliases.h"
#include "engine/model/project.h"

namespace vornell {
namespace {

using nlohmann::json;

TEST(ArgReaders, TextReaders) {
  struct Case {
    json args;
    std::optional<std::string> want;  // nothing: "missing 'k'"
  } cases[] = {
      {json{{"k", "abc"}}, "abc"},
      {json{{"k", ""}}, ""},
      {json{{"k", 5}}, std::nullopt},
      {json{{"k", nullptr}}, std::nullopt},
      {json{{"other", "x"}}, std::nullopt},
      {json::array({"k"}), std::nullopt},
  };
  for (const Case& c : cases) {
    Result<std::string> r = arg_str(c.args, "k");
    std::optional<std::string> opt = arg_str_opt(c.args, "k");
    EXPECT_EQ(opt, c.want) << c.args;
    if (c.want) {
      ASSERT_TRUE(r.ok()) << c.args;
      EXPECT_EQ(*r, *c.want);
    } else {
      ASSERT_FALSE(r.ok()) << c.args;
      EXPECT_EQ(r.error(), "missing 'k'");
    }
  }
}

TEST(ArgReaders, NumberReaders) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    json args;
    std::optional<double> want;
  } cases[] = {
      {json{{"time", 5}}, 5.0},
      {json{{"time", -2}}, -2.0},
      {json{{"time", 2.5}}, 2.5},
      {json{{"time", 18446744073709551615ull}}, 18446744073709551615.0},
      {json{{"time", "5"}}, std::nullopt},
      {json{{"time", true}}, std::nullopt},
      {json{{"time", nullptr}}, std::nullopt},
      {json{{"time", nan}}, std::nullopt},
      {json{{"time", inf}}, std::nullopt},
      {json{{"time", -inf}}, std::nullopt},
      {json::object(), std::nullopt},
      {json(3), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(arg_number_opt(c.args, "time"), c.want) << c.args;
    Result<double> r = arg_number(c.args, "time");
    if (c.want) {
      ASSERT_TRUE(r.ok()) << c.args;
      EXPECT_EQ(*r, *c.want);
    } else {
      ASSERT_FALSE(r.ok()) << c.args;
      EXPECT_EQ(r.error(), "missing number 'time'");
    }
  }
}

TEST(ArgReaders, SwitchReader) {
  EXPECT_EQ(arg_bool(json{{"takes", false}}, "takes"), false);
  EXPECT_EQ(arg_bool(json{{"takes", true}}, "takes"), true);
  EXPECT_EQ(arg_bool(json{{"takes", 0}}, "takes"), std::nullopt);
  EXPECT_EQ(arg_bool(json{{"takes", "true"}}, "takes"), std::nullopt);
  EXPECT_EQ(arg_bool(json::object(), "takes"), std::nullopt);
}

TEST(ArgReaders, ParamsObject) {
  auto ok = [](json args) {
    Result<std::optional<ParamMap>> r = parse_params_object(args);
    EXPECT_TRUE(r.ok()) << args << (r.ok() ? "" : r.error());
    return r.ok() ? *r : std::optional<ParamMap>();
  };
  EXPECT_EQ(ok(json::object()), std::nullopt);
  EXPECT_EQ(ok(json{{"params", nullptr}}), std::nullopt);
  EXPECT_EQ(ok(json{{"params", json::object()}}), ParamMap{});
  EXPECT_EQ(ok(json{{"params", {{"a", true}, {"b", false}, {"c", -3}, {"d", 0.5}}}}),
            (ParamMap{{"a", 1.0}, {"b", 0.0}, {"c", -3.0}, {"d", 0.5}}));
  // A parameter that has words takes them as text.
  std::optional<ParamMap> root = ok(json{{"params", {{"root", "note 7"}}}});
  ASSERT_TRUE(root);
  EXPECT_EQ(root->at("root"), 7.0);

  // Texts go to the pitch devices' words first, then to the vocoder's.
  struct Word {
    const char* name;
    json text;
    double want;
  } words[] = {
      {"key", "A", 9.0},     {"key", " bb ", 10.0},  {"scale", "Minor Pentatonic", 9.0},
      {"mode", "Mix", 1.0},  {"voice", "Alto / Tenor", 1.0}, {"note_fs", "bypass", 2.0},
      {"root", "C4", 60.0},  {"root", "A2", 45.0},   {"root", "c#4", 61.0},
      {"root", "Db4", 61.0}, {"root", "C-1", 0.0},   {"root", "48", 48.0},
      {"root", "59.6", 60.0}, {"chord", "Fifths", 2.0}, {"notes", "harmony", 3.0},
  };
  for (const Word& w : words) {
    std::optional<ParamMap> got = ok(json{{"params", {{w.name, w.text}}}});
    ASSERT_TRUE(got) << w.name << " " << w.text;
    EXPECT_EQ(got->at(w.name), w.want) << w.name << " " << w.text;
  }

  struct Bad {
    json args;
    std::string error;
  } bad[] = {
      {json{{"params", {{"key", "H"}}}}, "parameter 'key' must be a number"},
      {json{{"params", {{"root", "C"}}}}, "parameter 'root' must be a number"},
      {json{{"params", {{"ratio", "4"}}}}, "parameter 'ratio' must be a number"},
      {json{{"params", json::array()}}, "'params' must be an object of name → number"},
      {json{{"params", 3}}, "'params' must be an object of name → number"},
      {json{{"params", {{"ratio", "loud"}}}}, "parameter 'ratio' must be a number"},
      {json{{"params", {{"ratio", nullptr}}}}, "parameter 'ratio' must be a number"},
      {json{{"params", {{"ratio", json::array()}}}}, "parameter 'ratio' must be a number"},
      {json{{"params", {{"ratio", std::numeric_limits<double>::quiet_NaN()}}}}, "parameter 'ratio' must be a number"},
  };
  for (const Bad& b : bad) {
    Result<std::optional<ParamMap>> r = parse_params_object(b.args);
    ASSERT_FALSE(r.ok()) << b.args;
    EXPECT_EQ(r.error(), b.error);
  }
}

TEST(GridReader, AcceptedForms) {
  struct Case {
    const char* text;
    double beats;
  } cases[] = {
      {"1/16", 0.25}, {"  1/16 ", 0.25}, {"1/8T", 1.0 / 3.0}, {"1/8t", 1.0 / 3.0}, {"1/16T", 1.0 / 6.0},
      {"1/8D", 0.75}, {"1/8d", 0.75},    {"1/8.", 0.75},      {"1/4.", 1.5},       {"1/1", 4.0},
      {"3/8", 1.5},   {"0.5", 0.5},      {"0.25", 0.25},
  };
  for (const Case& c : cases) {
    Result<double> r = parse_grid(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << (r.ok() ? "" : r.error());
    EXPECT_NEAR(*r, c.beats, 1e-12) << c.text;
  }
}

TEST(GridReader, ErrorSentences) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"0", "bad grid '0' — use e.g. 1/16, 1/8T"},
      {"-1", "bad grid '-1' — use e.g. 1/16, 1/8T"},
      {"0.5T", "bad grid '0.5T' — use e.g. 1/16, 1/8T"},
      {" sixteenth ", "bad grid 'sixteenth' — use e.g. 1/16, 1/8T"},
      {"", "bad grid '' — use e.g. 1/16, 1/8T"},
      {"1/0", "bad grid"},
      {"/4", "bad grid"},
      {"a/4", "bad grid"},
      {"1/2/3", "bad grid"},
      {"-1/4", "bad grid"},
      {"inf/4", "bad grid"},
  };
  for (const Case& c : cases) {
    Result<double> r = parse_grid(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(PitchReader, NumbersAndNoteNames) {
  struct Case {
    const char* text;
    std::optional<float> pitch;
  } cases[] = {
      {"60", 60.0f},  {"60.5", 60.5f}, {" 61 ", 61.0f}, {"c4", 60.0f},  {"C4", 60.0f},  {"A4", 69.0f},
      {"C#4", 61.0f}, {"Db4", 61.0f},  {"Bb3", 58.0f},  {"C-1", 0.0f},  {"C", std::nullopt},
      {"C4x", std::nullopt}, {"H4", std::nullopt}, {"C-", std::nullopt}, {"", std::nullopt},
      {"C99999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_loose_number(c.text), c.pitch) << c.text;
}

TEST(ScaleReader, NamesInAnyCase) {
  using V = std::vector<int>;
  const V all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  struct Case {
    const char* name;
    V steps;
  } cases[] = {
      {"Major", {0, 2, 4, 5, 7, 9, 11}},      {"ionian", {0, 2, 4, 5, 7, 9, 11}},
      {"minor", {0, 2, 3, 5, 7, 8, 10}},      {"natural minor", {0, 2, 3, 5, 7, 8, 10}},
      {"Harmonic Minor", {0, 2, 3, 5, 7, 8, 11}}, {"dorian", {0, 2, 3, 5, 7, 9, 10}},
      {"phrygian", {0, 1, 3, 5, 7, 8, 10}},   {"lydian", {0, 2, 4, 6, 7, 9, 11}},
      {"mixolydian", {0, 2, 4, 5, 7, 9, 10}}, {"major pentatonic", {0, 2, 4, 7, 9}},
      {"MINOR PENTATONIC", {0, 3, 5, 7, 10}}, {"blues", {0, 3, 5, 6, 7, 10}},
      {" major", all},                        {"locrian", all},
      {"chromatic", all},                     {"", all},
  };
  for (const Case& c : cases) EXPECT_EQ(scale_intervals(c.name), c.steps) << c.name;
}

TEST(Aliases, RewriteTable) {
  struct Case {
    const char* name;
    json args;
    std::optional<std::pair<std::string, json>> want;
  } cases[] = {
      {"fx_get", json{{"target", "a"}}, std::pair<std::string, json>{"fx_params", json{{"target", "a"}}}},
      {"fx_set", json{{"track", "t"}, {"id", "fx_1"}},
       std::pair<std::string, json>{"fx_set", json{{"target", "t"}, {"plugin", "fx_1"}}}},
      {"fx_set", json{{"plugin", "p"}, {"id", "fx_1"}, {"target", "t"}}, std::nullopt},
      {"fx_effect", json{{"plugin", "x"}}, std::pair<std::string, json>{"fx_effect", json{{"id", "x"}}}},
      {"track_set", json{{"target", json::array({"a", "b"})}},
       std::pair<std::string, json>{"track_set", json{{"track", json::array({"a", "b"})}}}},
      {"track_set", json{{"name", "Bass"}}, std::nullopt},
      {"fx_get", json::array(), std::nullopt},
      {"project_set", json{{"track", "x"}}, std::nullopt},
      {"fx_remove", json{{"plugin", nullptr}, {"id", "x"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<RewrittenCall> r = rewrite_command(c.name, c.args);
    ASSERT_EQ(r.has_value(), c.want.has_value()) << c.name << " " << c.args;
    if (r) {
      EXPECT_EQ(r->name, c.want->first);
      EXPECT_EQ(r->args, c.want->second);
      EXPECT_FALSE(rewrite_command(r->name, r->args).has_value()) << "rewritten twice: " << c.name;
    }
  }
}

TEST(TrackLookup, IdFirstThenNameInAnyCase) {
  Project p = Project::create("t", 48000);
  Track bass = Track::create(TrackKind::audio, "Bass", 0);
  Track other = Track::create(TrackKind::audio, bass.id, 1);  // named like bass's id
  p.tracks = {bass, other};
  EXPECT_EQ(*resolve_track_id(p, "bass"), bass.id);
  EXPECT_EQ(*resolve_track_id(p, "BASS"), bass.id);
  EXPECT_EQ(*resolve_track_id(p, bass.id), bass.id);  // the id wins over the other track's name
  Result<std::string> none = resolve_track_id(p, "Keys");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no track 'Keys'. Tracks: Bass (" + bass.id + "), " + bass.id + " (" + other.id + ")");
  Track twin = Track::create(TrackKind::audio, "bass", 2);
  p.tracks.push_back(twin);
  Result<std::string> several = resolve_track_id(p, "Bass");
  ASSERT_FALSE(several.ok());
  EXPECT_EQ(several.error(), "several tracks are named 'Bass' — use the track id");
  EXPECT_EQ(*resolve_track_id(p, twin.id), twin.id);
  Result<std::vector<Plugin>*> master = target_chain(p, "Master");
  EXPECT_FALSE(master.ok());  // only the lower-case word names the master bus
  EXPECT_EQ(*target_chain(p, "master"), &p.master.chain);
}

TEST(TrackLookup, UniqueNamesAndDeviceOrder) {
  Project p = Project::create("t", 48000);
  p.tracks = {Track::create(TrackKind::audio, "Bass", 0), Track::create(TrackKind::audio, "bass 2", 1)};
  EXPECT_EQ(unique_track_name(p, "Bass"), "Bass 3");
  EXPECT_EQ(unique_track_name(p, "Keys"), "Keys");
  Plugin a;
  a.id = "fx_same";
  a.name = "instrument";
  Plugin b = a;
  b.name = "chain";
  Plugin m = a;
  m.name = "master";
  p.tracks[1].chain.push_back(b);
  p.tracks[1].instrument = a;
  p.master.chain.push_back(m);
  ASSERT_NE(find_plugin(p, "fx_same"), nullptr);
  EXPECT_EQ(find_plugin(p, "fx_same")->name, "instrument");
  EXPECT_EQ(find_plugin(p, "fx_none"), nullptr);
}

}  // namespace
}  // namespace vornell
