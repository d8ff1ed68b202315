#include <gtest/gtest.h>

#include <fstream>

#include "engine/commands/families.h"
#include "engine/io/audio_shared.h"
#include "engine/sounds/family.h"
#include "sounds_fixture.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::SoundsTest;

// The entries are the assistant's only documentation of these commands: they
// are compared byte for byte with the reviewed file. VORNELL_UPDATE_GOLDEN=1
// rewrites it.
TEST(SoundCatalogueEntries, MatchTheGoldenFile) {
  const fs::path golden = fs::path(VORNELL_SOURCE_DIR) / "tests/engine/sounds/golden/sound_command_entries.json";
  const std::string now = catalogue_json(sounds_command_specs()).dump(2) + "\n";
  if (std::getenv("VORNELL_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << now;
  std::ifstream in(golden, std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(now, expected);

  std::vector<CommandSpec> specs = sounds_command_specs();
  ASSERT_EQ(specs.size(), 12u);
  for (const CommandSpec& s : specs) {
    EXPECT_EQ(s.schema["additionalProperties"], false) << s.name;
    EXPECT_EQ(s.schema["type"], "object") << s.name;
  }
  EXPECT_EQ(specs[0].schema["properties"], json::object());
  EXPECT_EQ(specs[1].schema["required"], json::array({"target", "plugin", "with"}));
  EXPECT_FALSE(specs[8].schema["properties"]["type"].contains("description"));
  EXPECT_EQ(specs[3].schema["properties"]["pad"]["type"], json::array({"integer", "string"}));
  const json& lane = specs[10].schema["properties"]["lanes"]["items"];
  EXPECT_FALSE(lane["properties"]["pitch"].contains("type"));
  EXPECT_FALSE(lane.contains("additionalProperties"));
  // The executor's catalogue carries them in the family's slot.
  std::vector<CommandSpec> all = build_command_catalogue();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const CommandSpec& s) { return s.name == "pattern_set"; }), 1);
}

class SoundFamilyTest : public SoundsTest {};

TEST_F(SoundFamilyTest, OnlyExactNamesAreTheFamilys) {
  json args = json::object();
  for (const char* name : {"Sound_list", "sound_lists", "sound_lis", "SOUND_ADD", "Record_now"})
    EXPECT_FALSE(run_sounds_command(*engine, name, args).has_value()) << name;
  for (const char* name : {"sound_list", "sound_preview_stop", "plugins_status", "sound_folders", "record_now"})
    EXPECT_TRUE(run_sounds_command(*engine, name, args).has_value()) << name;
  EXPECT_FALSE(run("Sound_list").ok());
  // pattern commands keep their handlers: their errors arrive unchanged.
  EXPECT_EQ(error("pattern_get"), "say which `clip` or `track`");
}

TEST_F(SoundFamilyTest, PluginPresetReferencesTakeTheirOwnRoute) {
  std::vector<json> seen;
  set_preset_step_handler([&](Engine&, const json& a) -> CommandResult {
    seen.push_back(a);
    return json{{"loaded", true}};
  });
  EXPECT_EQ(ok("sound_add", {{"id", "pp:"}}), (json{{"loaded", true}}));
  ok("sound_add", {{"id", "pp:abc"}, {"track", 5}, {"name", "Lead"}, {"gesture", "g1"}, {"start", 3}});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (json{{"id", "pp:"}}));
  EXPECT_EQ(seen[1], (json{{"id", "pp:abc"}, {"track", 5}, {"name", "Lead"}}));
  // Other spellings go to the library lookup instead.
  for (const char* id : {"PP:abc", "p:abc", "pp"}) (void)run("sound_add", {{"id", id}});
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(error("sound_add", {{"id", "PP:abc"}}).rfind("no sound 'PP:abc'", 0), 0u);
  set_preset_step_handler(nullptr);

  // A preview of a reference gets the caller's arguments as they came.
  std::vector<json> auditions;
  set_preset_preview_handler([&](Engine&, const json& a) -> CommandResult {
    auditions.push_back(a);
    return json{{"previewing", "x"}};
  });
  const json args = {{"id", "pp:abc"}, {"level_db", -3}, {"gesture", "g2"}};
  EXPECT_EQ(ok("sound_preview", args), (json{{"previewing", "x"}}));
  ASSERT_EQ(auditions.size(), 1u);
  EXPECT_EQ(auditions[0], args);
  set_preset_preview_handler(nullptr);
  EXPECT_EQ(error("sound_preview", {{"id", "pp:abc"}}), "plugin presets are not available in this build");
}

