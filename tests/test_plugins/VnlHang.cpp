// Stops answering on request: "hang" blocks forever, "sleep_ms" sleeps value
// x 1000 ms per block. Creation hooks: VNL_TEST_HANG_CTOR=1 hangs,
// VNL_TEST_SPAWN_CHILD=1 starts the program vnl-activation,
// VNL_TEST_OPEN_WINDOW=1 opens a window of its own.
#include "vnl_common.h"

#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace {

void spawn_activation() {
  const char* path = VNL_ACTIVATION_PROGRAM;
  char* argv[] = {const_cast<char*>(path), nullptr};
  pid_t pid = 0;
  posix_spawn(&pid, path, nullptr, nullptr, argv, environ);
}

class Hang : public vnl::Base {
 public:
  Hang() : vnl::Base(stereo_effect()) {
    if (vnl::env_on("VNL_TEST_SPAWN_CHILD")) spawn_activation();
    if (vnl::env_on("VNL_TEST_OPEN_WINDOW")) open_window();
    if (vnl::env_on("VNL_TEST_HANG_CTOR"))
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    hang_ = vnl::add_float(*this, "hang", 0.0f);
    sleep_ = vnl::add_float(*this, "sleep_ms", 0.0f);
  }
  ~Hang() override {
    if (window_ != nullptr) delete window_;
  }
  void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {
    while (hang_->get() >= 0.5f) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const float ms = sleep_->get() * 1000.0f;
    if (ms > 0.0f) std::this_thread::sleep_for(std::chrono::microseconds(juce::int64(ms * 1000.0f)));
  }

 private:
  void open_window() {
    auto make = [this] {
      window_ = new juce::DocumentWindow("Activate VnlHang", juce::Colours::grey,
                                         juce::DocumentWindow::closeButton);
      window_->setUsingNativeTitleBar(true);
      window_->setSize(300, 200);
      window_->setVisible(true);
    };
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
      make();
    else
      juce::MessageManager::callAsync(make);
  }

  juce::AudioParameterFloat* hang_ = nullptr;
  juce::AudioParameterFloat* sleep_ = nullptr;
  juce::DocumentWindow* window_ = nullptr;
};

}  // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new Hang(); }
