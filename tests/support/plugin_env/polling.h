#pragma once
// Bounded polling for tests that wait on other processes.
#include <chrono>
#include <thread>

namespace vornell::testenv {

// True as soon as condition() holds, polling every 5 ms; after `limit` the
// condition's last answer.
template <class F>
bool within(std::chrono::milliseconds limit, F condition) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

}  // namespace vornell::testenv