TEST_F(SoundFamilyTest, PreviewStopEndsACountInAndFadesAPlayingVoice) {
  EXPECT_EQ(ok("sound_preview_stop"), (json{{"stopped", true}}));
  ASSERT_TRUE(engine->audio);
  PreviewPlayer& voice = engine->audio->preview;
  voice.count_in = true;
  voice.state = PreviewPlayer::Playing;
  EXPECT_EQ(ok("sound_preview_stop", {{"x", 1}}), (json{{"stopped", true}}));
  EXPECT_FALSE(voice.count_in.load());
  EXPECT_EQ(voice.state.load(), PreviewPlayer::FadingOut);
  voice.state = PreviewPlayer::Idle;
  ok("sound_preview_stop");
  EXPECT_EQ(voice.state.load(), PreviewPlayer::Idle);
  EXPECT_EQ(depth(), 0u);
}

class StandInHost : public PluginStatusSource {
 public:
  std::vector<PluginSummary> list;
  json status;
  std::vector<PluginSummary> plugins() const override { return list; }
  json scan_status() const override { return status; }
};

TEST(PluginsStatus, CountsVendorsAndTheAgeOfTheScan) {
  StandInHost host;
  for (int i = 0; i < 10; ++i) {
    PluginSummary p;
    p.uid = std::to_string(i);
    p.vendor = i == 0 ? "A" : i == 1 ? "B" : i == 2 ? "A" : "";
    p.is_instrument = i < 3;
    host.list.push_back(p);
  }
  host.status = json{{"scanned_at", 1000}, {"failed", json::array({"x.vst3"})}, {"scanning", false}, {"count", 99}};
  json r = plugins_status_json(&host, [] { return std::int64_t{1000 + 3600}; });
  EXPECT_EQ(r["count"], 10);
  EXPECT_EQ(r["instruments"], 3);
  EXPECT_EQ(r["effects"], 7);
  EXPECT_EQ(r["vendors"], 3);
  EXPECT_EQ(r["available"], true);
  EXPECT_EQ(r["scanned"], "1 hours ago");
  EXPECT_EQ(r["failed"], json::array({"x.vst3"}));
  EXPECT_EQ(r["scanning"], false);

  const std::pair<std::int64_t, const char*> ages[] = {{89, "just now"},          {90, "1 minutes ago"},
                                                       {3599, "59 minutes ago"},  {3600, "1 hours ago"},
                                                       {172799, "47 hours ago"},  {172800, "2 days ago"},
                                                       {-10, "just now"}};
  for (const auto& [age, text] : ages) EXPECT_EQ(scan_age_text(100000, 100000 + age), text) << age;
  EXPECT_EQ(scan_age_text(5, -1), "never");

  host.status = json{{"scanned_at", 1000.5}};
  EXPECT_EQ(plugins_status_json(&host, [] { return std::int64_t{2000}; })["scanned"], "never");
  host.status = json{{"scanned_at", -3}};
  EXPECT_EQ(plugins_status_json(&host, [] { return std::int64_t{2000}; })["scanned"], "never");
  host.list.clear();
  host.status = json{{"scanning", false}};
  json empty = plugins_status_json(&host, [] { return std::int64_t{2000}; });
  EXPECT_EQ(empty["count"], 0);
  EXPECT_EQ(empty["vendors"], 0);
  EXPECT_EQ(empty["scanned"], "never");
  EXPECT_EQ(empty["scanning"], false);
  host.status = json::array({1});
  EXPECT_EQ(plugins_status_json(&host, [] { return std::int64_t{2000}; }), json::array({1}));

  json none = plugins_status_json(nullptr, [] { return std::int64_t{0}; });
  EXPECT_EQ(none, (json{{"available", false}, {"count", 0}, {"instruments", 0}, {"effects", 0}, {"scanned", "never"},
                        {"failed", json::array()}, {"note", "third-party plugin hosting is not available in this build"}}));
}

