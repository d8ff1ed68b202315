// Isolated plugins in real helper processes: audio through the shared
// block, crashes, hangs, load crashes, latency reports, and that no helper
// outlives its instance.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/hosted/isolated_plugin.h"
#include "child_process.h"
#include "live_processes.h"
#include "plugin_env.h"
#include "polling.h"
#include "probe_log.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

bool process_alive(uint32_t pid) {
  if (pid == 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

using testenv::within;

class Isolated : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VORNELL_PLUGIN_HELPER", VNL_SCAN_HELPER, 1);
    const fs::path dir = fs::path(testenv::temp_root()) / "settings";
    fs::create_directories(dir);
    records_ = CrashRecords::load((dir / "plugin-crashes.json").string());
  }
  void TearDown() override {
    unsetenv("VORNELL_HELPER_CRASH_ON_LOAD");
    EXPECT_TRUE(within(3000ms, [] { return testenv::live_processes_named("vornell-plugin-scan") == 0; }))
        << "a helper outlived its test";
  }
  std::shared_ptr<IsolatedPlugin> load(const std::string& name, bool instrument = false, uint32_t block = 512) {
    const std::string uid = testenv::uid_of(name);
    EXPECT_FALSE(uid.empty());
    auto loaded = load_isolated(uid, name, instrument, 48000, block, records_);
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error());
    return loaded ? *loaded : nullptr;
  }
  static uint32_t param_index(IsolatedPlugin& plugin, const std::string& name) {
    for (const auto& p : plugin.params())
      if (p.name == name) return p.index;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
  }
  static std::vector<float> sine(size_t n, size_t start) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = float(0.8 * std::sin(2 * M_PI * 440.0 * double(start + i) / 48000.0));
    return out;
  }
  std::shared_ptr<CrashRecords> records_;
  ProcessContext context_;
};

TEST_F(Isolated, GainScalesEveryBlockInTime) {
  auto gain = load("VnlGain");
  ASSERT_TRUE(gain);
  const PluginHealth started = gain->health();
  EXPECT_TRUE(started.has_process);
  EXPECT_TRUE(process_alive(started.process_id));
  gain->queue_param(param_index(*gain, "gain"), 0.5);
  for (size_t b = 0; b < 100; ++b) {
    auto left = sine(512, b * 512), right = sine(512, b * 512);
    const auto input = left;
    gain->process(left, right, {}, context_);
    for (size_t i = 0; i < 512; ++i) {
      ASSERT_NEAR(left[i], 0.5f * input[i], 1e-6) << "block " << b << " frame " << i;
      ASSERT_NEAR(right[i], 0.5f * input[i], 1e-6);
    }
  }
  const PluginHealth h = gain->health();
  EXPECT_EQ(h.late_blocks, 0u);
  EXPECT_EQ(h.state, 0);
  EXPECT_TRUE(h.message.empty());
  EXPECT_TRUE(h.isolated);
  const uint32_t pid = h.process_id;
  gain.reset();
  EXPECT_TRUE(within(1000ms, [&] { return !process_alive(pid); }));
}

TEST_F(Isolated, LongBlocksGoOutInChunksWithTheirEventsAndPositions) {
  auto probe = load("VnlProbe", true, 4096);
  ASSERT_TRUE(probe);
  probe->set_state(std::vector<uint8_t>{'x'});  // clears the plugin's log
  std::vector<float> left(10000), right(10000);
  const MidiEvent events[] = {{4096, 0x90, 60, 127, 3}, {9999, 0x90, 62, 127, 3}};
  context_.playing = true;
  context_.position = 1000;
  probe->process(left, right, events, context_);
  EXPECT_FLOAT_EQ(left[4096], 1.0f);
  EXPECT_FLOAT_EQ(right[9999], 1.0f);
  const auto log = testenv::probe_log_of(probe->get_state());
  ASSERT_EQ(log.size(), 3u) << log.dump();
  const int64_t frames[] = {4096, 4096, 1808};
  const int64_t positions[] = {1000, 1000 + 4096, 1000 + 8192};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i]["frames"], frames[i]);
    EXPECT_EQ(log[i]["sample"], positions[i]);
  }
  EXPECT_TRUE(log[0]["events"].empty());
  ASSERT_EQ(log[1]["events"].size(), 1u);
  EXPECT_EQ(log[1]["events"][0]["offset"], 0);
  ASSERT_EQ(log[2]["events"].size(), 1u);
  EXPECT_EQ(log[2]["events"][0]["offset"], 1807);
}

