// Tracks played in parallel: the workers' mix is the one-thread mix, sample
// for sample, and the plan makes every track wait for what feeds it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "engine/dsp/factory.h"
#include "tests/engine/graph/graph_fixture.h"

namespace vornell::testing {
namespace {

// Notes the threads that played it (a test device: it may lock and allocate).
class ThreadSpy final : public BuiltinProcessor {
 public:
  explicit ThreadSpy(std::shared_ptr<std::set<std::thread::id>> seen, std::shared_ptr<std::mutex> m)
      : seen_(std::move(seen)), m_(std::move(m)) {}
  void prepare(float, std::size_t) override {}
  void set_params(const ParamMap&) override {}
  void process(std::span<float>, std::span<float>, const ProcessContext&) override {
    std::lock_guard lock(*m_);
    seen_->insert(std::this_thread::get_id());
  }
  void reset() override {}

 private:
  std::shared_ptr<std::set<std::thread::id>> seen_;
  std::shared_ptr<std::mutex> m_;
};

std::shared_ptr<SharedDevice> builtin(const std::string& kind, const ParamMap& params = {}) {
  auto dev = create_builtin(kind);
  dev->prepare(static_cast<float>(kRate), MAX_BLOCK_FRAMES);
  dev->set_params(params);
  return device(std::move(dev));
}

// 32 tracks: 30 audio tracks with a tube EQ, a compressor and a reverb each,
// some into a bus, some sending to a reverb bus, two keyed from one source
// (one before and one after the fader), one late by a latency device so that
// the others are delayed to meet it.
struct BigMix {
  Harness h;
  std::shared_ptr<std::set<std::thread::id>> threads = std::make_shared<std::set<std::thread::id>>();
  std::shared_ptr<std::mutex> threads_mutex = std::make_shared<std::mutex>();

