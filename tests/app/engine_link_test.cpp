#include "app/engine_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/commands/transaction.h"

namespace vornell {
namespace {

class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornell-link-XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("VORNELL_SETTINGS_DIR", dir_.c_str(), 1);
    engine_ = Engine::start(false);
  }
  void TearDown() override {
    engine_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Drains replies until `n` have arrived (a frame loop in miniature).
  void wait_replies(EngineLink& link, size_t n) {
    size_t got = 0;
    for (int i = 0; i < 2000 && got < n; ++i) {
      got += link.drain_replies();
      if (got < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(got, n);
  }
  std::filesystem::path dir_;
  std::shared_ptr<Engine> engine_;
};

TEST_F(Link, CommandsRunInOrderAndRepliesFindTheirCallbacks) {
  std::atomic<int> redraws{0};
  EngineLink link(engine_, [&] { ++redraws; });
  std::vector<std::string> seen;
  for (int i = 1; i <= 5; ++i) {
    link.send_command("project_set", {{"name", "n" + std::to_string(i)}},
                      [&seen](const CommandResult& r) { seen.push_back(r.ok() ? "ok" : r.error()); });
  }
  link.send_command("undox", nlohmann::json::object(),
                    [&seen](const CommandResult& r) { seen.push_back(r.ok() ? "ok" : r.error()); });
  wait_replies(link, 6);
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[4], "ok");
  EXPECT_EQ(seen[5], "unknown command 'undox'");
  EXPECT_GT(redraws.load(), 0);
  // Five edits between two frames: one take, the newest state.
  EXPECT_TRUE(link.take_snapshot());
  EXPECT_EQ(link.snapshot()->name, "n5");
  EXPECT_EQ(link.snapshot_generation(), 2u);
  EXPECT_FALSE(link.take_snapshot());
  EXPECT_EQ(link.snapshot_generation(), 2u);
}

TEST_F(Link, QueuedCommandsStillRunWhenTheLinkCloses) {
  {
    EngineLink link(engine_, nullptr);
    for (int i = 0; i < 20; ++i) link.send_command("project_set", {{"name", "q" + std::to_string(i)}});
  }
  EXPECT_EQ(snapshot_project(*engine_).name, "q19");
}

}  // namespace
}  // namespace vornell