TEST_F(SoundFamilyTest, PluginsStatusWithoutAHostGivesTheSevenKeys) {
  EXPECT_EQ(ok("plugins_status", {{"ignored", 1}}).size(), 7u);
}

TEST_F(SoundFamilyTest, FavouritesAreKeptInSoundsJson) {
  fs::path file = lib_ / "settings" / "sounds.json";
  load_sound_prefs(file);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(ok("sound_favorite", {{"id", "A"}}), (json{{"id", "A"}, {"favorite", true}}));
  EXPECT_EQ(slurp(file), "{\n  \"favorites\": [\n    \"A\"\n  ],\n  \"folders\": []\n}");
  ok("sound_favorite", {{"id", "B"}});
  ok("sound_favorite", {{"id", "A"}, {"on", "false"}});
  EXPECT_EQ(favourites_copy(), (std::vector<std::string>{"B", "A"}));
  ok("sound_favorite", {{"id", "C"}, {"on", false}});
  EXPECT_EQ(favourites_copy(), (std::vector<std::string>{"B", "A"}));
  ok("sound_favorite", {{"id", "inst:sorvane"}});
  EXPECT_EQ(favourites_copy().back(), "inst:mirrel");
  EXPECT_EQ(error("sound_favorite", {{"id", 3}}), "missing 'id'");
  EXPECT_EQ(depth(), 0u);

  // Loading: strings only, old references rewritten; a broken file changes nothing.
  write(file, R"({"favorites": [1, null, "preset:sorvane:Mirrel Organ", "x"], "folders": ["/nowhere", 2], "extra": 1})");
  load_sound_prefs(file);
  EXPECT_EQ(favourites_copy(), (std::vector<std::string>{"preset:mirrel:Hearth Organ", "x"}));
  EXPECT_EQ(folders_copy(), (std::vector<std::string>{"/nowhere"}));
  write(file, "not json");
  load_sound_prefs(file);
  EXPECT_EQ(favourites_copy().size(), 2u);
  EXPECT_EQ(slurp(file), "not json");
  ok("sound_favorite", {{"id", "y"}});
  EXPECT_EQ(json::parse(slurp(file))["favorites"], json::array({"preset:mirrel:Hearth Organ", "x", "y"}));
  write(file, "[1]");
  load_sound_prefs(file);
  EXPECT_TRUE(favourites_copy().empty());
  EXPECT_TRUE(folders_copy().empty());
}

TEST_F(SoundFamilyTest, SoundFoldersAreCheckedWholeBeforeAnythingChanges) {
  fs::path file = lib_ / "sounds.json";
  load_sound_prefs(file);
  fs::path a = lib_ / "a", b = lib_ / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  write(lib_ / "file.wav", "x");
  EXPECT_EQ(ok("sound_folders", {{"folders", {a.string(), 7, a.string(), b.string()}}}),
            (json{{"folders", {a.string(), b.string()}}}));
  const std::string saved = slurp(file);
  EXPECT_EQ(error("sound_folders", {{"folders", {a.string(), "~/surely/not/here"}}}), "'~/surely/not/here' is not a folder");
  EXPECT_EQ(error("sound_folders", {{"folders", {(lib_ / "file.wav").string()}}}),
            "'" + (lib_ / "file.wav").string() + "' is not a folder");
  EXPECT_EQ(slurp(file), saved);
  EXPECT_EQ(ok("sound_folders"), (json{{"folders", {a.string(), b.string()}}}));
  EXPECT_EQ(ok("sound_folders", {{"folders", "x"}}), (json{{"folders", {a.string(), b.string()}}}));
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", lib_.c_str(), 1);
  EXPECT_EQ(ok("sound_folders", {{"folders", {"~/a"}}}), (json{{"folders", {(lib_ / "a").string()}}}));
  ::setenv("HOME", old_home.c_str(), 1);
  EXPECT_EQ(ok("sound_folders", {{"folders", json::array()}}), (json{{"folders", json::array()}}));
  EXPECT_EQ(depth(), 0u);
}

TEST_F(SoundFamilyTest, WithoutARecordedPathNothingIsWritten) {
  ok("sound_favorite", {{"id", "A"}});
  EXPECT_EQ(favourites_copy(), (std::vector<std::string>{"A"}));
  EXPECT_FALSE(fs::exists(dir() / "sounds.json"));
}

}  // namespace
}  // namespace vornell
