#include <gtest/gtest.h>

#include <set>

#include "engine/commands/device_records.h"
#include "engine/dsp/catalogue.h"
#include "engine/editing/pattern.h"
#include "engine/sounds/building.h"
#include "engine/sounds/tables.h"
#include "sounds_fixture.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::SoundsTest;

TEST(SoundRefs, LegacyFormsAreRewrittenAndCurrentOnesKept) {
  const std::pair<const char*, const char*> cases[] = {
      {"inst:sorvane", "inst:mirrel"},
      {"preset:sorvane:Mirrel Organ", "preset:mirrel:Hearth Organ"},
      {"preset:mirrel:  mIRREL oRGAN ", "preset:mirrel:Hearth Organ"},
      {"preset:mirrel:Clavinet Bite", "preset:mirrel:Clav Bite"},
      {"preset:velune:WURLI", "preset:velune:Reed Piano"},
      {"preset:velune:moog bass", "preset:velune:Ladder Bass"},
      {"preset:mirrel:Hearth Organ", "preset:mirrel:Hearth Organ"},
      {"preset:velune:Mirrel Organ", "preset:velune:Mirrel Organ"},
      {"inst:SORVANE", "inst:SORVANE"},
      {"Preset:sorvane:Wurli", "Preset:sorvane:Wurli"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(parse_sound_ref(in), out) << in;
  // An unknown name comes back untrimmed.
  EXPECT_EQ(match_builtin_sound_name("  Hearth Organ "), "  Hearth Organ ");
}

TEST(SoundText, DeviceAboutEndsAtASentenceNotInsideANumber) {
  EXPECT_EQ(device_about(find_device_spec("flanger")->about),
            "Flanger: a 0.1-10 ms delay swept by an LFO (free or synced), with positive or negative feedback");
  EXPECT_EQ(device_about(find_device_spec("synth")->about), "16-voice subtractive synth");
  EXPECT_EQ(device_about("No full stop"), "No full stop");
  EXPECT_EQ(device_about("Ends here."), "Ends here");
}

TEST(SoundText, WordsSplitAtUnicodeWhiteSpaceAndFirstLetterUpperCased) {
  EXPECT_EQ(lower_words("  glass \u00a0 BELL\u3000Ärger "), (std::vector<std::string>{"glass", "bell", "ärger"}));
  EXPECT_EQ(trim_white_space("\u2003 x y \u00a0"), "x y");
  EXPECT_EQ(capitalise_first("bass"), "Bass");
  EXPECT_EQ(capitalise_first("\u00dfig"), "SSig");  // full upper-case mapping
  EXPECT_EQ(capitalise_first("808s"), "808s");
}

TEST(SoundTables, PresetsAndChainsAreWhole) {
  EXPECT_EQ(EFFECT_PRESETS.size(), 139u);
  EXPECT_EQ(EFFECT_CHAINS.size(), 20u);
  // The saturator rows come in two runs; everything else stands together.
  EXPECT_EQ(EFFECT_PRESETS[52].name, "Tape Warmth");
  EXPECT_EQ(EFFECT_PRESETS[121].name, "Rap vocal - grit");
  EXPECT_EQ(EFFECT_PRESETS[138].name, "Mix bus - laptop help");
  auto engine = Engine::start(false);
  for (const EffectPreset& p : EFFECT_PRESETS) {
    EXPECT_EQ(std::count_if(EFFECT_PRESETS.begin(), EFFECT_PRESETS.end(),
                            [&](const EffectPreset& q) { return q.kind == p.kind && q.name == p.name; }),
              1)
        << p.name;
    Result<Plugin> made = make_plugin(*engine, p.kind, preset_param_map(p.kind, p.params));
    EXPECT_TRUE(made.ok()) << p.kind << " " << p.name << ": " << (made.ok() ? "" : made.error());
  }
  for (const EffectChain& c : EFFECT_CHAINS)
    for (const ChainStep& s : c.steps) {
      if (s.preset.empty()) {
        EXPECT_TRUE(s.kind == "deesser" || s.kind == "limiter") << c.name;
        continue;
      }
      const EffectPreset* row = find_effect_preset_by_id("fxpreset:" + std::string(s.kind) + ":" + std::string(s.preset));
      ASSERT_NE(row, nullptr) << c.name << " names " << s.preset;
      EXPECT_EQ(row->params, s.params);
    }
  const EffectChain* rap = find_effect_chain_by_id("chain:Rap Vocal");
  ASSERT_NE(rap, nullptr);
  ASSERT_EQ(rap->steps.size(), 9u);
  EXPECT_EQ(rap->steps[5].kind, "deesser");
  EXPECT_EQ(rap->steps[5].preset, "");
  for (const char* id : {"chain:Master Chain", "chain:Loud Master", "chain:Podcast Voice"}) {
    const EffectChain* c = find_effect_chain_by_id(id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->steps.back().kind, "limiter");
    EXPECT_EQ(c->steps.back().preset, "");
  }
  const EffectPreset* clarity = find_effect_preset_by_id("fxpreset:eq:Vocal Clarity");
  ASSERT_NE(clarity, nullptr);
  EXPECT_EQ(clarity->params.size(), 14u);
  EXPECT_EQ(find_effect_preset_by_id("fxpreset:eq:vocal clarity"), nullptr);
}

TEST(SoundTables, AnEqPresetTurnsOnEveryBandItSets) {
  ParamMap map = preset_param_map("eq", find_effect_preset_by_id("fxpreset:eq:Vocal Clarity")->params);
  for (const char* band : {"b1_on", "b2_on", "b3_on", "b4_on"}) EXPECT_EQ(map[band], 1) << band;
  EXPECT_EQ(map.count("b5_on"), 0u);
  EXPECT_EQ(map["b1_type"], 3);  // the row stays as given
  EXPECT_EQ(map["b1_slope"], 18);
  EXPECT_EQ(preset_param_map("compressor", {{"b1_gain", 2}}).count("b1_on"), 0u);
}

TEST(DrumPads, NamesAliasesAndNoteNumbers) {
  const std::pair<const char*, std::optional<std::size_t>> cases[] = {
      {"Kick", 0},         {"  kick ", 0},      {"BD", 0},     {"bass drum", 0}, {"Bass-Drum", 0}, {"36", 0},
      {"+36", 0},          {"035", 0},          {"0036", 0},   {"-36", std::nullopt},
      {"Closed Hat", 4},   {"closed-hi-hat", 4}, {"open hi hat", 5}, {"Low Tom", 6}, {"floor tom", 6}, {"cymbal", 9},
      {"52", std::nullopt}, {"54", std::nullopt}, {"55", std::nullopt}, {"58", std::nullopt}, {"34", std::nullopt},
      {"60", std::nullopt}, {"300", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}, {"+", std::nullopt},
  };
  for (const auto& [text, pad] : cases) EXPECT_EQ(drum_pad_from_name(text), pad) << "'" << text << "'";
}

TEST(PluginForSound, EachPrefixMakesItsInstrumentOrSaysWhyNot) {
  auto engine = Engine::start(false);
  auto item = [](std::string id, std::string name, std::string kind) { return SoundItem{id, name, "", "", "", kind, true}; };
  Result<Plugin> bell = plugin_for_sound(*engine, item("preset:synth:Glass Bell", "Glass Bell", "preset"));
  ASSERT_TRUE(bell.ok()) << bell.error();
  EXPECT_EQ(bell->type, "synth");
  EXPECT_EQ(bell->params.at("wave"), 2);
  EXPECT_EQ(bell->params.at("decay_ms"), 1400);
  EXPECT_EQ(bell->state, "preset:Glass Bell");
  Result<Plugin> deep = plugin_for_sound(*engine, item("kit:Deep", "Deep Kit", "kit"));
  ASSERT_TRUE(deep.ok());
  EXPECT_EQ(deep->type, "drums");
  EXPECT_EQ(deep->params.at("kit"), 1);
  EXPECT_EQ(deep->name, "Deep Kit");
  EXPECT_EQ(plugin_for_sound(*engine, item("inst:velune", "Velune", "instrument"))->type, "velune");
  const std::pair<SoundItem, const char*> refused[] = {
      {item("preset:synth:glass bell", "x", "preset"), "unknown preset"},
      {item("preset:velune:Warm Pad", "x", "preset"), "not a built-in preset"},
      {item("kit:deep", "x", "kit"), "unknown kit"},
      {item("inst:eq", "EQ", "effect"), "'EQ' is an effect, not an instrument"},
      {item("pattern:Backbeat", "Backbeat", "pattern"), "'Backbeat' is not an instrument"},
  };
  for (const auto& [it, sentence] : refused) {
    Result<Plugin> r = plugin_for_sound(*engine, it);
    ASSERT_FALSE(r.ok()) << it.id;
    EXPECT_EQ(r.error(), sentence);
  }
  EXPECT_NE(plugin_for_sound(*engine, item("inst:nothing", "x", "instrument")).error().find("unknown plugin"), std::string::npos);
}

TEST(PresetBanks, CategoriesInByteOrderCapitalisedAndPrefixed) {
  json bank = json::parse(R"({"count": 4, "presets": {
      "user": [{"name": "Mine", "tags": "own", "about": "saved"}],
      "bass": [{"name": "Deep", "tags": 3}, {"tags": "no name"}, {"name": 7}],
      "8-bit": [{"name": "Chip"}],
      "Pads": "not a list"}})");
  std::vector<SoundItem> velune;
  append_bank_items(bank, "preset:velune:", "", "", velune);
  ASSERT_EQ(velune.size(), 3u);
  EXPECT_EQ(velune[0], (SoundItem{"preset:velune:Chip", "Chip", "8-bit", "", "", "preset", true}));
  EXPECT_EQ(velune[1], (SoundItem{"preset:velune:Deep", "Deep", "Bass", "", "", "preset", true}));
  EXPECT_EQ(velune[2], (SoundItem{"preset:velune:Mine", "Mine", "User", "own", "saved", "preset", true}));
  std::vector<SoundItem> mirrel;
  append_bank_items(bank, "preset:mirrel:", "Mirrel ", "mirrel analog ", mirrel);
  EXPECT_EQ(mirrel[1].category, "Mirrel Bass");
  EXPECT_EQ(mirrel[1].tags, "mirrel analog ");
  std::vector<SoundItem> none;
  append_bank_items(json::parse(R"({"presets": []})"), "x:", "", "", none);
  append_bank_items(json::array(), "x:", "", "", none);
  EXPECT_TRUE(none.empty());
}

