// Plugins loaded into this process, with VnlProbe (which logs every call it
// gets) as the oracle of what reaches a plugin, and VnlGain as an effect.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "engine/hosted/in_process_plugin.h"
#include "plugin_env.h"
#include "probe_log.h"

namespace vornell {
namespace {

std::shared_ptr<HostPlugin> load(const std::string& name, double rate = 48000, uint32_t block = 512) {
  const std::string uid = testenv::uid_of(name);
  EXPECT_FALSE(uid.empty()) << name;
  auto plugin = host_load_plugin(uid, rate, block);
  EXPECT_TRUE(plugin.ok()) << (plugin.ok() ? "" : plugin.error());
  return plugin.ok() ? *plugin : nullptr;
}

nlohmann::json probe_log(HostPlugin& probe) { return testenv::probe_log_of(probe.get_state()); }

VhMidiEvent note_on(uint32_t offset, uint8_t velocity) { return VhMidiEvent{offset, {0x90, 60, velocity}, 3}; }

TEST(InProcess, LongBlocksAreSplitIntoPreparedChunksWithEventsAndPlayHead) {
  auto probe = load("VnlProbe");
  ASSERT_TRUE(probe);
  EXPECT_TRUE(probe->info.is_instrument);
  EXPECT_EQ(probe->info.main_inputs, 0u);
  std::vector<float> left(1000, 0.0f), right(1000, 0.0f);
  float* channels[] = {left.data(), right.data()};
  const VhMidiEvent events[] = {note_on(700, 127), note_on(5000, 64), VhMidiEvent{10, {0x90, 1, 1}, 0},
                                VhMidiEvent{20, {0x90, 1, 1}, 4}};
  VhTransport t{};
  t.playing = 1;
  t.bpm = 120;
  t.sample_position = 48000;
  t.ppq_position = 8;
  t.numerator = 4;
  t.denominator = 4;
  ASSERT_EQ(vh_process(probe->handle, channels, 2, 1000, events, 4, &t), 1);
  const auto log = probe_log(*probe);
  ASSERT_EQ(log.size(), 2u) << log.dump();
  EXPECT_EQ(log[0]["frames"], 512);
  EXPECT_EQ(log[1]["frames"], 488);
  EXPECT_TRUE(log[0]["events"].empty());
  ASSERT_EQ(log[1]["events"].size(), 2u) << "events with 0 or 4 bytes are not delivered";
  EXPECT_EQ(log[1]["events"][0]["offset"], 188);
  EXPECT_EQ(log[1]["events"][1]["offset"], 487);
  EXPECT_EQ(log[0]["sample"], 48000);
  EXPECT_EQ(log[1]["sample"], 48512);
  EXPECT_NEAR(log[1]["ppq"].get<double>(), 8.0 + 512.0 * 120.0 / (60.0 * 48000.0), 1e-12);
  EXPECT_EQ(log[1]["playing"], true);
  EXPECT_EQ(log[1].count("loop_start"), 0u) << "a loop whose end equals its start is not reported";
  // The impulses: velocity 127 at frame 700, velocity 64 clamped to frame 999.
  EXPECT_FLOAT_EQ(left[700], 1.0f);
  EXPECT_FLOAT_EQ(right[999], 64.0f / 127.0f);
  EXPECT_FLOAT_EQ(left[699], 0.0f);
  EXPECT_EQ(vh_process(probe->handle, channels, 2, 0, nullptr, 0, nullptr), 1);
  EXPECT_EQ(probe_log(*probe).size(), 2u) << "a block of 0 frames reaches no plugin";
}

TEST(InProcess, AtMost256EventsOfABlockReachThePlugin) {
  auto probe = load("VnlProbe");
  ASSERT_TRUE(probe);
  InProcessPlugin instance(probe);
  std::vector<MidiEvent> events(300);
  for (size_t i = 0; i < events.size(); ++i) events[i] = MidiEvent{uint32_t(i), 0x90, 60, 100, 3};
  std::vector<float> left(512), right(512);
  ProcessContext ctx;
  ctx.sample_rate = 48000;
  instance.process(left, right, events, ctx);
  const auto log = probe_log(*probe);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["events"].size(), 256u);
}

TEST(InProcess, HeldControlLockSkipsTheBlock) {
  auto gain = load("VnlGain");
  auto probe = load("VnlProbe");
  ASSERT_TRUE(gain && probe);
  vh_set_param(gain->handle, 0, 0.5f);
  std::vector<float> left(256, 0.25f), right(256, -0.25f);
  float* channels[] = {left.data(), right.data()};
  vh_lock(gain->handle);
  EXPECT_EQ(vh_process(gain->handle, channels, 2, 256, nullptr, 0, nullptr), 0);
  vh_unlock(gain->handle);
  EXPECT_EQ(left[10], 0.25f) << "an effect's input passes untouched";
  EXPECT_EQ(right[10], -0.25f);
  vh_lock(probe->handle);
  EXPECT_EQ(vh_process(probe->handle, channels, 2, 256, nullptr, 0, nullptr), 0);
  vh_unlock(probe->handle);
  EXPECT_EQ(left[10], 0.0f) << "an instrument goes silent";
  EXPECT_EQ(right[255], 0.0f);
  EXPECT_TRUE(probe_log(*probe).empty());

  // Through the instance, a skipped instrument clears both slices whole,
  // also when they differ in length.
  InProcessPlugin instrument(probe);
  std::vector<float> l(300, 1.0f), r(200, 1.0f);
  ProcessContext ctx;
  ctx.sample_rate = 48000;
  vh_lock(probe->handle);
  instrument.process(l, r, {}, ctx);
  vh_unlock(probe->handle);
  EXPECT_EQ(l[299], 0.0f);
  EXPECT_EQ(r[199], 0.0f);
}

TEST(InProcess, GainScalesASineExactly) {
  auto gain = load("VnlGain");
  ASSERT_TRUE(gain);
  InProcessPlugin effect(gain);
  effect.set_param(0, 0.5);
  std::vector<float> left(512), right(512), in(512);
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(std::sin(2.0 * M_PI * 440.0 * double(i) / 48000.0));
  left = in;
  right = in;
  ProcessContext ctx;
  ctx.sample_rate = 48000;
  effect.process(left, right, {}, ctx);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_NEAR(left[i], 0.5f * in[i], 1e-6f) << i;
    ASSERT_NEAR(right[i], 0.5f * in[i], 1e-6f) << i;
  }
}

