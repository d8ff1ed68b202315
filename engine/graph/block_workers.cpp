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

// The claim word: generation (32 bits), task count (16) and next task (16).
constexpr std::uint64_t pack(std::uint32_t gen, std::size_t count, std::size_t next) {
  return (static_cast<std::uint64_t>(gen) << 32) | (static_cast<std::uint64_t>(count) << 16) |
         static_cast<std::uint64_t>(next);
}

}  // namespace

struct BlockWorkers::Shared {
  explicit Shared(bool rt) : real_time(rt), spin_ns(rt ? 30000 : 200000) {
    for (auto& d : done_gen) d.store(0, std::memory_order_relaxed);
  }
  const bool real_time;
  const std::int64_t spin_ns;
  // Bumped for every run (and at shutdown); idle workers sleep on it.
  std::atomic<std::uint32_t> generation{0};
  std::atomic<std::uint32_t> idle{0};
  std::atomic<std::uint64_t> claim{0};
  // Tasks finished in this run; threads waiting on a task sleep on it.
  std::atomic<std::uint32_t> done{0};
  std::atomic<std::uint32_t> done_sleepers{0};
  std::atomic<std::uint32_t> done_gen[kMaxTasks];
  std::atomic<bool> stop{false};
  std::uint32_t last_gen = 0;  // caller only
  // The run's work, written before the claim word is published and read
  // only by a thread that has claimed one of its tasks.
  const TaskPlan* plan = nullptr;
  TaskFn fn = nullptr;
  void* context = nullptr;

  // Claims and plays tasks of the current run until none is left.
  void work(std::size_t thread) {
    std::uint64_t w = claim.load(std::memory_order_acquire);
    for (;;) {
      const std::size_t count = (w >> 16) & 0xFFFF;
      const std::size_t next = w & 0xFFFF;
      if (next >= count) return;
      if (!claim.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
      const std::uint32_t gen = static_cast<std::uint32_t>(w >> 32);
      const TaskPlan& p = *plan;
      for (std::uint32_t k = p.after_begin[next]; k < p.after_begin[next + 1]; ++k) {
        const std::atomic<std::uint32_t>& dep = done_gen[p.after[k]];
        wait_until(done, done_sleepers, spin_ns, [&] { return dep.load(std::memory_order_acquire) == gen; });
      }
      fn(context, next, thread);
      done_gen[next].store(gen, std::memory_order_release);
      done.fetch_add(1, std::memory_order_seq_cst);
      if (done_sleepers.load(std::memory_order_seq_cst) > 0) futex_wake(done, INT_MAX);
      w = claim.load(std::memory_order_acquire);
    }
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

void BlockWorkers::run(const TaskPlan& plan, TaskFn fn, void* context) {
  const std::size_t n = plan.size();
  if (n == 0) return;
  Shared& s = *s_;
  if (threads_.empty() || n > kMaxTasks) {
    for (std::size_t t = 0; t < n; ++t) fn(context, t, 0);
    return;
  }
  s.plan = &plan;
  s.fn = fn;
  s.context = context;
  s.done.store(0, std::memory_order_relaxed);
  std::uint32_t gen = ++s.last_gen;
  if (gen == 0) gen = ++s.last_gen;  // 0 marks a task never run
  s.claim.store(pack(gen, n, 0), std::memory_order_release);
  s.generation.fetch_add(1, std::memory_order_seq_cst);
  if (s.idle.load(std::memory_order_seq_cst) > 0)
    futex_wake(s.generation, static_cast<int>(std::min(n - 1, threads_.size())));
  s.work(0);
  const std::uint32_t total = static_cast<std::uint32_t>(n);
  wait_until(s.done, s.done_sleepers, s.spin_ns, [&] { return s.done.load(std::memory_order_acquire) == total; });
}

std::size_t default_block_workers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? cores - 1 : 0;
}

void set_block_worker_hook(void (*hook)()) { g_worker_hook.store(hook, std::memory_order_release); }

}  // namespace vornell