class SoundListTest : public SoundsTest {};

TEST_F(SoundListTest, WithoutArgumentsOnlyTheBuiltInSourcesAreListed) {
  std::vector<SoundItem> list = build_sound_list(*engine);
  const char* instruments[] = {"synth", "velune", "drums", "pandrel", "chop", "delvin", "sampled", "mirrel", "click"};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(list[i].id, std::string("inst:") + instruments[i]);
  EXPECT_EQ(list[9].id, "kit:Studio");
  EXPECT_EQ(list[9].name, "Studio Kit");
  EXPECT_EQ(list[13].id, "preset:synth:Soft Keys");
  EXPECT_EQ(list[24].id, "pattern:Backbeat");
  EXPECT_EQ(list[32].id, "chain:Vocal Chain");
  EXPECT_EQ(list[52].id, "fx:eq");
  EXPECT_EQ(list[53].id, "fxpreset:eq:Vocal Clarity");
  EXPECT_EQ(list[53].category, "EQ");
  EXPECT_EQ(list[57].id, "fx:compressor");
  for (const SoundItem& item : list) EXPECT_EQ(item.id.rfind("fxpreset:chop:", 0), std::string::npos);
  std::size_t presets = std::count_if(list.begin(), list.end(), [](const SoundItem& i) { return i.kind == "effect_preset"; });
  EXPECT_EQ(presets, 132u);

  json all = ok("sound_list");
  EXPECT_EQ(all["count"], list.size());
  EXPECT_EQ(all["items"].size(), 200u);
  EXPECT_EQ(all["items"][0], (json{{"id", "inst:synth"}, {"name", "Basic Synth"}, {"kind", "instrument"},
                                  {"category", "Instruments"}, {"tags", "built-in"}, {"about", "16-voice subtractive synth"},
                                  {"favorite", false}, {"previewable", true}}));
  std::set<std::string> seen;
  for (const json& c : all["categories"]) EXPECT_TRUE(seen.insert(c.get<std::string>()).second) << c;
  EXPECT_EQ(all["library"]["enabled"], false);
  EXPECT_EQ(all["library"]["count"], 0);
  EXPECT_TRUE(all["library"]["error"].is_null());
}

