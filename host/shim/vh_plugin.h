#pragma once
// Inside the shim: one loaded plugin instance with its buffers, control lock,
// play head and editor windows.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

#include "host/shim/vh.h"

namespace vornell {

class EditorWindow;
class QuietWindow;

struct VhPlugin : juce::AudioPlayHead {
  // Both defined beside the window classes, which must be complete there.
  VhPlugin();
  ~VhPlugin() override;
  juce::Optional<PositionInfo> getPosition() const override;

  void prepare(double rate, int block);
  void apply_stereo_layout();
  bool try_lock() { return !control_lock.test_and_set(std::memory_order_acquire); }
  void lock();
  void unlock() { control_lock.clear(std::memory_order_release); }

  std::unique_ptr<juce::AudioPluginInstance> instance;
  std::unique_ptr<EditorWindow> editor_window;
  std::unique_ptr<QuietWindow> quiet_window;
  juce::AudioBuffer<float> work;
  juce::MidiBuffer midi;
  std::atomic_flag control_lock = ATOMIC_FLAG_INIT;
  double sample_rate = 44100;
  int block_size = 512;
  int main_inputs = 0;
  int main_outputs = 0;
  int total_channels = 0;
  VhTransport transport{};
};

// Runs a teardown now when that is safe, else at the top of the message loop.
void retire(std::function<void()> teardown);

// Runs the message loop for a while, also from inside a posted callback.
void run_message_loop_for(int milliseconds);

// Texts and buffers handed out: malloc'd, released by vh_free_string.
char* shim_text(const juce::String& text);
char* shim_json(const juce::var& value);
uint8_t* shim_bytes(const void* data, size_t size);

}  // namespace vornell
