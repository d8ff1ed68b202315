#pragma once
// Independent pieces of an export's finishing work run side by side: the
// loudness and each channel's true peak, or both channels' rounding. Each
// piece gets its own thread; the last runs on the caller's, and so does any
// piece the system gives no thread for.
#include <functional>
#include <initializer_list>
#include <system_error>
#include <thread>
#include <vector>

namespace vornell {

inline void side_by_side(std::initializer_list<std::function<void()>> pieces) {
  std::vector<std::jthread> threads;
  threads.reserve(pieces.size());
  const std::function<void()>* last = pieces.size() ? pieces.end() - 1 : nullptr;
  for (const std::function<void()>* p = pieces.begin(); p != last; ++p) {
    try {
      threads.emplace_back(*p);
    } catch (const std::system_error&) {
      (*p)();
    }
  }
  if (last) (*last)();
}

}  // namespace vornell
