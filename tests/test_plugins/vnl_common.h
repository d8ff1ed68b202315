#pragma once
// Shared bits of the test plugins: a plain stereo effect base and parameter
// helpers. Switch parameters act when their value is at least 0.5.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <cstring>

namespace vnl {

inline bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, "1") == 0;
}

inline juce::AudioParameterFloat* add_float(juce::AudioProcessor& p, const char* id, float def,
                                            bool automatable = true) {
  auto param = std::make_unique<juce::AudioParameterFloat>(
      juce::ParameterID{id, 1}, id, juce::NormalisableRange<float>(0.0f, 1.0f), def,
      juce::AudioParameterFloatAttributes().withAutomatable(automatable));
  auto* raw = param.get();
  p.addParameter(param.release());
  return raw;
}

// Everything a test plugin does not care about.
class Base : public juce::AudioProcessor {
 public:
  using juce::AudioProcessor::AudioProcessor;
  static BusesProperties stereo_effect() {
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true);
  }
  const juce::String getName() const override { return JucePlugin_Name; }
  double getTailLengthSeconds() const override { return 0.0; }
  bool acceptsMidi() const override { return JucePlugin_WantsMidiInput != 0; }
  bool producesMidi() const override { return false; }
  bool hasEditor() const override { return false; }
  juce::AudioProcessorEditor* createEditor() override { return nullptr; }
  int getNumPrograms() override { return 1; }
  int getCurrentProgram() override { return 0; }
  void setCurrentProgram(int) override {}
  const juce::String getProgramName(int) override { return {}; }
  void changeProgramName(int, const juce::String&) override {}
  void prepareToPlay(double, int) override {}
  void releaseResources() override {}
  void getStateInformation(juce::MemoryBlock& out) override {
    // Parameter values in order, as 32-bit floats.
    for (auto* p : getParameters()) {
      float v = p->getValue();
      out.append(&v, sizeof v);
    }
  }
  void setStateInformation(const void* data, int size) override {
    auto params = getParameters();
    for (int i = 0; i < params.size() && (i + 1) * int(sizeof(float)) <= size; ++i) {
      float v;
      std::memcpy(&v, static_cast<const char*>(data) + i * sizeof(float), sizeof v);
      params[i]->setValueNotifyingHost(v);
    }
  }
  bool isBusesLayoutSupported(const BusesLayout& layouts) const override {
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::stereo()) return false;
    const auto in = layouts.getMainInputChannelSet();
    return in.isDisabled() || in == out;
  }
};

}  // namespace vnl
