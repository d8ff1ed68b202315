#pragma once
// Counts heap allocations and frees made by threads that ask for it. Test
// programs that link this replace the global operator new and delete (every
// form, so a sanitizer never sees a mismatched pair), which is how the
// real-time audits prove a path allocates nothing.
#include <atomic>
#include <cstdint>

namespace vornell::test_alloc {

// Set on a thread: its allocations and frees are counted from then on.
extern thread_local bool counting;
extern std::atomic<uint64_t> allocations;
extern std::atomic<uint64_t> frees;

inline void reset() {
  allocations.store(0);
  frees.store(0);
}

// Counts on the current thread for the life of the scope.
class Scope {
 public:
  Scope() : previous_(counting) { counting = true; }
  ~Scope() { counting = previous_; }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  bool previous_;
};

}  // namespace vornell::test_alloc
