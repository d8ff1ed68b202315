// A pure delay of L frames that it reports as its latency, L = "latency" x
// 4096, changeable while running.
#include "vnl_common.h"

#include <vector>

namespace {

constexpr int max_delay = 4096;

class Latency : public vnl::Base {
 public:
  Latency() : vnl::Base(stereo_effect()) { latency_ = vnl::add_float(*this, "latency", 0.0f); }
  void prepareToPlay(double, int) override {
    for (auto& line : lines_) line.assign(max_delay + 1, 0.0f);
    write_ = 0;
    apply_latency();
  }
  void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override {
    apply_latency();
    const int size = max_delay + 1;
    for (int i = 0; i < buffer.getNumSamples(); ++i) {
      for (int c = 0; c < 2 && c < buffer.getNumChannels(); ++c) {
        auto& line = lines_[c];
        line[write_] = buffer.getSample(c, i);
        buffer.setSample(c, i, line[(write_ + size - current_) % size]);
      }
      write_ = (write_ + 1) % size;
    }
  }

 private:
  void apply_latency() {
    const int wanted = juce::roundToInt(latency_->get() * float(max_delay));
    if (wanted != current_ || getLatencySamples() != wanted) {
      current_ = wanted;
      setLatencySamples(wanted);
    }
  }

  juce::AudioParameterFloat* latency_ = nullptr;
  std::vector<float> lines_[2];
  int write_ = 0;
  int current_ = -1;
};

}  // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new Latency(); }
