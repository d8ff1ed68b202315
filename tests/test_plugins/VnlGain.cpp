// A stereo gain: output = input x "gain". One parameter the host may not
// automate, three programs and an editor with a slider.
#include "vnl_common.h"

namespace {

class GainEditor : public juce::AudioProcessorEditor {
 public:
  GainEditor(juce::AudioProcessor& p, juce::RangedAudioParameter& gain)
      : juce::AudioProcessorEditor(p), attachment_(gain, slider_) {
    slider_.setSliderStyle(juce::Slider::LinearHorizontal);
    slider_.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    addAndMakeVisible(slider_);
    setSize(400, 300);
  }
  void paint(juce::Graphics& g) override {
    g.fillAll(juce::Colour(0xff20242c));
    g.setColour(juce::Colours::orange);
    g.fillRect(20, 40, 360, 60);
    g.setColour(juce::Colours::white);
    g.drawText("VnlGain", 20, 200, 360, 40, juce::Justification::centred);
  }
  void resized() override { slider_.setBounds(20, 120, 360, 60); }

 private:
  juce::Slider slider_;
  juce::SliderParameterAttachment attachment_;
};

class Gain : public vnl::Base {
 public:
  Gain() : vnl::Base(stereo_effect()) {
    gain_ = vnl::add_float(*this, "gain", 1.0f);
    vnl::add_float(*this, "ui_size", 0.5f, false);
  }
  void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override {
    buffer.applyGain(gain_->get());
  }
  bool hasEditor() const override { return true; }
  juce::AudioProcessorEditor* createEditor() override { return new GainEditor(*this, *gain_); }
  int getNumPrograms() override { return 3; }
  int getCurrentProgram() override { return program_; }
  void setCurrentProgram(int index) override {
    static constexpr float values[] = {1.0f, 0.5f, 0.0f};
    if (index < 0 || index >= 3) return;
    program_ = index;
    gain_->setValueNotifyingHost(values[index]);
  }
  const juce::String getProgramName(int index) override {
    static const char* names[] = {"Unity", "Half", "Silent"};
    return index >= 0 && index < 3 ? names[index] : "";
  }

 private:
  juce::AudioParameterFloat* gain_ = nullptr;
  int program_ = 0;
};

}  // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new Gain(); }
