#pragma once
// The engine listens to every MIDI input of the machine: the io thread keeps
// one connection per port, in line with what the MIDI layer lists each time
// it starts and each time the inputs are listed (midi_devices).
#include <memory>
#include <string>
#include <vector>

#include "engine/io/audio_shared.h"
#include "engine/io/io_thread.h"
#include "engine/midi/midi_system.h"

namespace vornell {

// Display names: the k-th port (k ≥ 2) named like an earlier one gets " k".
std::vector<std::string> midi_display_names(const std::vector<std::string>& names);

// The open input connections; used on the io thread only.
class MidiInputs {
 public:
  explicit MidiInputs(AudioSharedPtr audio) : audio_(std::move(audio)) {}
  // Opens new ports, closes gone ones; failures are retried next time.
  void sync();
  std::vector<std::string> connected() const;
  void close_all() { open_.clear(); }

 private:
  struct Entry {
    std::string name;
    std::unique_ptr<MidiInputConnection> connection;
  };
  AudioSharedPtr audio_;
  std::vector<Entry> open_;
};

// The io thread's MIDI hooks around one MidiInputs.
IoMidiHooks make_midi_hooks(AudioSharedPtr audio);

}  // namespace vornell
