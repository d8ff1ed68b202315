// The tube EQ keeps its filters off denormal numbers with a tiny offset; its
// harmonics square and cube that offset, so on a thread that does not flush
// denormals the results must still be normal numbers (or zero).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/dsp/factory.h"
#include "engine/dsp/processor.h"
#include "engine/dsp/tap/device_meters.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace vornell {
namespace {

TEST(DenormalOffset, TheTubeEqOnSilenceMakesNoDenormalHarmonics) {
#if defined(__SSE__) || defined(__x86_64__)
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved & ~0x8040u);  // FTZ and DAZ off, as on an unprepared thread
#endif
  std::unique_ptr<BuiltinProcessor> eq = create_builtin("tubeeq");
  ASSERT_TRUE(eq);
  eq->prepare(48000.0f, 1024);
  eq->set_params(ParamMap{{"drive", 1.0}});
  std::shared_ptr<DeviceMeters> meters = eq->shared();
  ASSERT_TRUE(meters);
  std::vector<float> l(256, 0.0f), r(256, 0.0f);
  ProcessContext ctx;
  int subnormal = 0;
  for (int block = 0; block < 200; ++block) {
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    eq->process(l, r, ctx);
    // Value 0 is the peak of the harmonics added in the block.
    if (std::fpclassify(meters->value(0)) == FP_SUBNORMAL) ++subnormal;
  }
#if defined(__SSE__) || defined(__x86_64__)
  _mm_setcsr(saved);
#endif
  EXPECT_EQ(subnormal, 0);
}

}  // namespace
}  // namespace vornell
