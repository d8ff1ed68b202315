// The engine object: start-up, teardown, the engine lock and its hook, state
// publication and device re-opening, on the null audio driver.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "engine/graph/graph.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/control_port.h"
#include "engine/runtime/engine.h"
#include "tests/engine/runtime/test_support.h"

namespace vornell {
namespace {

using namespace std::chrono_literals;
using testing_support::ScopedEnv;
using testing_support::TempDir;

std::size_t count_entries(const char* folder) {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++n;
  }
  return n;
}

std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.insert(name);
  }
  return names;
}

// Threads may take a moment to vanish from /proc after they were joined.
std::size_t settle_count(const char* folder, std::size_t expected) {
  std::size_t n = count_entries(folder);
  for (int i = 0; i < 200 && n != expected; ++i) {
    std::this_thread::sleep_for(5ms);
    n = count_entries(folder);
  }
  return n;
}

class EngineTest : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv driver_{"VORNELL_AUDIO_DRIVER", "null"};
  ScopedEnv settings_{"VORNELL_SETTINGS_DIR", (dir_.path() / "settings").string()};
};

// Threads name themselves when they begin to run: wait for the names.
std::multiset<std::string> thread_names_with(const std::vector<std::string>& wanted) {
  std::multiset<std::string> names = thread_names();
  for (int i = 0; i < 200; ++i) {
    bool all = true;
    for (const std::string& w : wanted) all = all && names.count(w) > 0;
    if (all) break;
    std::this_thread::sleep_for(5ms);
    names = thread_names();
  }
  return names;
}

TEST_F(EngineTest, StartWithoutAudioBuildsTheEmptyProject) {
  std::shared_ptr<Engine> engine = Engine::start(false);
  {
    EngineLock state = lock_project(*engine);
    EXPECT_EQ(state->project.name, "Untitled");
    EXPECT_EQ(state->project.sample_rate, 48000.0);
    EXPECT_EQ(state->sample_rate, 48000.0);
    EXPECT_TRUE(state->undo.empty());
    EXPECT_TRUE(state->redo.empty());
  }
  std::shared_ptr<Graph> graph = engine->audio->load_graph();
  ASSERT_TRUE(graph);
  EXPECT_FLOAT_EQ(graph->sample_rate, 48000.0f);
  EXPECT_FALSE(engine->audio->output_running.load());
  // Linux keeps the first 15 characters of a thread name.
  const std::vector<std::string> expected = {"vornell-io", "vornell-rec", "vornell-pdc", "vornell-automat"};
  auto names = thread_names_with(expected);
  for (const std::string& name : expected) {
    EXPECT_GE(names.count(name), 1u) << name;
  }
}

TEST_F(EngineTest, StartWithAudioOpensTheNullOutput) {
  std::shared_ptr<Engine> engine = Engine::start(true);
  EXPECT_TRUE(engine->audio->output_running.load());
  EngineStatus status = engine_status(*engine);
  EXPECT_EQ(status["playing"], false);
  EXPECT_EQ(status["position"], 0.0);
}

TEST_F(EngineTest, DeviceThatFailsToOpenLeavesASilentEngine) {
  ScopedEnv broken("VORNELL_AUDIO_DRIVER", "no-such-driver");
  ::testing::internal::CaptureStderr();
  std::shared_ptr<Engine> engine = Engine::start(true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("vornell: audio not started: "), std::string::npos) << err;
  EXPECT_FALSE(engine->audio->output_running.load());
  EngineStatus status = engine_status(*engine);
  EXPECT_EQ(status["playing"], false);
  EXPECT_EQ(status["position"], 0.0);
  // The first graph is still built at the start rate.
  EXPECT_FLOAT_EQ(engine->audio->load_graph()->sample_rate, 48000.0f);
}