TEST_F(SoundListTest, LimitQueryKindAndFavourites) {
  const std::pair<json, std::size_t> limits[] = {{0, 1}, {-5, 1}, {0.5, 1}, {2.9, 2}, {"7", 200}, {1e30, 222}};
  for (const auto& [limit, items] : limits) {
    json r = ok("sound_list", {{"limit", limit}});
    EXPECT_EQ(r["items"].size(), std::min<std::size_t>(items, r["count"].get<std::size_t>())) << limit;
  }
  for (const char* query : {"  glass   BELL ", "bell glass"}) {
    json r = ok("sound_list", {{"query", query}});
    ASSERT_GE(r["count"].get<int>(), 1) << query;
    EXPECT_EQ(r["items"][0]["name"], "Glass Bell");
  }
  json fx_presets = ok("sound_list", {{"query", "effect preset"}, {"limit", 5000}});
  EXPECT_EQ(fx_presets["count"], 132);
  EXPECT_EQ(ok("sound_list", {{"kind", "Preset"}})["count"], 0);
  EXPECT_EQ(ok("sound_list", {{"kind", "preset"}})["count"], 11);

  json none = ok("sound_list", {{"favorites", true}});
  EXPECT_EQ(none["count"], 0);
  EXPECT_EQ(none["items"], json::array());
  EXPECT_EQ(none["categories"], json::array());
  EXPECT_TRUE(none.contains("folders"));
  EXPECT_TRUE(none.contains("library"));
  EXPECT_EQ(ok("sound_list", {{"favorites", "true"}})["count"], ok("sound_list")["count"]);

  ok("sound_favorite", {{"id", "preset:synth:Warm Pad"}});
  ok("sound_favorite", {{"id", "PRESET:synth:Air Pad"}});
  json favs = ok("sound_list", {{"favorites", true}});
  ASSERT_EQ(favs["count"], 1);
  EXPECT_EQ(favs["items"][0]["favorite"], true);
  EXPECT_EQ(favs["categories"], json::array({"Pad"}));
}

