// The plugin host service inside a real engine on the null audio driver:
// scans of the test plugins with their creation hooks, the listing, hosted
// devices in real helper processes, their status, reload and live
// parameters, and latency changes reaching the graph.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/commands/command.h"
#include "engine/hosted/plugin_host.h"
#include "engine/runtime/engine.h"
#include "host/main_queue.h"
#include "live_processes.h"
#include "plugin_env.h"
#include "polling.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

using testenv::within;

class HostService : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VORNELL_PLUGIN_HELPER", VNL_SCAN_HELPER, 1);
    setenv("VORNELL_SCAN_HELPER", VNL_SCAN_HELPER, 1);
    setenv("VORNELL_AUDIO_DRIVER", "null", 1);
    setenv("VORNELL_HEADLESS", "1", 1);
    engine_ = Engine::start(true);
    const std::string path = (fs::path(testenv::temp_root()) / "settings" / "plugins.json").string();
    auto opened = run_on_main([&] { return open_plugin_registry(*engine_, path); });
    ASSERT_TRUE(opened) << opened.error();
  }
  void TearDown() override {
    engine_.reset();
    EXPECT_TRUE(within(3000ms, [] { return testenv::live_processes_named("vornell-plugin-scan") == 0; }))
        << "a helper outlived its engine";
  }
  json ok(const std::string& name, json args = json::object()) {
    CommandResult r = execute_command(*engine_, name, args);
    EXPECT_TRUE(r.ok()) << name << " " << args << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : json();
  }
  std::string error(const std::string& name, json args) {
    CommandResult r = execute_command(*engine_, name, args);
    EXPECT_FALSE(r.ok()) << name << " gave " << (r.ok() ? r->dump() : "");
    return r.ok() ? std::string() : r.error();
  }
  size_t depth() {
    EngineLock g = lock_project(*engine_);
    return g->undo.size();
  }
  // A scan without the creation hooks, then a track holding `plugin`.
  std::string track_with(const std::string& plugin) {
    ok("plugins_scan");
    const json track = ok("track_add", {{"name", "T"}, {"kind", "audio"}});
    const std::string id = track.value("id", std::string("T"));
    const json added = ok("fx_add", {{"target", "T"}, {"type", plugin}});
    EXPECT_EQ(added.value("kind", ""), "external") << added;
    return added.value("id", std::string());
  }
  std::shared_ptr<Engine> engine_;
};

TEST_F(HostService, ScanWithCreationHooksCountsWhatLoadedAndListsByKindAndText) {
  setenv("VNL_TEST_CRASH_CTOR", "1", 1);
  setenv("VNL_TEST_HANG_CTOR", "1", 1);
  const json scanned = ok("plugins_scan");
  unsetenv("VNL_TEST_CRASH_CTOR");
  unsetenv("VNL_TEST_HANG_CTOR");
  EXPECT_EQ(scanned, (json{{"found", 3}, {"instruments", 1}, {"failed", 2}}))
      << "failures: " << ([&] {
           EngineLock state = lock_project(*engine_);
           return state->plugin_host->scan_status()["failed"].dump();
         })();

  auto names = [&](const json& rows, const std::string& format) {
    std::vector<std::string> out;
    for (const auto& r : rows)
      if (r["format"] == format) out.push_back(r["name"]);
    return out;
  };
  struct Case {
    json args;
    std::vector<std::string> scanned;
    bool builtins;
  };
  const Case cases[] = {
      {{{"kind", "instrument"}}, {"VnlProbe"}, true},
      {{{"kind", "effect"}}, {"VnlGain", "VnlLatency"}, true},
      {{{"query", "VNL"}}, {"VnlGain", "VnlLatency", "VnlProbe"}, false},
      {{{"query", "vornell tests"}, {"kind", "instrument"}}, {"VnlProbe"}, false},
  };
  for (const Case& c : cases) {
    const json rows = ok("plugins_list", c.args);
    EXPECT_EQ(names(rows, "VST3"), c.scanned) << c.args;
    EXPECT_EQ(!names(rows, "builtin").empty(), c.builtins) << c.args;
  }
  const json instruments = ok("plugins_list", {{"kind", "instrument"}});
  for (const auto& r : instruments) EXPECT_TRUE(r["is_instrument"].get<bool>()) << r;
}