TEST_F(EngineTest, StartAndStopLeaveNoThreadOrDescriptor) {
  // One round first, so that process-wide things made on first use (library
  // state, the registry) are not counted as leaks.
  const std::size_t tasks_at_start = count_entries("/proc/self/task");
  {
    auto warm = Engine::start(true);
    ASSERT_TRUE(start_control_port(warm, static_cast<std::uint16_t>(testing_support::free_port()), {}, nullptr).ok());
  }
  const std::size_t tasks = settle_count("/proc/self/task", tasks_at_start);
  const std::size_t fds = count_entries("/proc/self/fd");
  for (int i = 0; i < 50; ++i) {
    std::shared_ptr<Engine> engine = Engine::start(true);
    Status port = start_control_port(engine, static_cast<std::uint16_t>(testing_support::free_port()), {}, nullptr);
    ASSERT_TRUE(port.ok()) << port.error();
    if (i == 0) {
      auto names = thread_names_with({"vornell-control", "vornell-io"});
      EXPECT_GE(names.count("vornell-control"), 1u);
      EXPECT_GE(names.count("vornell-io"), 1u);
    }
  }
  EXPECT_EQ(settle_count("/proc/self/task", tasks), tasks);
  EXPECT_EQ(count_entries("/proc/self/fd"), fds);
  auto names = thread_names();
  for (const std::string& name : names) EXPECT_EQ(name.rfind("vornell-", 0), std::string::npos) << name;
}

TEST_F(EngineTest, WaiterRunsTheHookWhileTheLockIsHeld) {
  std::shared_ptr<Engine> engine = Engine::start(false);
  std::atomic<int> hook_calls{0};
  set_lock_hook(*engine, [&] { hook_calls.fetch_add(1); });

  std::atomic<bool> held{false};
  std::atomic<bool> released{false};
  std::atomic<long> held_ms{0};
  std::thread holder([&] {
    EngineLock state = lock_project(*engine);
    held = true;
    // Held until the waiter has run the hook a few times (bounded, so a
    // loaded machine that wakes the waiter rarely still ends the test).
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(20ms);
    while (hook_calls.load() < 5 && std::chrono::steady_clock::now() - from < 10s)
      std::this_thread::sleep_for(1ms);
    held_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
    released = true;
  });
  while (!held) std::this_thread::yield();
  {
    EngineLock state = lock_project(*engine);
    EXPECT_TRUE(released.load());
    EXPECT_TRUE(state.owns_lock());
  }
  holder.join();
  // About one call per 2 ms slice of the hold: several, and never a busy spin.
  EXPECT_GE(hook_calls.load(), 5);
  EXPECT_LE(hook_calls.load(), held_ms.load() + 10);

  // A free lock is taken without running the hook.
  const int before = hook_calls.load();
  { EngineLock state = lock_project(*engine); }
  EXPECT_EQ(hook_calls.load(), before);
}

TEST_F(EngineTest, SecondLockHookIsDropped) {
  std::shared_ptr<Engine> engine = Engine::start(false);
  std::atomic<int> first{0}, second{0};
  set_lock_hook(*engine, [&] { first++; });
  set_lock_hook(*engine, [&] { second++; });
  std::atomic<bool> held{false};
  std::thread holder([&] {
    EngineLock state = lock_project(*engine);
    held = true;
    // Held until the waiter has run a hook (bounded, so a loaded machine
    // that wakes the waiter late still ends the test).
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(20ms);
    while (first.load() + second.load() == 0 && std::chrono::steady_clock::now() - from < 10s)
      std::this_thread::sleep_for(1ms);
  });
  while (!held) std::this_thread::yield();
  { EngineLock state = lock_project(*engine); }
  holder.join();
  EXPECT_GT(first.load(), 0);
  EXPECT_EQ(second.load(), 0);
}

TEST_F(EngineTest, WaiterWithoutHookStillGetsTheLock) {
  std::shared_ptr<Engine> engine = Engine::start(false);
  std::atomic<bool> held{false};
  std::atomic<bool> released{false};
  std::thread holder([&] {
    EngineLock state = lock_project(*engine);
    held = true;
    std::this_thread::sleep_for(30ms);
    released = true;
  });
  while (!held) std::this_thread::yield();
  { EngineLock state = lock_project(*engine); EXPECT_TRUE(released.load()); }
  holder.join();
}

TEST_F(EngineTest, PublishSetsUndoDepthAndCallsTheListener) {
  std::shared_ptr<Engine> engine = Engine::start(false);
  std::vector<std::pair<std::uint64_t, std::string>> seen;
  set_state_listener(*engine, [&](std::uint64_t generation, const EngineState& state) {
    seen.emplace_back(generation, state.project.name);
  });
  {
    EngineLock state = lock_project(*engine);
    state->undo.push_back(state->project.clone());
    state->undo.push_back(state->project.clone());
    state->project.name = "Renamed";
    state->graph_generation = 7;
    publish_state(*engine, *state);
  }
  EXPECT_EQ(engine->undo_depth.load(), 2u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 7u);
  EXPECT_EQ(seen[0].second, "Renamed");
  EXPECT_EQ(engine_status(*engine)["undo_depth"], 2);

  // A replaced listener is no longer called.
  int second_calls = 0;
  set_state_listener(*engine, [&](std::uint64_t, const EngineState&) { second_calls++; });
  {
    EngineLock state = lock_project(*engine);
    publish_state(*engine, *state);
  }
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(second_calls, 1);
}

