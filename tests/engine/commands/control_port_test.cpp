// The command entry as outside agents reach it: the real control port on
// 127.0.0.1 with the token from the settings folder.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/commands/catalogue.h"
#include "engine/runtime/control_port.h"
#include "engine/runtime/engine.h"

namespace vornell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class ControlPortCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vornell-port-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("VORNELL_SETTINGS_DIR", dir.c_str(), 1);
    engine = Engine::start(false);
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
      std::uint16_t candidate = static_cast<std::uint16_t>(20000 + (::getpid() * 7 + attempt * 131) % 30000);
      if (start_control_port(engine, candidate, {}, nullptr).ok()) port = candidate;
    }
    ASSERT_NE(port, 0) << "no free port";
    std::ifstream in(control_token_path());
    std::stringstream text;
    text << in.rdbuf();
    token = text.str();
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  }
  void TearDown() override {
    if (engine) stop_control_port(*engine);
    engine.reset();
    fs::remove_all(dir);
  }

  json get(const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get(path, {{"Authorization", "Bearer " + token}});
    EXPECT_TRUE(res) << path;
    if (!res) return nullptr;
    EXPECT_EQ(res->status, 200) << res->body;
    return json::parse(res->body);
  }
  json post(const std::string& name, json args) {
    httplib::Client client("127.0.0.1", port);
    json body = {{"name", name}, {"args", std::move(args)}};
    auto res = client.Post("/cmd", {{"Authorization", "Bearer " + token}}, body.dump(), "application/json");
    EXPECT_TRUE(res) << name;
    if (!res) return nullptr;
    return json::parse(res->body);
  }

  fs::path dir;
  std::shared_ptr<Engine> engine;
  std::uint16_t port = 0;
  std::string token;
};

TEST_F(ControlPortCommands, ListsEveryBuiltEntryOnceInBuilderOrder) {
  json listed = get("/commands");
  ASSERT_TRUE(listed.is_array());
  json built = catalogue_json(build_command_catalogue());
  EXPECT_EQ(listed, built);
  std::set<std::string> names;
  for (const json& entry : listed) EXPECT_TRUE(names.insert(entry["name"].get<std::string>()).second) << entry["name"];
  EXPECT_TRUE(names.count("project_get"));
  EXPECT_TRUE(names.count("master_match_loudness"));
}

TEST_F(ControlPortCommands, CommandsRunThroughTheOneEntry) {
  EXPECT_EQ(post("Undo", json::object()), (json{{"ok", false}, {"error", "unknown command 'Undo'"}}));
  EXPECT_EQ(post("undox", nullptr), (json{{"ok", false}, {"error", "unknown command 'undox'"}}));
  EXPECT_EQ(post("undo", nullptr), (json{{"ok", false}, {"error", "nothing to undo"}}));
  json set = post("project_set", {{"name", "From outside"}});
  EXPECT_EQ(set["ok"], true);
  json got = post("project_get", nullptr);
  ASSERT_EQ(got["ok"], true);
  EXPECT_EQ(got["result"]["name"], "From outside");
  EXPECT_EQ(got["result"]["latency"], (json{{"total_samples", 0}, {"total_ms", 0.0}}));
  json undone = post("undo", json::object());
  EXPECT_EQ(undone["result"], (json{{"ok", true}, {"undo_depth", 0}, {"redo_depth", 1}}));
}

}  // namespace
}  // namespace vornell
