// Every audio thread renders with denormal numbers flushed to zero, whatever
// mode the thread that calls the render block starts in.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "engine/dsp/denormals.h"
#include "engine/io/render_block.h"
#include "io_test_support.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace vornell {
namespace {

using namespace testing_io;

std::atomic<int> g_blocks_seen{0};
std::atomic<int> g_blocks_flushed{0};

void mode_probe(const Graph*, const GraphBlock& b) {
  g_blocks_seen.fetch_add(1);
  if (denormals_flushed_on_this_thread()) g_blocks_flushed.fetch_add(1);
  // A tail decaying below the smallest normal number reads as zero.
  volatile float tail = 1e-30f;
  for (int i = 0; i < 4; ++i) tail = tail * 1e-3f;
  for (size_t i = 0; i < b.frames; ++i) b.left[i] = b.right[i] = tail;
}

TEST(DenormalMode, TheRenderBlockFlushesDenormalsOnAThreadThatStartsWithoutIt) {
#if !(defined(__SSE__) || defined(__x86_64__))
  GTEST_SKIP() << "no flush-to-zero mode on this platform";
#endif
  NullDriverScope scope(mode_probe);
  g_blocks_seen = 0;
  g_blocks_flushed = 0;
  AudioSharedPtr shared = AudioShared::create(48000.0f);
  shared->playing.store(true);
  std::vector<float> out(64 * 2, -1.0f);
  bool before = true;
  // A fresh thread, as a driver's callback thread would be, with the mode off.
  std::thread audio([&] {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(_mm_getcsr() & ~0x8040u);
#endif
    before = denormals_flushed_on_this_thread();
    auto state = CallbackState::create(shared, 2);
    render_block(*state, out.data(), out.size());
  });
  audio.join();
  EXPECT_FALSE(before);
  ASSERT_GT(g_blocks_seen.load(), 0);
  EXPECT_EQ(g_blocks_flushed.load(), g_blocks_seen.load());
  EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), static_cast<std::ptrdiff_t>(out.size()));
}

}  // namespace
}  // namespace vornell