TEST(InProcess, GainParamsProgramsStateAndWindows) {
  auto gain = load("VnlGain");
  ASSERT_TRUE(gain);
  InProcessPlugin effect(gain);
  // The plugin's wrapper adds parameters of its own (bypass, program).
  const auto all = gain->params();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[1].name, "ui_size");
  EXPECT_FALSE(all[1].automatable);
  const auto params = effect.params();
  ASSERT_EQ(params.size(), all.size() - 1) << "only the non-automatable parameter is left out";
  EXPECT_EQ(params[0].name, "gain");
  EXPECT_EQ(params[0].index, 0u);
  EXPECT_DOUBLE_EQ(params[0].default_value, 1.0);
  for (const auto& p : params) EXPECT_NE(p.name, "ui_size");

  const Programs programs = effect.programs();
  EXPECT_EQ(programs.current, 0);
  EXPECT_EQ(programs.names, (std::vector<std::string>{"Unity", "Half", "Silent"}));
  auto refused = effect.set_program(4294967295u);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "VnlGain: no program 4294967295");
  ASSERT_TRUE(effect.set_program(1).ok());
  EXPECT_EQ(effect.programs().current, 1);
  // Program "Half" sets "gain" to 0.5 inside the plugin (from its next block on).
  std::vector<float> l(64), r(64);
  ProcessContext ctx;
  ctx.sample_rate = 48000;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  do {
    std::fill(l.begin(), l.end(), 1.0f);
    std::fill(r.begin(), r.end(), 1.0f);
    effect.process(l, r, {}, ctx);
  } while (std::abs(l[63] - 0.5f) > 1e-6f && std::chrono::steady_clock::now() < give_up);
  EXPECT_NEAR(l[63], 0.5f, 1e-6f);

  effect.set_param(0, 0.25);
  const auto saved = effect.get_state();
  ASSERT_FALSE(saved.empty());
  effect.set_param(0, 0.9);
  effect.set_state(saved);
  EXPECT_NEAR(effect.params()[0].value, 0.25, 1e-6);

  EXPECT_EQ(effect.latency(), 0u);
  EXPECT_FALSE(effect.restart().ok());
  EXPECT_EQ(effect.restart().error(), "this plugin runs inside the app and cannot be restarted on its own");
  const PluginHealth health = effect.health();
  EXPECT_EQ(health.state, 0);
  EXPECT_FALSE(health.isolated);
  const auto windows = effect.window_state();
  ASSERT_TRUE(windows.is_object());
  EXPECT_EQ(windows["stray"], nlohmann::json::array());
}

TEST(InProcess, LatencyPluginReportsItsDelay) {
  auto latency = load("VnlLatency");
  ASSERT_TRUE(latency);
  InProcessPlugin effect(latency);
  effect.set_param(0, 256.0 / 4096.0);
  std::vector<float> left(512, 0.0f), right(512, 0.0f);
  left[0] = 1.0f;
  ProcessContext ctx;
  ctx.sample_rate = 48000;
  effect.process(left, right, {}, ctx);
  EXPECT_FLOAT_EQ(left[256], 1.0f) << "a pure delay of the latency asked for";
  EXPECT_FLOAT_EQ(left[0], 0.0f);
  // The plugin announces a new latency; the host hears of it on its
  // message thread.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
  while (effect.latency() != 256u && std::chrono::steady_clock::now() < give_up) {
    std::fill(left.begin(), left.end(), 0.0f);
    effect.process(left, right, {}, ctx);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(effect.latency(), 256u);
}

// The host side of a block allocates nothing. The JUCE 7.0.5 VST3 wrapper
// inside the test plugin itself allocates and frees one small buffer per
// block (its channel remapping), which the counter sees too: so at most one
// allocation per block, each freed, and none at all when the plugin is
// skipped.
TEST(InProcess, GainBlocksAllocateNothingOnTheHostSide) {
  auto gain = load("VnlGain");
  ASSERT_TRUE(gain);
  InProcessPlugin effect(gain);
  std::vector<float> left(512, 0.1f), right(512, 0.1f);
  std::vector<MidiEvent> events;
  ProcessContext ctx;
  ctx.sample_rate = 48000;
  effect.process(left, right, events, ctx);
  test_alloc::reset();
  {
    test_alloc::Scope counting;
    for (int i = 0; i < 10000; ++i) effect.process(left, right, events, ctx);
  }
  EXPECT_LE(test_alloc::allocations.load(), 10000u);
  EXPECT_EQ(test_alloc::frees.load(), test_alloc::allocations.load());
  test_alloc::reset();
  vh_lock(gain->handle);
  {
    test_alloc::Scope counting;
    for (int i = 0; i < 10000; ++i) effect.process(left, right, events, ctx);
  }
  vh_unlock(gain->handle);
  EXPECT_EQ(test_alloc::allocations.load(), 0u);
}

}  // namespace
}  // namespace vornell
