// An instrument without audio input that writes an impulse of velocity/127 at
// every note-on and logs every call: its state is the JSON log of the frames,
// the play head and the events of each processBlock.
#include "vnl_common.h"

#include <mutex>

namespace {

class Probe : public vnl::Base {
 public:
  Probe()
      : vnl::Base(BusesProperties().withOutput(
            "Output", juce::AudioChannelSet::stereo(), true)) {
    vnl::add_float(*this, "level", 1.0f);
  }
  void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override {
    buffer.clear();
    auto* call = new juce::DynamicObject();
    call->setProperty("frames", buffer.getNumSamples());
    call->setProperty("channels", buffer.getNumChannels());
    if (auto* head = getPlayHead()) {
      if (auto pos = head->getPosition()) {
        call->setProperty("playing", pos->getIsPlaying());
        call->setProperty("sample", (juce::int64)pos->getTimeInSamples().orFallback(-1));
        call->setProperty("ppq", pos->getPpqPosition().orFallback(-1.0));
        call->setProperty("bar_ppq", pos->getPpqPositionOfLastBarStart().orFallback(-1.0));
        call->setProperty("bpm", pos->getBpm().orFallback(-1.0));
        if (auto sig = pos->getTimeSignature()) {
          call->setProperty("num", sig->numerator);
          call->setProperty("den", sig->denominator);
        }
        if (auto loop = pos->getLoopPoints()) {
          call->setProperty("loop_start", loop->ppqStart);
          call->setProperty("loop_end", loop->ppqEnd);
        }
      }
    }
    juce::Array<juce::var> events;
    for (const auto meta : midi) {
      auto msg = meta.getMessage();
      auto* e = new juce::DynamicObject();
      e->setProperty("offset", meta.samplePosition);
      e->setProperty("size", meta.numBytes);
      e->setProperty("status", (int)meta.data[0]);
      events.add(juce::var(e));
      if (msg.isNoteOn() && meta.samplePosition < buffer.getNumSamples()) {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
          buffer.setSample(c, meta.samplePosition, msg.getVelocity() / 127.0f);
      }
    }
    call->setProperty("events", events);
    std::lock_guard<std::mutex> lock(mutex_);
    log_.add(juce::var(call));
  }
  void getStateInformation(juce::MemoryBlock& out) override {
    std::lock_guard<std::mutex> lock(mutex_);
    out.append(juce::JSON::toString(juce::var(log_), true).toRawUTF8(),
               juce::JSON::toString(juce::var(log_), true).getNumBytesAsUTF8());
  }
  void setStateInformation(const void*, int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
  }

 private:
  std::mutex mutex_;
  juce::Array<juce::var> log_;
};

}  // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new Probe(); }
