// The thirteen automation and marker entries of the command catalogue, word
// for word, and the shared target properties.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/automation/commands.h"
#include "engine/commands/catalogue.h"
#include "engine/commands/families.h"

namespace vornell {
namespace {

using nlohmann::json;

TEST(AutomationCatalogue, EntriesMatchTheGoldenFile) {
  std::ifstream in(std::string(VORNELL_SOURCE_DIR) + "/tests/engine/automation/automation_catalogue.json");
  ASSERT_TRUE(in.good());
  const json golden = json::parse(in);
  const json built = catalogue_json(automation_command_specs());
  ASSERT_EQ(golden.size(), 13u);
  ASSERT_EQ(built.size(), 13u);
  for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(built[i], golden[i]) << golden[i]["name"];
  const std::string time_text = golden[0]["schema"]["properties"]["start"]["description"];
  EXPECT_EQ(time_text.size(), 253u);
}

TEST(AutomationCatalogue, SharedTargetPropertiesKeepTheCommandsOwn) {
  json own = {{"target", {{"type", "string"}, {"description", "mine"}}}};
  json out = with_target_props(own);
  EXPECT_EQ(out["target"]["description"], "mine");
  EXPECT_TRUE(out.contains("param") && out.contains("plugin") && out.contains("send"));
  EXPECT_EQ(with_target_props(out), out);
  EXPECT_EQ(with_target_props(json(3)), json(3));
}

TEST(AutomationCatalogue, StandsAsOneBlockBeforeTheExportEntries) {
  std::vector<std::string> names;
  for (const json& e : catalogue_json(build_command_catalogue())) names.push_back(e["name"]);
  auto ramp = std::find(names.begin(), names.end(), "automation_ramp");
  ASSERT_NE(ramp, names.end());
  ASSERT_LE(ramp + 13, names.end());
  EXPECT_EQ(*(ramp + 12), "sections_suggest");
  EXPECT_EQ(*(ramp + 13), "export_mix");
}

}  // namespace
}  // namespace vornell