TEST_F(Isolated, ACrashInABlockPassesTheInputAndIsReportedThenRestartBringsItBack) {
  auto plugin = load("VnlCrash");
  ASSERT_TRUE(plugin);
  const uint32_t first_pid = plugin->health().process_id;
  const auto saved = plugin->get_state();
  ASSERT_FALSE(saved.empty());
  plugin->queue_param(param_index(*plugin, "crash_now"), 1.0);
  auto left = sine(512, 0), right = sine(512, 0);
  const auto input = left;
  // Bounded by the block's deadline; the margin is for a loaded machine
  // (the exact figure is measured by the benchmark).
  const auto limit = block_deadline(512, 48000, isolate_budget()) + 50ms;
  const auto started = clock_type::now();
  plugin->process(left, right, {}, context_);
  EXPECT_LT(clock_type::now() - started, limit);
  EXPECT_EQ(left, input);
  ASSERT_TRUE(within(1000ms, [&] { return plugin->health().crashes == 1; }));
  const PluginHealth h = plugin->health();
  EXPECT_EQ(h.message, "VnlCrash crashed: its process died with signal 11 (access violation).");
  EXPECT_EQ(h.crashes, 1u);
  const std::string uid = testenv::uid_of("VnlCrash");
  EXPECT_EQ(records_->entry(uid).crashes, 1u);
  EXPECT_EQ(records_->entry(uid).load_crashes_in_a_row, 0u);

  ASSERT_TRUE(plugin->restart());
  const PluginHealth back = plugin->health();
  EXPECT_TRUE(back.has_process);
  EXPECT_NE(back.process_id, first_pid);
  EXPECT_EQ(back.state, 0);
  EXPECT_EQ(plugin->get_state(), saved);
  auto l2 = sine(512, 0), r2 = sine(512, 0);
  plugin->process(l2, r2, {}, context_);
  EXPECT_EQ(plugin->health().state, 0);
}

TEST_F(Isolated, TwoLoadCrashesInARowLeaveThePluginSwitchedOff) {
  setenv("VORNELL_HELPER_CRASH_ON_LOAD", "VnlGain", 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto crashed = load("VnlGain");
    ASSERT_TRUE(crashed);
    const PluginHealth h = crashed->health();
    EXPECT_EQ(h.state, 1);
    EXPECT_EQ(h.message, "VnlGain crashed while loading: its process died with signal 5 (fail-fast).");
    EXPECT_FALSE(h.has_process);
  }
  auto off = load("VnlGain");
  ASSERT_TRUE(off);
  const PluginHealth h = off->health();
  EXPECT_EQ(h.state, 3);
  EXPECT_EQ(h.message, "VnlGain crashed while loading the last 2 times, so it was left switched off. Reload to try it again.");
  EXPECT_FALSE(off->link());
  auto left = sine(256, 0), right = sine(256, 0);
  const auto input = left;
  off->process(left, right, {}, context_);
  EXPECT_EQ(left, input) << "an effect that is off passes its input";
  unsetenv("VORNELL_HELPER_CRASH_ON_LOAD");
  ASSERT_TRUE(off->restart());
  EXPECT_TRUE(off->health().has_process);
  EXPECT_EQ(records_->entry(testenv::uid_of("VnlGain")).load_crashes_in_a_row, 0u);
}

TEST_F(Isolated, AHungPluginIsReportedAndRestartReplacesItsProcess) {
  auto plugin = load("VnlHang");
  ASSERT_TRUE(plugin);
  const uint32_t first_pid = plugin->health().process_id;
  plugin->queue_param(param_index(*plugin, "hang"), 1.0);
  const auto limit = block_deadline(512, 48000, isolate_budget()) + 50ms;
  const auto hung_at = clock_type::now();
  bool stuck = false;
  while (clock_type::now() - hung_at < 2s && !stuck) {
    auto left = sine(512, 0), right = sine(512, 0);
    const auto input = left;
    const auto started = clock_type::now();
    plugin->process(left, right, {}, context_);
    ASSERT_LT(clock_type::now() - started, limit);
    ASSERT_EQ(left, input);
    stuck = plugin->health().state == 2;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(stuck);
  EXPECT_GE(clock_type::now() - hung_at, 750ms);
  EXPECT_EQ(plugin->health().message, "VnlHang stopped answering. Reload restarts it with its last settings.");
  EXPECT_GT(plugin->health().late_blocks, 0u);
  const auto started = clock_type::now();
  ASSERT_TRUE(plugin->restart());
  EXPECT_LT(clock_type::now() - started, 2s);
  EXPECT_NE(plugin->health().process_id, first_pid);
  EXPECT_TRUE(within(1000ms, [&] { return !process_alive(first_pid); }));
}

TEST_F(Isolated, BlocksAfterACrashPassTheInputDelayedByTheReportedLatency) {
  auto plugin = load("VnlLatency");
  ASSERT_TRUE(plugin);
  plugin->queue_param(param_index(*plugin, "latency"), 256.0 / 4096.0);
  std::vector<float> left(512), right(512);
  plugin->process(left, right, {}, context_);
  ASSERT_TRUE(within(3500ms, [&] { return plugin->latency() == 256u; }));
  kill(pid_t(plugin->health().process_id), SIGKILL);
  ASSERT_TRUE(within(1000ms, [&] { return !plugin->health().has_process; }));
  std::vector<float> first(512), second(512);
  for (size_t i = 0; i < 512; ++i) {
    first[i] = float(1000 + i);
    second[i] = float(2000 + i);
  }
  auto l1 = first, r1 = first;
  plugin->process(l1, r1, {}, context_);
  auto l2 = second, r2 = second;
  plugin->process(l2, r2, {}, context_);
  for (size_t i = 0; i < 512; ++i) {
    const float expected = i >= 256 ? second[i - 256] : first[256 + i];
    ASSERT_EQ(l2[i], expected) << i;
    ASSERT_EQ(r2[i], expected) << i;
  }
}

TEST_F(Isolated, LatencyChangesReachTheHost) {
  auto plugin = load("VnlLatency");
  ASSERT_TRUE(plugin);
  EXPECT_EQ(plugin->latency(), 0u);
  plugin->queue_param(param_index(*plugin, "latency"), 256.0 / 4096.0);
  std::vector<float> left(512), right(512);
  plugin->process(left, right, {}, context_);
  EXPECT_TRUE(within(3500ms, [&] { return plugin->latency() == 256u; }));
}

// Processes other than `leader` in the process group it leads.
std::vector<pid_t> group_members(pid_t leader) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0, group = 0;
    rest >> state >> ppid >> group;
    const pid_t pid = pid_t(std::stol(name));
    if (group == leader && pid != leader && state != 'Z') out.push_back(pid);
  }
  return out;
}

