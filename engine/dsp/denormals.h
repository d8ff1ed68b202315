#pragma once
// Flushes denormal numbers to zero on the calling thread for the lifetime of
// the guard (x86 MXCSR FTZ and DAZ). Audio threads hold one while they run;
// NaN and infinity behave as usual (no -ffast-math).
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace vornell {

// Turns FTZ and DAZ on for the calling thread and leaves them on: what an
// audio thread does at the top of every block, since a driver may start its
// callback thread with them off (or a library may clear them).
inline void flush_denormals_on_this_thread() {
#if defined(__SSE__) || defined(__x86_64__)
  const unsigned csr = _mm_getcsr();
  if ((csr & 0x8040u) != 0x8040u) _mm_setcsr(csr | 0x8040u);
#endif
}

// Whether FTZ and DAZ are both on for the calling thread (false where the
// platform has no such mode).
inline bool denormals_flushed_on_this_thread() {
#if defined(__SSE__) || defined(__x86_64__)
  return (_mm_getcsr() & 0x8040u) == 0x8040u;
#else
  return false;
#endif
}

class ScopedFlushDenormals {
 public:
  ScopedFlushDenormals() {
#if defined(__SSE__) || defined(__x86_64__)
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | 0x8040u);  // FTZ (bit 15) | DAZ (bit 6)
#endif
  }
  ~ScopedFlushDenormals() {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(saved_);
#endif
  }
  ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
  ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

 private:
  unsigned saved_ = 0;
};

}  // namespace vornell
