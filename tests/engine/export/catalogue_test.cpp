// The five export entries of the command catalogue, word for word.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/commands/catalogue.h"
#include "engine/commands/families.h"
#include "engine/export/catalogue.h"

namespace vornell {
namespace {

using nlohmann::json;

TEST(ExportCatalogue, EntriesMatchTheGoldenFile) {
  std::ifstream in(std::string(VORNELL_SOURCE_DIR) + "/tests/engine/export/export_catalogue.json");
  ASSERT_TRUE(in.good());
  const json golden = json::parse(in);
  const json built = catalogue_json(export_command_specs());
  ASSERT_EQ(built.size(), 5u);
  for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(built[i], golden[i]) << golden[i]["name"];
}

TEST(ExportCatalogue, KeyOrderAndShapes) {
  const std::vector<CommandSpec> specs = export_command_specs();
  std::vector<std::string> keys;
  const json& mix = specs[0].schema["properties"];
  for (auto it = mix.begin(); it != mix.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"background", "bit_depth", "dither", "end", "format", "master", "mp3_mode",
                                            "path", "range", "realtime", "sample_rate", "section", "start", "tags",
                                            "tail", "tail_db", "tail_max"}));
  for (const char* absent : {"format", "bit_depth", "mp3_mode", "sample_rate", "dither", "path"}) {
    EXPECT_FALSE(specs[2].schema["properties"].contains(absent)) << absent;
  }
  for (const CommandSpec& s : specs) {
    EXPECT_TRUE(s.read_only) << s.name;
    EXPECT_EQ(s.schema["required"], json::array());
    EXPECT_EQ(s.schema["additionalProperties"], false);
  }
  EXPECT_EQ(specs[3].schema["properties"], json::object());
  EXPECT_EQ(specs[4].schema["properties"], json::object());
}

TEST(ExportCatalogue, JoinsTheCatalogueInTheExportSlot) {
  const std::vector<CommandSpec> all = build_command_catalogue();
  std::vector<std::string> names;
  for (const CommandSpec& s : all) names.push_back(s.name);
  auto at = std::find(names.begin(), names.end(), "export_mix");
  ASSERT_NE(at, names.end());
  EXPECT_EQ(std::vector<std::string>(at, at + 5), (std::vector<std::string>{"export_mix", "export_stems",
                                                                           "export_targets", "export_status",
                                                                           "export_cancel"}));
  EXPECT_NE(std::find(names.begin(), names.end(), "master_match_loudness"), names.end());
}

}  // namespace
}  // namespace vornell
