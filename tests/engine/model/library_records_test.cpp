// Records stored beside the project: recent entries, user presets,
// parameter descriptions, browse recipes, sound descriptors, sliced audio.
#include <gtest/gtest.h>

#include "engine/model/document.h"

namespace vornell {
namespace {

template <class T>
std::string outcome(const Result<T>& r) {
  if (r.ok()) return "";
  auto at = r.error().rfind(" at line ");
  return at == std::string::npos ? r.error() : r.error().substr(0, at);
}

TEST(LibraryRecords, ReadingRules) {
  struct Case {
    const char* what;
    std::string (*read)(std::string_view);
    std::string text;
    std::string expected;
  };
  auto recent = [](std::string_view t) { return outcome(deserialize_recent(t)); };
  auto recents = [](std::string_view t) { return outcome(deserialize_recent_list(t)); };
  auto preset = [](std::string_view t) { return outcome(parse_user_preset(t)); };
  auto recipe = [](std::string_view t) { return outcome(deserialize_recipe(t)); };
  auto rect = [](std::string_view t) { return outcome(deserialize_rect(t)); };
  auto pt = [](std::string_view t) { return outcome(deserialize_pt(t)); };
  auto desc = [](std::string_view t) { return outcome(deserialize_desc(t)); };
  const std::string desc10 = "[0.5,1000,5,0.2,0.1,0.7,0.3,0.4,0.9,-14";
  for (const Case& c : std::vector<Case>{
           {"recent ok", recent, R"({"path":"/p","name":"n","opened":1})", ""},
           {"recent lacks opened", recent, R"({"path":"/p","name":"n"})", "missing field `opened`"},
           {"recent opened -1", recent, R"({"path":"/p","name":"n","opened":-1})", "invalid value: integer `-1`, expected u64"},
           {"recent opened 1.5", recent, R"({"path":"/p","name":"n","opened":1.5})", "invalid type: floating point `1.5`, expected u64"},
           {"recent array 2", recent, R"(["/p","n"])", "invalid length 2, expected struct Recent with 3 elements"},
           {"recent list not list", recents, "{}", "invalid type: map, expected a sequence"},
           {"preset minimal", preset, R"({"name":"Warm","type":"mirrel","params":{"cutoff":0.5}})", ""},
           {"preset lacks params", preset, R"({"name":"Warm","type":"mirrel"})", "missing field `params`"},
           {"preset lacks type and params", preset, R"({"name":"Warm"})", "missing field `type`"},
           {"preset second value", preset, R"({"name":"W","type":"t","params":{}} {})", "trailing characters"},
           {"preset extra key", preset, R"({"name":"W","type":"t","params":{},"rating":5})", ""},
           {"preset tags not strings", preset, R"({"name":"W","type":"t","params":{},"tags":[1]})", "invalid type: integer `1`, expected a string"},
           {"preset array 5", preset, R"(["W","t","","",[]])", "invalid length 5, expected struct UserPreset with 7 elements"},
           {"recipe empty", recipe, "{}", ""},
           {"recipe empty array", recipe, "[]", ""},
           {"recipe at -1", recipe, R"({"at":-1})", "invalid value: integer `-1`, expected u64"},
           {"recipe open null", recipe, R"({"open":null})", ""},
           {"rect lacks h", rect, R"({"x":0,"y":0,"w":1})", "missing field `h`"},
           {"pt array 1", pt, "[0.5]", "invalid length 1, expected struct Pt with 2 elements"},
           {"pt x null", pt, R"({"x":null,"y":0})", "invalid type: null, expected f32"},
           {"desc array 10", desc, desc10 + "]", ""},
           {"desc array 9", desc, "[0.5,1000,5,0.2,0.1,0.7,0.3,0.4,0.9]", "invalid length 9, expected struct Desc with 11 elements"},
           {"desc lacks width and pitched", desc,
            R"({"brightness":0,"centroid_hz":0,"attack_ms":0,"sustain":0,"low_end":0,"movement":0,"noisiness":0,"loudness_db":0})",
            "missing field `width`"},
       }) {
    EXPECT_EQ(c.read(c.text), c.expected) << c.what;
  }
}

TEST(LibraryRecords, DefaultsAndRoundTrips) {
  auto r = deserialize_recipe("{}");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->page_lines, -6.0f);
  EXPECT_EQ(r->at, 0u);
  EXPECT_FALSE(r->open || r->list || r->name);

  auto p = parse_user_preset(R"({"name":"Warm","type":"mirrel","params":{"b":2,"a":1,"b":3}})");
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->category.empty());
  EXPECT_TRUE(p->tags.empty());
  EXPECT_FALSE(p->state);
  EXPECT_EQ(p->params.at("b"), 3);
  auto file = serialize_user_preset(*p);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(*file,
            "{\n  \"name\": \"Warm\",\n  \"type\": \"mirrel\",\n  \"category\": \"\",\n  \"about\": \"\",\n"
            "  \"tags\": [],\n  \"params\": {\n    \"a\": 1.0,\n    \"b\": 3.0\n  },\n  \"state\": null\n}");
  auto back = parse_user_preset(*file);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, *p);

  auto d = deserialize_desc("[0.5,1000,5,0.2,0.1,0.7,0.3,0.4,0.9,-14]");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->tail_s, 0.0f);
  EXPECT_EQ(d->sustain, 0.2f);

  Recent e{"/music/a", "A", 1};
  EXPECT_EQ(serialize_recent(e).dump(), R"({"name":"A","opened":1,"path":"/music/a"})");
}

TEST(LibraryRecords, ParameterDescriptions) {
  std::vector<ParamRow> rows{{"cutoff", "Hz", "Filter cutoff.", 20, 20000, 1000}, {"mix", "", "Dry/wet.", 0, 1, 0.5}};
  nlohmann::json v = param_descriptions_value(rows);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].dump(), R"({"default":1000.0,"help":"Filter cutoff.","max":20000.0,"min":20.0,"name":"cutoff","unit":"Hz"})");
  EXPECT_EQ(v[1].at("unit"), "");
}

TEST(LibraryRecords, SliceSourceFromGatheredEntries) {
  using Entries = std::vector<std::pair<std::string, nlohmann::json>>;
  auto only_own = deserialize_slice_source_fields(Entries{{"record", "r1"}, {"title", "T"}});
  ASSERT_TRUE(only_own.ok());
  EXPECT_FALSE(only_own->source);
  EXPECT_TRUE(only_own->from.empty() && only_own->how.empty() && only_own->slices.empty());

  auto full = deserialize_slice_source_fields(Entries{
      {"source", "ast_a"},
      {"how", "beats"},
      {"slices", nlohmann::json::parse(R"([{"s":0,"e":0.5},[0.5,1.0,-2,-1.5,0.25,true,"b"]])")},
      {"from_beat", 4}});
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->source, "ast_a");
  ASSERT_EQ(full->slices.size(), 2u);
  EXPECT_EQ(full->slices[1].pitch, -2);
  EXPECT_TRUE(full->slices[1].rev);

  auto dup = deserialize_slice_source_fields(Entries{{"how", "beats"}, {"how", "bars"}});
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), "duplicate field `how`");

  auto bad = deserialize_slice_source_fields(Entries{{"slices", nlohmann::json::parse(R"([{"s":0}])")}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "missing field `e`");
}

}  // namespace
}  // namespace vornell