TEST_F(SoundListTest, FolderWalkOrderDepthAndLabels) {
  fs::path samples = lib_ / "Samples";
  write(samples / "B.wav", "x");
  write(samples / "a.WAV", "x");
  write(samples / "notes.txt", "x");
  write(samples / ".hidden.wav", "x");
  write(samples / ".secret" / "in.wav", "x");
  write(samples / "Drums" / "kick.flac", "x");
  write(samples / "1" / "2" / "3" / "4" / "deep4.wav", "x");
  write(samples / "1" / "2" / "3" / "4" / "5" / "deep5.wav", "x");
  std::vector<SoundItem> list;
  scan_sound_folder(samples, 0, samples, list);
  std::vector<std::string> names;
  for (const SoundItem& i : list) names.push_back(i.name);
  EXPECT_EQ(names, (std::vector<std::string>{"deep4", "B", "kick", "a"}));
  EXPECT_EQ(list[1].category, "Samples");
  EXPECT_EQ(list[1].id, "file:" + (samples / "B.wav").string());
  EXPECT_EQ(list[1].kind, "audio");
  EXPECT_EQ(list[1].tags, "file loop sample");
  EXPECT_EQ(list[2].category, "Drums");
  EXPECT_EQ(list[0].category, "1/2/3/4");
  std::vector<SoundItem> slash;
  scan_sound_folder(samples.string() + "/", 0, samples.string() + "/", slash);
  ASSERT_EQ(slash.size(), 4u);
  EXPECT_EQ(slash[1].category, "Samples");

  // The same folder twice gives the same items twice; lookups take the first.
  ok("sound_folders", {{"folders", {samples.string()}}});
  std::vector<SoundItem> built = build_sound_list(*engine);
  EXPECT_EQ(built.back().name, "a");
  // A full list enters no further folder.
  std::vector<SoundItem> full(3001);
  scan_sound_folder(samples, 0, samples, full);
  EXPECT_EQ(full.size(), 3001u);
}

