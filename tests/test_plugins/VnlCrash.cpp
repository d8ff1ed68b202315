// Crashes on request: "crash_now" writes through a null pointer in the next
// block, "abort_now" aborts; VNL_TEST_CRASH_CTOR=1 crashes on creation.
#include "vnl_common.h"

namespace {

void crash() {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

class Crash : public vnl::Base {
 public:
  Crash() : vnl::Base(stereo_effect()) {
    if (vnl::env_on("VNL_TEST_CRASH_CTOR")) crash();
    crash_ = vnl::add_float(*this, "crash_now", 0.0f);
    abort_ = vnl::add_float(*this, "abort_now", 0.0f);
  }
  void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {
    if (crash_->get() >= 0.5f) crash();
    if (abort_->get() >= 0.5f) std::abort();
  }

 private:
  juce::AudioParameterFloat* crash_ = nullptr;
  juce::AudioParameterFloat* abort_ = nullptr;
};

}  // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new Crash(); }