// Voluntary context switches of one thread so far: each is one time the
// thread went to sleep and was woken again.
long long voluntary_switches(uint32_t pid, uint32_t tid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoll(line.substr(line.find(':') + 1));
  return -1;
}

// The helper's main thread runs the plugin library's message loop. With no
// block, request or window it must sleep until something arrives: a loop
// that naps a millisecond at a time wakes about a thousand times a second
// and costs an idle helper several percent of a core. What still wakes it
// when idle is the hosting library's 60 Hz parameter flush and the 100 ms
// slices of the pump, so the bound is loose. Only the main thread is
// counted: the test plugin's own framework keeps a polling thread of its
// own that the helper does not control.
TEST_F(Isolated, AnIdleHelpersMainThreadSleepsUntilThereIsWork) {
  auto gain = load("VnlGain");
  ASSERT_TRUE(gain);
  const uint32_t pid = gain->health().process_id;
  ASSERT_TRUE(process_alive(pid));
  std::vector<float> left(512, 0.25f), right(512, 0.25f);
  gain->process(left, right, {}, context_);
  const long long before = voluntary_switches(pid, pid);
  ASSERT_GE(before, 0);
  const auto started = clock_type::now();
  std::this_thread::sleep_for(1s);
  const long long after = voluntary_switches(pid, pid);
  const double seconds = std::chrono::duration<double>(clock_type::now() - started).count();
  EXPECT_LT(double(after - before) / seconds, 300.0) << "wake-ups per second of the idle helper's main thread";
  // Asleep, it still takes work: a request served on the main thread.
  EXPECT_FALSE(gain->params().empty());
}

// Run only as the child of the test below: holds an isolated VnlHang whose
// helper started a program of its own, and waits to be killed.
TEST_F(Isolated, DISABLED_HarnessHoldingAHelper) {
  const char* out = std::getenv("VORNELL_TEST_HARNESS_OUT");
  ASSERT_NE(out, nullptr);
  const std::string uid = testenv::uid_of("VnlHang");
  // Only the helper's copy of the plugin starts the program.
  setenv("VNL_TEST_SPAWN_CHILD", "1", 1);
  auto loaded = load_isolated(uid, "VnlHang", false, 48000, 512, records_);
  ASSERT_TRUE(loaded);
  auto plugin = *loaded;
  ASSERT_TRUE(plugin);
  std::ofstream(std::string(out) + ".part") << plugin->health().process_id;
  fs::rename(std::string(out) + ".part", out);
  for (;;) std::this_thread::sleep_for(1s);
}

TEST_F(Isolated, AHelperAndWhatItStartedEndWithTheProgramThatHeldIt) {
  const fs::path dir = fs::path(testenv::temp_root()) / "harness";
  fs::create_directories(dir);
  const fs::path pid_file = dir / "helper.pid";
  setenv("VORNELL_TEST_HARNESS_OUT", pid_file.c_str(), 1);
  const pid_t harness = testing_support::spawn_program(
      "/proc/self/exe", {"--gtest_filter=Isolated.DISABLED_HarnessHoldingAHelper", "--gtest_also_run_disabled_tests"},
      {}, dir / "out", dir / "out");
  unsetenv("VORNELL_TEST_HARNESS_OUT");
  ASSERT_GT(harness, 0);
  ASSERT_TRUE(within(20000ms, [&] { return fs::exists(pid_file); })) << testing_support::slurp(dir / "out");
  pid_t helper = 0;
  std::ifstream(pid_file) >> helper;
  ASSERT_GT(helper, 0);
  const bool activation = within(5000ms, [&] { return !group_members(helper).empty(); });
  kill(harness, SIGKILL);
  int status = 0;
  waitpid(harness, &status, 0);
  EXPECT_TRUE(activation) << "the plugin's own program started";
  EXPECT_TRUE(within(1000ms, [&] { return !process_alive(uint32_t(helper)) && group_members(helper).empty(); }));
}

}  // namespace
}  // namespace vornell
