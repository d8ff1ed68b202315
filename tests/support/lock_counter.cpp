#include "lock_counter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <cstdlib>

namespace vornell::test_locks {

thread_local bool counting = false;
std::atomic<uint64_t> locks{0};

}  // namespace vornell::test_locks

#ifndef VORNELL_TEST_LOCKS_NOT_COUNTED

namespace {

template <class F>
F next_symbol(const char* name) {
  void* p = dlsym(RTLD_NEXT, name);
  if (p == nullptr) std::abort();
  return reinterpret_cast<F>(p);
}

void count() {
  if (vornell::test_locks::counting) vornell::test_locks::locks.fetch_add(1, std::memory_order_relaxed);
}

using MutexFn = int (*)(pthread_mutex_t*);
using MutexTimedFn = int (*)(pthread_mutex_t*, const struct timespec*);
using MutexClockFn = int (*)(pthread_mutex_t*, clockid_t, const struct timespec*);
using RwFn = int (*)(pthread_rwlock_t*);

// Resolved before main, while the program is still one thread.
struct Next {
  MutexFn lock = next_symbol<MutexFn>("pthread_mutex_lock");
  MutexFn trylock = next_symbol<MutexFn>("pthread_mutex_trylock");
  MutexTimedFn timedlock = next_symbol<MutexTimedFn>("pthread_mutex_timedlock");
  MutexClockFn clocklock = next_symbol<MutexClockFn>("pthread_mutex_clocklock");
  RwFn rdlock = next_symbol<RwFn>("pthread_rwlock_rdlock");
  RwFn wrlock = next_symbol<RwFn>("pthread_rwlock_wrlock");
  RwFn tryrdlock = next_symbol<RwFn>("pthread_rwlock_tryrdlock");
  RwFn trywrlock = next_symbol<RwFn>("pthread_rwlock_trywrlock");
};

const Next& next() {
  static const Next n;
  return n;
}

[[maybe_unused]] const Next& g_resolved_early = next();

}  // namespace

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* m) {
  count();
  return next().lock(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
  count();
  return next().trylock(m);
}
int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t) {
  count();
  return next().timedlock(m, t);
}
int pthread_mutex_clocklock(pthread_mutex_t* m, clockid_t c, const struct timespec* t) {
  count();
  return next().clocklock(m, c, t);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
  count();
  return next().rdlock(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
  count();
  return next().wrlock(l);
}
int pthread_rwlock_tryrdlock(pthread_rwlock_t* l) {
  count();
  return next().tryrdlock(l);
}
int pthread_rwlock_trywrlock(pthread_rwlock_t* l) {
  count();
  return next().trywrlock(l);
}

}  // extern "C"

#endif  // VORNELL_TEST_LOCKS_NOT_COUNTED
