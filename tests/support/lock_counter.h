#pragma once
// Counts mutex and reader-writer lock calls (blocking and trying) made by
// threads that ask for it. A test program that links this defines the
// pthread lock functions itself and forwards them to the C library, which is
// how the real-time audits prove the audio thread takes no lock. Not for
// sanitizer builds, whose runtimes define the same functions.
#include <atomic>
#include <cstdint>

namespace vornell::test_locks {

// Set on a thread: its lock calls are counted from then on.
extern thread_local bool counting;
extern std::atomic<uint64_t> locks;

inline void reset() { locks.store(0); }

// False in sanitizer builds, whose runtimes own the lock functions: nothing
// is counted there.
#ifdef VORNELL_TEST_LOCKS_NOT_COUNTED
inline constexpr bool available = false;
#else
inline constexpr bool available = true;
#endif

}  // namespace vornell::test_locks