TEST_F(HostService, HostedParametersGoToTheRunningPluginWithoutAnUndoStep) {
  const std::string id = track_with("VnlGain");
  ASSERT_FALSE(id.empty());
  const size_t before = depth();
  const json set = ok("fx_set", {{"target", "T"}, {"plugin", id}, {"params", {{"GAIN", 1.7}}}});
  EXPECT_TRUE(set["params"].empty()) << set;
  EXPECT_EQ(depth(), before);
  const json params = ok("fx_params", {{"target", "T"}, {"plugin", id}});
  ASSERT_TRUE(params.is_array()) << params;
  bool seen = false;
  for (const auto& p : params)
    if (p["name"] == "gain") seen = within(2000ms, [&] {
      const json again = ok("fx_params", {{"target", "T"}, {"plugin", id}});
      for (const auto& q : again)
        if (q["name"] == "gain") return std::abs(q["value"].get<double>() - 1.0) < 1e-6;
      return false;
    });
  EXPECT_TRUE(seen);
  // A refused name sends nothing, not even the names before it.
  EXPECT_EQ(error("fx_set", {{"target", "T"}, {"plugin", id}, {"params", {{"gain", 0.25}, {"zzz", 1}}}}),
            "'VnlGain' has no parameter 'zzz' \u2014 see fx_params");
  std::this_thread::sleep_for(100ms);
  for (const auto& q : ok("fx_params", {{"target", "T"}, {"plugin", id}}))
    if (q["name"] == "gain") {
      EXPECT_NEAR(q["value"].get<double>(), 1.0, 1e-6);
    }

  ok("track_add", {{"name", "B"}, {"kind", "audio"}});
  const json eq = ok("fx_add", {{"target", "B"}, {"type", "eq"}});
  EXPECT_EQ(error("fx_set", {{"target", "B"}, {"plugin", eq["id"]}, {"isolate", false}}),
            "'" + eq["name"].get<std::string>() + "' is built in; only VST3/AU plugins can be isolated");
}

TEST_F(HostService, StatusAndReloadOfACrashedPlugin) {
  const std::string id = track_with("VnlGain");
  ASSERT_FALSE(id.empty());
  const json listed = ok("fx_status");
  ASSERT_EQ(listed["plugins"].size(), 1u) << listed;
  const json entry = listed["plugins"][0];
  EXPECT_EQ(entry["status"], "ok");
  EXPECT_TRUE(entry["isolated"].get<bool>());
  ASSERT_TRUE(entry.contains("pid"));
  EXPECT_EQ(listed["not_ok"], 0);
  const pid_t pid = entry["pid"].get<pid_t>();
  auto device_in_project = [&] {
    const json doc = ok("project_get");
    for (const auto& track : doc["tracks"])
      for (const auto& d : track["chain"])
        if (d["id"] == id) return d;
    return json();
  };
  EXPECT_EQ(device_in_project()["status"], "ok");
  EXPECT_TRUE(device_in_project()["isolated"].get<bool>());
  kill(pid, SIGKILL);
  ASSERT_TRUE(within(2000ms, [&] { return ok("fx_status", {{"target", "T"}, {"plugin", id}})["crashes"] == 1; }));
  const json down = ok("fx_status", {{"target", "T"}, {"plugin", id}});
  EXPECT_EQ(down["detail"], "VnlGain crashed: its process died with signal 9 (killed).");
  EXPECT_EQ(down["crashes"], 1);
  EXPECT_FALSE(down.contains("pid"));
  EXPECT_EQ(device_in_project()["status"], "crashed");
  EXPECT_EQ(device_in_project()["status_detail"], down["detail"]);
  const size_t before = depth();
  const json reloaded = ok("fx_reload", {{"target", "T"}, {"plugin", id}});
  EXPECT_EQ(reloaded["was"], "crashed");
  EXPECT_EQ(reloaded["status"], "ok");
  EXPECT_EQ(reloaded["reloaded"], "VnlGain");
  EXPECT_NE(reloaded["pid"], pid);
  EXPECT_EQ(depth(), before);
}

TEST_F(HostService, ALatencyChangeWhilePlayingReachesTheGraph) {
  const std::string id = track_with("VnlLatency");
  ASSERT_FALSE(id.empty());
  ok("transport_play");
  ASSERT_TRUE(within(1000ms, [&] { return ok("latency_get").contains("plugins"); }));
  ok("fx_set", {{"target", "T"}, {"plugin", id}, {"params", {{"latency", 512.0 / 4096.0}}}});
  EXPECT_TRUE(ok("latency_get")["plugins"].empty()) << "no latency before the change";
  auto reported = [&] {
    const json report = ok("latency_get");
    for (const auto& row : report["plugins"])
      if (row["plugin"] == id) return row["latency_samples"] == 512;
    return false;
  };
  EXPECT_TRUE(within(5000ms, reported)) << ok("latency_get");
  ok("transport_stop");
}

}  // namespace
}  // namespace vornell

