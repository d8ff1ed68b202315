#pragma once
// Work for the shim's message thread. run_on_main runs a callable there and
// blocks until it has run, returning its result or raising the failure it
// raised; on the message thread itself (and before the shim starts) the work
// runs inline. drain_main_jobs runs what is queued; it is called by the
// posted callback and by whoever waits on the main thread for something else.
#include <exception>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "host/shim/vh.h"

namespace vornell {

struct MainJob {
  virtual ~MainJob() = default;
  virtual void run() = 0;
};

// Appends a job and posts the draining callback; fatal before vh_init.
void enqueue_main_job(std::unique_ptr<MainJob> job);
void drain_main_jobs();
[[noreturn]] void main_job_dropped();

template <class F>
auto run_on_main(F&& work) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (vh_is_main_thread()) return work();
  struct Job : MainJob {
    F* work;
    std::promise<R> reply;
    explicit Job(F* w) : work(w) {}
    void run() override {
      try {
        if constexpr (std::is_void_v<R>) {
          (*work)();
          reply.set_value();
        } else {
          reply.set_value((*work)());
        }
      } catch (...) {
        try {
          reply.set_exception(std::current_exception());
        } catch (...) {
        }
      }
    }
  };
  auto job = std::make_unique<Job>(&work);
  std::future<R> result = job->reply.get_future();
  enqueue_main_job(std::move(job));
  try {
    return result.get();
  } catch (const std::future_error&) {
    main_job_dropped();
  }
}

}  // namespace vornell
