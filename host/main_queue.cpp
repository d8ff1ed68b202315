#include "host/main_queue.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace vornell {

namespace {

std::mutex g_queue_mutex;
std::deque<std::unique_ptr<MainJob>>& queue() {
  static auto* q = new std::deque<std::unique_ptr<MainJob>>();
  return *q;
}

[[noreturn]] void fatal(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::abort();
}

void posted(void*) noexcept { drain_main_jobs(); }

}  // namespace

void main_job_dropped() { fatal("vornell-host: main-thread job was dropped without running"); }

void enqueue_main_job(std::unique_ptr<MainJob> job) {
  if (!vh_is_initialised()) fatal("vornell-host: run_on_main() called before init()");
  {
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    queue().push_back(std::move(job));
  }
  // A failed post leaves the job queued for the next drain.
  (void)vh_run_on_main(posted, nullptr);
}

void drain_main_jobs() {
  if (!vh_is_main_thread()) return;
  for (;;) {
    std::unique_ptr<MainJob> job;
    {
      std::lock_guard<std::mutex> lock(g_queue_mutex);
      if (queue().empty()) return;
      job = std::move(queue().front());
      queue().pop_front();
    }
    job->run();
  }
}

}  // namespace vornell
