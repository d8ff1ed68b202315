#pragma once
// A pool of audio worker threads that play the tasks of one block (tracks
// and buses) together with the thread that asks for the block.
//
// Real time: `run` and the workers never allocate, free, lock a mutex or wait
// on anything but the block's own atomic words. A thread that has nothing to
// do spins a short while and then sleeps on a futex over one of those words;
// the thread that changes the word wakes it. Each thread first claims its
// own share of the tasks (the same tasks every block, so their state stays
// in that core's cache), then any task left; a claimed task first waits
// until the tasks it depends on have finished, so every task runs after them
// whichever thread takes it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace vornell {

// Tasks in an order where every task comes after the tasks it waits for.
struct TaskPlan {
  // Task t waits for tasks after[after_begin[t] .. after_begin[t + 1]), all
  // earlier in the order. Empty for no tasks.
  std::vector<std::uint32_t> after_begin;
  std::vector<std::uint16_t> after;
  std::size_t size() const { return after_begin.empty() ? 0 : after_begin.size() - 1; }
};

class BlockWorkers {
 public:
  // The most tasks one run takes; a larger plan runs on the calling thread.
  static constexpr std::size_t kMaxTasks = 1024;
  using TaskFn = void (*)(void* context, std::size_t task, std::size_t thread);

  // Starts `workers` threads. `real_time` asks for SCHED_FIFO (kept at normal
  // priority where the system refuses) and a shorter spin before sleeping.
  BlockWorkers(std::size_t workers, bool real_time);
  ~BlockWorkers();
  BlockWorkers(const BlockWorkers&) = delete;
  BlockWorkers& operator=(const BlockWorkers&) = delete;

  std::size_t workers() const { return threads_.size(); }

  // Runs every task of `plan` once: fn(context, task, thread) with thread 0
  // for the caller and 1..workers() for the workers. Then, in order, one
  // link per entry of `chain`: link(context, k, thread) once task chain[k]
  // and link k - 1 have finished, on whichever thread finished the last of
  // them, so an ordered sum of the tasks' results grows while later tasks
  // still play. Returns when all tasks and links have finished. One run at
  // a time per pool.
  void run(const TaskPlan& plan, TaskFn fn, void* context, std::span<const std::uint16_t> chain = {},
           TaskFn link = nullptr);

 private:
  struct Shared;
  void worker_main(std::size_t index);
  std::unique_ptr<Shared> s_;
  std::vector<std::thread> threads_;
};

// One worker per core less one (the caller's thread takes the last core).
std::size_t default_block_workers();

// Called first on every worker thread started after it is set (tests use it
// to count the workers' allocations as an audio thread's). nullptr clears it.
void set_block_worker_hook(void (*hook)());

}  // namespace vornell