namespace vornell {
namespace {

TEST(StrayWindows, ReportTexts) {
  struct Case {
    json windows;
    std::optional<std::string> text;
  };
  const std::string tail = " (most likely a licence or activation prompt)";
  const Case cases[] = {
      {nullptr, std::nullopt},
      {json::array(), std::nullopt},
      {{{"stray", json::array()}}, std::nullopt},
      {{{"stray", 3}}, std::nullopt},
      {{{"stray", {{{"title", ""}}, 7}}}, "it opened a window of its own" + tail},
      {{{"stray", {{{"title", "Activate"}}, {{"x", 1}}, {{"title", "Licence"}}}}},
       "it opened a window of its own (\"Activate\", \"Licence\")" + tail},
  };
  for (const Case& c : cases) EXPECT_EQ(stray_window_error(c.windows), c.text) << c.windows;
}

TEST(BackgroundPlugins, SkipRulesTheLoadGuardAndAnOfflineRender) {
  ASSERT_TRUE(testenv::ensure_display());
  setenv("VORNELL_PLUGIN_HELPER", VNL_SCAN_HELPER, 1);
  const fs::path dir = fs::path(testenv::temp_root()) / "settings";
  fs::create_directories(dir);
  const std::string uid = testenv::uid_of("VnlHang");
  RegistryHandle registry((dir / "plugins.json").string(), {"someone's VNLHANG"},
                          CrashRecords::load((dir / "plugin-crashes.json").string()));
  EXPECT_EQ(registry.check(uid), std::nullopt);
  RegistryHandle skipping((dir / "plugins.json").string(), {"VNLHANG.vst3"},
                          CrashRecords::load((dir / "plugin-crashes.json").string()));
  EXPECT_EQ(skipping.check(uid), "on the user's skip list ('VNLHANG.vst3')");

  // The load guard: a window report while the plugin is still loading (it
  // hangs in its constructor here) ends the helper and wins over the load.
  setenv("VNL_TEST_HANG_CTOR", "1", 1);
  SpawnOptions options;
  options.background = true;
  options.load_timeout = std::chrono::seconds(40);
  std::atomic<uint32_t> watched{0};
  options.window_watch = [&](uint32_t pid) -> std::optional<std::string> {
    watched = pid;
    return std::string("it opened a window by itself, most likely a licence or activation prompt");
  };
  const auto started = std::chrono::steady_clock::now();
  SpawnOutcome guarded = spawn_plugin_helper(uid, 48000, 512, options);
  unsetenv("VNL_TEST_HANG_CTOR");
  EXPECT_FALSE(guarded.link);
  EXPECT_EQ(guarded.failure.text, uid + ": it opened a window by itself, most likely a licence or activation prompt");
  EXPECT_FALSE(guarded.failure.exit);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_NE(watched.load(), 0u);

  auto quiet = registry.open_background(uid, 48000, 512);
  ASSERT_TRUE(quiet) << quiet.error();
  std::vector<float> left(512, 0.5f), right(512, 0.5f);
  EXPECT_TRUE((*quiet)->render(left, right, {}));
  EXPECT_FLOAT_EQ(left[0], 0.5f);
  EXPECT_TRUE((*quiet)->check_windows());
  quiet->reset();
  EXPECT_TRUE(within(3000ms, [] { return testenv::live_processes_named("vornell-plugin-scan") == 0; }));
}

// A plugin that opens a window of its own while it loads (a licence or
// activation prompt) is found by the window check of a background job and
// its helper ended.
TEST(BackgroundPlugins, AWindowTheHelperOpenedByItselfEndsTheJob) {
  ASSERT_TRUE(testenv::ensure_display());
  setenv("VORNELL_PLUGIN_HELPER", VNL_SCAN_HELPER, 1);
  const fs::path dir = fs::path(testenv::temp_root()) / "settings-window";
  fs::create_directories(dir);
  const std::string uid = testenv::uid_of("VnlHang");
  RegistryHandle registry((dir / "plugins.json").string(), {},
                          CrashRecords::load((dir / "plugin-crashes.json").string()));
  const std::string prompt = "it opened a window by itself, most likely a licence or activation prompt";
  setenv("VNL_TEST_OPEN_WINDOW", "1", 1);
  auto plugin = registry.open_background(uid, 48000, 512);
  unsetenv("VNL_TEST_OPEN_WINDOW");
  // The window may already show while the plugin loads (the load guard then
  // refuses it), else the job's first checks find it.
  if (!plugin) {
    EXPECT_NE(plugin.error().find(prompt), std::string::npos) << plugin.error();
  } else {
    Status checked;
    EXPECT_TRUE(within(5000ms, [&] {
      checked = (*plugin)->check_windows();
      return !checked;
    }));
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().find(prompt), std::string::npos) << checked.error();
    plugin->reset();
  }
  EXPECT_TRUE(within(3000ms, [] { return testenv::live_processes_named("vornell-plugin-scan") == 0; }));
}

}  // namespace
}  // namespace vornell