TEST_F(EngineTest, ReopeningAtAnotherRateRebuildsAtThatRate) {
  std::shared_ptr<Engine> engine = Engine::start(true);
  int published = 0;
  set_state_listener(*engine, [&](std::uint64_t, const EngineState&) { published++; });
  {
    EngineLock state = lock_project(*engine);
    state->asset_cache["ast_stale1"] = std::make_shared<DecodedAudio>();
    state->applied_device_states["fx_stale1"] = "{}";
  }
  engine->audio->playing.store(true);

  AudioConfig config;
  config.driver = "null";
  config.sample_rate = 44100;
  Result<nlohmann::json> opened = open_audio_device(*engine, config);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened.value()["sample_rate"], 44100);
  EXPECT_FALSE(engine->audio->playing.load());
  EXPECT_EQ(published, 1);
  {
    EngineLock state = lock_project(*engine);
    EXPECT_EQ(state->sample_rate, 44100.0);
    EXPECT_EQ(state->project.sample_rate, 44100.0);
    EXPECT_EQ(state->asset_cache.count("ast_stale1"), 0u);
    EXPECT_TRUE(state->applied_device_states.empty());
  }
  EXPECT_FLOAT_EQ(engine->audio->load_graph()->sample_rate, 44100.0f);

  // The same rate again changes nothing but still applies and publishes.
  {
    EngineLock state = lock_project(*engine);
    state->applied_device_states["fx_kept1"] = "{}";
  }
  ASSERT_TRUE(open_audio_device(*engine, config).ok());
  EXPECT_EQ(published, 2);
  EngineLock state = lock_project(*engine);
  EXPECT_EQ(state->sample_rate, 44100.0);
}

TEST_F(EngineTest, FailedOpenKeepsTheRateAndReportsTheError) {
  std::shared_ptr<Engine> engine = Engine::start(false);
  AudioConfig config;
  config.driver = "no-such-driver";
  Result<nlohmann::json> opened = open_audio_device(*engine, config);
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().find("no-such-driver"), std::string::npos) << opened.error();
  EngineLock state = lock_project(*engine);
  EXPECT_EQ(state->sample_rate, 48000.0);
}

TEST_F(EngineTest, PeriodicThreadsRunInstalledWork) {
  std::atomic<int> automation{0};
  set_engine_tick(EngineThread::Automation, [&](Engine&) { automation++; });
  {
    std::shared_ptr<Engine> engine = Engine::start(false);
    for (int i = 0; i < 200 && automation.load() < 2; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GE(automation.load(), 2);
  }
  set_engine_tick(EngineThread::Automation, nullptr);
  // After the engine is gone its threads have stopped running the work.
  const int after = automation.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(automation.load(), after);
}

TEST_F(EngineTest, KitChangeReachesOnlyEnginesUsingTheKit) {
  std::shared_ptr<Engine> uses = Engine::start(false);
  std::shared_ptr<Engine> other = Engine::start(false);
  int uses_published = 0, other_published = 0;
  set_state_listener(*uses, [&](std::uint64_t, const EngineState&) { uses_published++; });
  set_state_listener(*other, [&](std::uint64_t, const EngineState&) { other_published++; });
  {
    EngineLock state = lock_project(*uses);
    Track track = Track::create(TrackKind::instrument, "Drums", 0);
    Plugin kit;
    kit.id = "fx_kit234";
    kit.type = "drums";
    kit.name = "Drums";
    kit.state = R"({"kit":{"path":"/kits/Studio"}})";
    track.instrument = kit;
    state->project.tracks.push_back(track);
  }
  notify_engines_kit_changed("/kits/Studio");
  EXPECT_EQ(uses_published, 1);
  EXPECT_EQ(other_published, 0);
  notify_engines_kit_changed("/kits/Other");
  EXPECT_EQ(uses_published, 1);
  // A registered engine that is gone is skipped.
  other.reset();
  notify_engines_kit_changed("/kits/Studio");
  EXPECT_EQ(uses_published, 2);
}

}  // namespace
}  // namespace vornell