  BigMix() {
    const std::size_t frames = static_cast<std::size_t>(0.5 * kRate);
    std::vector<Track> tracks;
    for (int t = 0; t < 30; ++t) {
      auto audio = std::make_shared<DecodedAudio>();
      audio->sample_rate = kRate;
      audio->channels.assign(2, std::vector<float>(frames, 0.0f));
      const double f = 70.0 * (1 + t % 9);
      for (std::size_t i = 0; i < frames; ++i) {
        const double burst = (i / 4800 + t) % 3 == 0 ? 1.0 : 0.1;  // gaps for the dynamics to move in
        audio->channels[0][i] = static_cast<float>(0.5 * burst * std::sin(2 * M_PI * f * i / kRate));
        audio->channels[1][i] = static_cast<float>(0.4 * burst * std::sin(2 * M_PI * 1.5 * f * i / kRate));
      }
      const std::string asset = "ast_" + std::to_string(t);
      h.assets[asset] = audio;
      Track tr = track("trk_" + std::to_string(t));
      tr.clips = {audio_clip(asset, 0.0, 0.5)};
      tr.pan = (t % 5 - 2) * 0.3;
      tr.volume_db = -10.0 - t % 4;
      if (t % 3 == 0) tr.output = "bus_a";
      if (t % 4 == 1) tr.sends.push_back(TrackSend{"bus_b", -6.0});
      const std::string k = std::to_string(t);
      Plugin eq = plugin("fx_eq_" + k, "tubeeq");
      Plugin comp = plugin("fx_comp_" + k, "compressor");
      if (t == 7 || t == 9) comp.sidechain = SideKey{"trk_2", t == 9};
      tr.chain = {eq, comp, plugin("fx_rev_" + k, "reverb"), plugin("fx_spy_" + k)};
      h.instances["fx_eq_" + k] = builtin("tubeeq", {{"low_boost_db", 4.0}, {"drive", 0.3}});
      h.instances["fx_comp_" + k] = builtin("compressor", {{"threshold_db", -24.0}, {"ratio", 4.0}});
      h.instances["fx_rev_" + k] = builtin("reverb", {{"mix", 0.3}});
      h.instances["fx_spy_" + k] = device(std::make_unique<ThreadSpy>(threads, threads_mutex));
      if (t == 5) {
        tr.chain.push_back(plugin("fx_late"));
        h.instances["fx_late"] = device(std::make_unique<LatencyDevice>(37));
      }
      tracks.push_back(tr);
    }
    Track bus_a = track("bus_a", TrackKind::bus);
    bus_a.chain = {plugin("fx_bus_comp", "compressor")};
    h.instances["fx_bus_comp"] = builtin("compressor", {{"threshold_db", -18.0}});
    Track bus_b = track("bus_b", TrackKind::bus);
    bus_b.chain = {plugin("fx_bus_rev", "reverb")};
    h.instances["fx_bus_rev"] = builtin("reverb", {{"mix", 1.0}});
    tracks.push_back(bus_a);
    tracks.push_back(bus_b);
    h.project.tracks = tracks;
  }
};

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(Parallel, ThirtyTwoTrackRenderIsTheSameSampleForSampleWithAnyNumberOfWorkers) {
  BigMix mix;
  auto g = mix.h.build();
  ASSERT_TRUE(g);
  ASSERT_EQ(g->entries.size(), 32u);
  EXPECT_GT(g->graph_latency, 0u);
  const std::uint64_t end = static_cast<std::uint64_t>(0.6 * kRate);

  StereoAudio one_thread = render_graph_offline(*g, 0, end, RenderMode::Mix, 0, true, {}, 0);
  ASSERT_EQ(mix.threads->size(), 1u);
  double energy = 0.0;
  for (float v : one_thread.left) energy += static_cast<double>(v) * v;
  ASSERT_GT(energy, 1.0) << "the mix is not silent";

  for (std::size_t workers : {1u, 15u}) {
    mix.threads->clear();
    StereoAudio out = render_graph_offline(*g, 0, end, RenderMode::Mix, 0, true, {}, workers);
    EXPECT_TRUE(same_bits(out.left, one_thread.left)) << workers << " workers";
    EXPECT_TRUE(same_bits(out.right, one_thread.right)) << workers << " workers";
    EXPECT_GT(mix.threads->size(), 1u) << "the workers played tracks with " << workers << " workers";
  }
}

// Playing block by block as the audio callback does, with workers and without.
TEST(Parallel, RealTimeBlocksWithWorkersMatchOneThread) {
  BigMix first, second;  // the same song twice, each with state of its own
  auto g1 = first.h.build();
  auto g2 = second.h.build();
  ASSERT_TRUE(g1 && g2);
  Player alone;
  alone.play(*g1, 9600, 64);
  Player together;
  together.scratch.use_workers(7, true);
  together.play(*g2, 9600, 64);
  EXPECT_GT(second.threads->size(), 1u);
  EXPECT_TRUE(same_bits(alone.left, together.left));
  EXPECT_TRUE(same_bits(alone.right, together.right));
}

TEST(Parallel, PlanPutsEveryTrackAfterWhatItReads) {
  BigMix mix;
  auto g = mix.h.build();
  ASSERT_TRUE(g);
  const BlockPlan& plan = g->plan;
  ASSERT_EQ(plan.positions.size(), 32u);
  std::vector<std::size_t> task_of(32);
  for (std::size_t t = 0; t < 32; ++t) task_of[plan.positions[t]] = t;
  auto waits_for = [&](std::size_t later, std::size_t earlier) {
    // Directly or through the tasks it waits for.
    std::vector<std::size_t> stack{task_of[later]};
    while (!stack.empty()) {
      std::size_t t = stack.back();
      stack.pop_back();
      for (std::uint32_t k = plan.tasks.after_begin[t]; k < plan.tasks.after_begin[t + 1]; ++k) {
        EXPECT_LT(plan.tasks.after[k], t) << "a task waits only for earlier ones";
        if (plan.tasks.after[k] == task_of[earlier]) return true;
        stack.push_back(plan.tasks.after[k]);
      }
    }
    return false;
  };
  const std::size_t bus_a = mix.h.position_of(*g, "bus_a"), bus_b = mix.h.position_of(*g, "bus_b");
  const std::size_t src = mix.h.position_of(*g, "trk_2");
  const std::size_t pre = mix.h.position_of(*g, "trk_7"), post = mix.h.position_of(*g, "trk_9");
  EXPECT_TRUE(waits_for(bus_a, mix.h.position_of(*g, "trk_0")));
  EXPECT_TRUE(waits_for(bus_a, mix.h.position_of(*g, "trk_27")));
  EXPECT_TRUE(waits_for(bus_b, mix.h.position_of(*g, "trk_1")));
  EXPECT_TRUE(waits_for(std::max(pre, post), std::min(pre, post))) << "keyed from one source: one at a time";
  EXPECT_TRUE(waits_for(pre, src));
  EXPECT_TRUE(waits_for(post, src));
  EXPECT_FALSE(waits_for(mix.h.position_of(*g, "trk_4"), mix.h.position_of(*g, "trk_3")));
  EXPECT_GE(plan.levels, 2u);
  // Tracks into the master: each listed once, in track order.
  const std::vector<std::uint16_t> master(plan.feeds.begin() + plan.feed_begin[32],
                                          plan.feeds.begin() + plan.feed_begin[33]);
  EXPECT_TRUE(std::is_sorted(master.begin(), master.end()));
  EXPECT_EQ(std::count(master.begin(), master.end(), static_cast<std::uint16_t>(bus_a)), 1);
  EXPECT_EQ(std::count(master.begin(), master.end(), static_cast<std::uint16_t>(mix.h.position_of(*g, "trk_0"))), 0);
}

// A pool stopped before its threads have started still ends (a worker that
// started late once slept through its stop).
TEST(BlockWorkersPool, StoppedAtOnceEndsAndRunsTasksAfterWhatTheyWaitFor) {
  for (int i = 0; i < 200; ++i) BlockWorkers pool(3, false);

  // A chain: each task waits for the one before it.
  TaskPlan chain;
  for (std::uint32_t t = 0; t <= 40; ++t) chain.after_begin.push_back(t == 0 ? 0 : t - 1);
  for (std::uint16_t t = 0; t + 1 < 40; ++t) chain.after.push_back(t);
  ASSERT_EQ(chain.size(), 40u);
  struct Seen {
    std::atomic<std::size_t> next{0};
    std::atomic<int> out_of_order{0};
  } seen;
  BlockWorkers pool(7, false);
  for (int run = 0; run < 50; ++run) {
    seen.next = 0;
    pool.run(chain, [](void* c, std::size_t task, std::size_t) {
      auto& s = *static_cast<Seen*>(c);
      if (s.next.fetch_add(1) != task) s.out_of_order.fetch_add(1);
    }, &seen);
    EXPECT_EQ(seen.next.load(), 40u);
  }
  EXPECT_EQ(seen.out_of_order.load(), 0);
}

// The links of a chain come once each, in chain order, each after its task,
// whichever threads finish the tasks; the run ends after the last link.
// Tasks of varying length finish in shuffled order.
TEST(BlockWorkersPool, ChainLinksFollowTheirTasksInOrder) {
  constexpr std::size_t kTasks = 48;
  TaskPlan flat;
  for (std::uint32_t t = 0; t <= kTasks; ++t) flat.after_begin.push_back(0);
  std::vector<std::uint16_t> chain;
  for (std::size_t k = 0; k < kTasks; ++k) chain.push_back(static_cast<std::uint16_t>((k * 7) % kTasks));
  struct Seen {
    std::atomic<bool> finished[kTasks];
    std::atomic<std::size_t> links{0};
    std::atomic<int> wrong{0};
    const std::vector<std::uint16_t>* chain = nullptr;
  } seen;
  seen.chain = &chain;
  BlockWorkers pool(7, false);
  for (int run = 0; run < 200; ++run) {
    for (auto& f : seen.finished) f = false;
    seen.links = 0;
    pool.run(
        flat,
        [](void* c, std::size_t task, std::size_t) {
          auto& s = *static_cast<Seen*>(c);
          volatile double x = 0;
          for (std::size_t i = 0; i < (task * 37) % 11 * 200; ++i) x = x + std::sqrt(double(i));
          s.finished[task] = true;
        },
        &seen, chain,
        [](void* c, std::size_t k, std::size_t) {
          auto& s = *static_cast<Seen*>(c);
          if (!s.finished[(*s.chain)[k]] || s.links.fetch_add(1) != k) s.wrong.fetch_add(1);
        });
    ASSERT_EQ(seen.links.load(), kTasks);
  }
  EXPECT_EQ(seen.wrong.load(), 0);
}

}  // namespace
}  // namespace vornell::testing
