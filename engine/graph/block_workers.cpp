#include "engine/graph/block_workers.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <system_error>

#include "engine/dsp/denormals.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vornell {

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

std::atomic<void (*)()> g_worker_hook{nullptr};

std::uint32_t* futex_word(std::atomic<std::uint32_t>& a) { return reinterpret_cast<std::uint32_t*>(&a); }

// Sleeps while `word` still holds `seen`, at most `ns` (a missed wake costs
// one timeout, never a hang).
void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t seen, long ns) {
  timespec ts{0, ns};
  syscall(SYS_futex, futex_word(word), FUTEX_WAIT_PRIVATE, seen, &ts, nullptr, 0);
}

void futex_wake(std::atomic<std::uint32_t>& word, int count) {
  syscall(SYS_futex, futex_word(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

inline void cpu_relax() {
#if defined(__SSE__) || defined(__x86_64__)
  _mm_pause();
#endif
}

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Waits until ready(): spins for `spin_ns`, then sleeps on `word` (which every
// change that can make ready() true bumps, waking the sleepers it counts).
template <class Ready>
void wait_until(std::atomic<std::uint32_t>& word, std::atomic<std::uint32_t>& sleepers, std::int64_t spin_ns,
                Ready ready) {
  std::int64_t started = 0;
  for (unsigned i = 1; !ready(); ++i) {
    if ((i & 63) != 0) {
      cpu_relax();
      continue;
    }
    const std::int64_t t = now_ns();
    if (started == 0) started = t;
    if (t - started < spin_ns) continue;
    const std::uint32_t seen = word.load(std::memory_order_seq_cst);
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (!ready()) futex_wait(word, seen, 2000000);
    sleepers.fetch_sub(1, std::memory_order_seq_cst);
    started = 0;
  }
}

// The run word: generation (32 bits) and task count (16); a count of 0 marks
// a run that has ended.
constexpr std::uint64_t pack(std::uint32_t gen, std::size_t count) {
  return (static_cast<std::uint64_t>(gen) << 32) | static_cast<std::uint64_t>(count);
}

}  // namespace

struct BlockWorkers::Shared {
  explicit Shared(bool rt) : real_time(rt), spin_ns(rt ? 30000 : 200000) {
    for (auto& d : done_gen) d.store(0, std::memory_order_relaxed);
    for (auto& c : claimed) c.store(0, std::memory_order_relaxed);
  }
  const bool real_time;
  const std::int64_t spin_ns;
  std::size_t threads = 1;  // workers and the caller
  // Bumped for every run (and at shutdown); idle workers sleep on it.
  std::atomic<std::uint32_t> generation{0};
  std::atomic<std::uint32_t> idle{0};
  std::atomic<std::uint64_t> run_word{0};
  // Threads between reading the run word and leaving the run: the caller
  // ends a run only when none is left, so nobody claims a task of the next
  // run under an old generation or reads a plan being replaced.
  std::atomic<std::uint32_t> inside{0};
  std::atomic<std::uint32_t> inside_sleepers{0};
  // Tasks finished in this run; threads waiting on a task sleep on it.
  std::atomic<std::uint32_t> done{0};
  std::atomic<std::uint32_t> done_sleepers{0};
  // The generation of the run that claimed / finished each task.
  std::atomic<std::uint32_t> claimed[kMaxTasks];
  std::atomic<std::uint32_t> done_gen[kMaxTasks];
  std::atomic<bool> stop{false};
  std::uint32_t last_gen = 0;  // caller only
  // The run's work, written before the run word is published and read only
  // by a thread inside the run.
  const TaskPlan* plan = nullptr;
  TaskFn fn = nullptr;
  void* context = nullptr;
  std::span<const std::uint16_t> chain;
  TaskFn link = nullptr;
  // The next link to play, and who is playing links (one thread at a time).
  std::atomic<std::uint32_t> chain_next{0};
  std::atomic<bool> chain_busy{false};

  bool claim(std::size_t t, std::uint32_t gen) {
    std::uint32_t seen = claimed[t].load(std::memory_order_relaxed);
    return seen != gen && claimed[t].compare_exchange_strong(seen, gen, std::memory_order_acq_rel);
  }
  bool ready(std::size_t t, std::uint32_t gen) const {
    const TaskPlan& p = *plan;
    for (std::uint32_t k = p.after_begin[t]; k < p.after_begin[t + 1]; ++k)
      if (done_gen[p.after[k]].load(std::memory_order_acquire) != gen) return false;
    return true;
  }
  void finished() {
    done.fetch_add(1, std::memory_order_seq_cst);
    if (done_sleepers.load(std::memory_order_seq_cst) > 0) futex_wake(done, INT_MAX);
  }
  void play(std::size_t t, std::size_t thread, std::uint32_t gen) {
    fn(context, t, thread);
    done_gen[t].store(gen, std::memory_order_seq_cst);
    finished();
    if (!chain.empty()) advance(thread, gen);
  }
  // Plays the links whose tasks have finished, unless another thread is at
  // it. A thread that finds the chain busy leaves; the busy one looks again
  // after letting go, so a task finished meanwhile is never left behind.
  void advance(std::size_t thread, std::uint32_t gen) {
    for (;;) {
      if (chain_busy.exchange(true, std::memory_order_seq_cst)) return;
      std::size_t k = chain_next.load(std::memory_order_relaxed);
      while (k < chain.size() && done_gen[chain[k]].load(std::memory_order_acquire) == gen) {
        link(context, k, thread);
        ++k;
        finished();
      }
      chain_next.store(static_cast<std::uint32_t>(k), std::memory_order_relaxed);
      chain_busy.store(false, std::memory_order_seq_cst);
      if (k >= chain.size() || done_gen[chain[k]].load(std::memory_order_seq_cst) != gen) return;
    }
  }

  // Plays tasks of the current run until none is left unclaimed. A thread
  // first takes its own share (every threads-th task from its index) as far
  // as those tasks are ready, so a track's state stays in one core's cache
  // from block to block; then it takes whatever is left in plan order,
  // waiting for what each task waits for. Everything before a task in plan
  // order has been claimed by then, so it only ever waits on tasks that are
  // being played.
  void work(std::size_t thread) {
    inside.fetch_add(1, std::memory_order_seq_cst);
    const std::uint64_t w = run_word.load(std::memory_order_seq_cst);
    const std::size_t count = w & 0xFFFF;
    const std::uint32_t gen = static_cast<std::uint32_t>(w >> 32);
    if (count > 0) {
      for (std::size_t t = thread; t < count; t += threads)
        if (ready(t, gen) && claim(t, gen)) play(t, thread, gen);
      for (std::size_t t = 0; t < count; ++t) {
        if (!claim(t, gen)) continue;
        const TaskPlan& p = *plan;
        for (std::uint32_t k = p.after_begin[t]; k < p.after_begin[t + 1]; ++k) {
          const std::atomic<std::uint32_t>& dep = done_gen[p.after[k]];
          wait_until(done, done_sleepers, spin_ns, [&] { return dep.load(std::memory_order_acquire) == gen; });
        }
        play(t, thread, gen);
      }
    }
    inside.fetch_sub(1, std::memory_order_seq_cst);
    if (inside_sleepers.load(std::memory_order_seq_cst) > 0) futex_wake(inside, INT_MAX);
  }
};

BlockWorkers::BlockWorkers(std::size_t workers, bool real_time) : s_(std::make_unique<Shared>(real_time)) {
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    // Where the system gives no more threads, play with the ones it gave.
    try {
      threads_.emplace_back([this, i] { worker_main(i + 1); });
    } catch (const std::system_error&) {
      break;
    }
  }
  s_->threads = threads_.size() + 1;
}

BlockWorkers::~BlockWorkers() {
  s_->stop.store(true, std::memory_order_seq_cst);
  s_->generation.fetch_add(1, std::memory_order_seq_cst);
  futex_wake(s_->generation, INT_MAX);
  for (std::thread& t : threads_) t.join();
}

void BlockWorkers::worker_main(std::size_t index) {
  if (void (*hook)() = g_worker_hook.load(std::memory_order_acquire)) hook();
  if (s_->real_time) {
    // Like the audio callback's thread: real-time priority where permitted.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  }
  Shared& s = *s_;
  // From 0, not from the word: a run or the stop may come before this line.
  std::uint32_t seen = 0;
  for (;;) {
    wait_until(s.generation, s.idle, s.spin_ns, [&] {
      return s.generation.load(std::memory_order_acquire) != seen || s.stop.load(std::memory_order_acquire);
    });
    seen = s.generation.load(std::memory_order_acquire);
    if (s.stop.load(std::memory_order_acquire)) return;
    // A plugin may have cleared the flags; audio threads keep them on.
    flush_denormals_on_this_thread();
    s.work(index);
  }
}

void BlockWorkers::run(const TaskPlan& plan, TaskFn fn, void* context, std::span<const std::uint16_t> chain,
                       TaskFn link) {
  const std::size_t n = plan.size();
  if (n == 0) return;
  if (!link) chain = {};
  Shared& s = *s_;
  if (threads_.empty() || n > kMaxTasks) {
    for (std::size_t t = 0; t < n; ++t) fn(context, t, 0);
    for (std::size_t k = 0; k < chain.size(); ++k) link(context, k, 0);
    return;
  }
  s.plan = &plan;
  s.fn = fn;
  s.context = context;
  s.chain = chain;
  s.link = link;
  s.chain_next.store(0, std::memory_order_relaxed);
  s.chain_busy.store(false, std::memory_order_relaxed);
  s.done.store(0, std::memory_order_relaxed);
  std::uint32_t gen = ++s.last_gen;
  if (gen == 0) gen = ++s.last_gen;  // 0 marks a task never run
  s.run_word.store(pack(gen, n), std::memory_order_seq_cst);
  s.generation.fetch_add(1, std::memory_order_seq_cst);
  if (s.idle.load(std::memory_order_seq_cst) > 0)
    futex_wake(s.generation, static_cast<int>(std::min(n - 1, threads_.size())));
  s.work(0);
  const std::uint32_t total = static_cast<std::uint32_t>(n + chain.size());
  wait_until(s.done, s.done_sleepers, s.spin_ns, [&] { return s.done.load(std::memory_order_acquire) == total; });
  // Close the run, then let every thread still looking at it leave.
  s.run_word.store(pack(gen, 0), std::memory_order_seq_cst);
  wait_until(s.inside, s.inside_sleepers, s.spin_ns, [&] { return s.inside.load(std::memory_order_seq_cst) == 0; });
}

std::size_t default_block_workers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? cores - 1 : 0;
}

void set_block_worker_hook(void (*hook)()) { g_worker_hook.store(hook, std::memory_order_release); }

}  // namespace vornell