TEST_F(SoundListTest, ProjectAudioShowsItsLengthWithOneDecimal) {
  {
    EngineLock guard = lock_project(*engine);
    guard->project.assets["ast_b"] = Asset{"ast_b", "Take", "/x/b.wav", 2, 48000, 0, 12.46};
    guard->project.assets["ast_a"] = Asset{"ast_a", "Vox", "/x/a.wav", 2, 48000, 0, 3.04};
  }
  json r = ok("sound_list", {{"kind", "audio"}});
  ASSERT_EQ(r["count"], 2);
  EXPECT_EQ(r["items"][0]["id"], "asset:ast_a");
  EXPECT_EQ(r["items"][0]["about"], "3.0 s");
  EXPECT_EQ(r["items"][1]["about"], "12.5 s");
  EXPECT_EQ(r["items"][1]["category"], "Project Audio");
}

TEST_F(SoundListTest, LookupByIdNamePathAndWords) {
  const std::pair<const char*, const char*> found[] = {
      {"  WARM PAD ", "preset:synth:Warm Pad"}, {"warm pad", "preset:synth:Warm Pad"}, {"studio", "kit:Studio"},
      {"velune", "inst:velune"},                {"inst:sorvane", "inst:mirrel"},         {"lush plate", "chain:R&B Vocal"}, {"hall  BALLAD", "chain:Ballad Vocal"},
  };
  for (const auto& [text, id] : found) {
    Result<SoundItem> r = find_library_item(*engine, text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error();
    EXPECT_EQ(r->id, id) << text;
  }
  fs::path home = lib_ / "home";
  write(home / "loops" / "Groove.v2.wav", "x");
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", home.c_str(), 1);
  Result<SoundItem> file = find_library_item(*engine, "file:~/loops/Groove.v2.wav");
  ::setenv("HOME", old_home.c_str(), 1);
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file->id, "file:" + (home / "loops" / "Groove.v2.wav").string());
  EXPECT_EQ(file->name, "Groove.v2");
  EXPECT_EQ(file->category, "Files");
  EXPECT_EQ(file->kind, "audio");

  Result<SoundItem> folder = find_library_item(*engine, (home / "loops").string());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(find_library_item(*engine, "").error(),
            "no sound '' in the library — sound_list shows what there is (try a query like \"pad\", \"vocal\", \"kit\")");
  EXPECT_EQ(find_library_item(*engine, "  ").error().rfind("no sound '  ' in the library", 0), 0u);
}

}  // namespace
}  // namespace vornell
