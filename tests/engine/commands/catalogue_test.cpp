#include <gtest/gtest.h>

#include "engine/library/library_commands.h"

#include <fstream>
#include <set>
#include <sstream>

#include "engine/commands/catalogue.h"
#include "engine/commands/families.h"

namespace vornell {
namespace {

using nlohmann::json;

json read_golden() {
  std::ifstream in(std::string(VORNELL_SOURCE_DIR) + "/tests/engine/commands/own_catalogue.json");
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

TEST(Catalogue, OwnEntriesMatchTheWrittenCatalogue) {
  json golden = read_golden();
  json built = catalogue_json(own_command_specs());
  ASSERT_EQ(built.size(), golden.size());
  for (std::size_t i = 0; i < golden.size(); ++i) {
    // Entry by entry first, so a failure names the command.
    EXPECT_EQ(built[i].dump(2), golden[i].dump(2)) << "entry " << i << " " << golden[i]["name"];
  }
  EXPECT_EQ(built.dump(), golden.dump());
}

TEST(Catalogue, EveryOwnSchemaHasTheFourKeys) {
  for (const CommandSpec& spec : own_command_specs()) {
    ASSERT_TRUE(spec.schema.is_object()) << spec.name;
    EXPECT_EQ(spec.schema.size(), 4u) << spec.name;
    EXPECT_EQ(spec.schema.at("type"), "object") << spec.name;
    EXPECT_TRUE(spec.schema.at("properties").is_object()) << spec.name;
    EXPECT_TRUE(spec.schema.at("required").is_array()) << spec.name;
    EXPECT_EQ(spec.schema.at("additionalProperties"), false) << spec.name;
    for (const json& r : spec.schema.at("required"))
      EXPECT_TRUE(spec.schema.at("properties").contains(r.get<std::string>())) << spec.name << " requires " << r;
  }
}

TEST(Catalogue, WrittenEntryKeysAreSorted) {
  json entry = own_command_specs().front();
  std::vector<std::string> keys;
  for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"description", "name", "read_only", "schema"}));
  json track_set;
  for (const CommandSpec& s : own_command_specs())
    if (s.name == "track_set") track_set = s.schema["properties"];
  std::vector<std::string> props;
  for (auto it = track_set.begin(); it != track_set.end(); ++it) props.push_back(it.key());
  EXPECT_EQ(props, (std::vector<std::string>{"armed", "color", "input", "low_latency", "midi_channel", "midi_in",
                                             "monitor", "mute", "name", "output", "pan", "sends", "solo", "track",
                                             "volume_db"}));
}

TEST(Catalogue, BuilderStartsWithOwnEntriesAndNamesAreDistinct) {
  std::vector<CommandSpec> all = build_command_catalogue();
  // The library's entries stand in for the own project-file entries, right
  // after project_get; the other own entries keep their order.
  std::vector<CommandSpec> own = merge_library_entries(own_command_specs(), library_command_specs());
  ASSERT_GE(all.size(), own.size());
  for (std::size_t i = 0; i < own.size(); ++i) EXPECT_EQ(all[i].name, own[i].name);
  EXPECT_EQ(all[0].name, "project_get");
  EXPECT_EQ(all[1].name, "project_new");
  EXPECT_EQ(all[1].description, library_command_specs()[0].description);
  std::set<std::string> names;
  for (const CommandSpec& s : all) EXPECT_TRUE(names.insert(s.name).second) << "duplicate " << s.name;
  // Two calls give equal lists.
  EXPECT_EQ(catalogue_json(all).dump(), catalogue_json(build_command_catalogue()).dump());
  EXPECT_EQ(spec_families().size(), 32u);
  EXPECT_EQ(dispatch_families().size(), 22u);
}

TEST(Catalogue, LibraryEntriesReplaceTheProjectFileEntries) {
  std::vector<CommandSpec> library = {
      object_schema("project_new", "library new", json::object(), {}, false),
      object_schema("library_list", "list", json::object(), {}, true),
      object_schema("project_save", "library save", json::object(), {}, false),
      object_schema("project_load", "library load", json::object(), {}, false),
  };
  std::vector<CommandSpec> own = own_command_specs();
  std::vector<CommandSpec> merged = merge_library_entries(own, library);
  ASSERT_EQ(merged.size(), own.size() - 3 + library.size());
  EXPECT_EQ(merged[0].name, "project_get");
  for (std::size_t i = 0; i < library.size(); ++i) EXPECT_EQ(merged[1 + i].description, library[i].description);
  EXPECT_EQ(merged[5].name, "project_set");
  std::vector<CommandSpec> appended = merge_library_entries({own[0]}, {library[1]});
  ASSERT_EQ(appended.size(), 2u);
  EXPECT_EQ(appended[1].name, "library_list");
}

TEST(Catalogue, NoteListSchemaShape) {
  json s = midi_note_list_schema();
  EXPECT_EQ(s["type"], "array");
  EXPECT_FALSE(s.contains("description"));
  EXPECT_EQ(s["items"]["required"], json::array({"pitch", "start", "length"}));
  EXPECT_FALSE(s["items"].contains("additionalProperties"));
  EXPECT_EQ(s["items"]["properties"]["pitch"]["description"], "MIDI note 0–127 (60 = middle C)");
}

}  // namespace
}  // namespace vornell
