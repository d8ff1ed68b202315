#pragma once
// The MIDI layer: list ports, open an input with a connection name and a
// callback, open an output and send. Backed by RtMidi (ALSA by default,
// VORNELL_MIDI_API=jack for JACK); tests install a fake with
// set_midi_system. Without a working MIDI system the engine runs without
// MIDI after one line on standard error.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace vornell {

// Called on the MIDI layer's own thread with one whole message.
using MidiInputCallback = std::function<void(const std::uint8_t* bytes, std::size_t size)>;

// An open input; closing it is dropping it.
class MidiInputConnection {
 public:
  virtual ~MidiInputConnection() = default;
};

class MidiOutputConnection {
 public:
  virtual ~MidiOutputConnection() = default;
  virtual Status send(const std::vector<std::uint8_t>& message) = 0;
};

class MidiSystem {
 public:
  virtual ~MidiSystem() = default;
  // Port names as the user should see them, in the system's order.
  virtual Result<std::vector<std::string>> input_ports() = 0;
  virtual Result<std::vector<std::string>> output_ports() = 0;
  // Opens the `index`-th input of the last listing (system exclusive, clock
  // and active sensing filtered out).
  virtual Result<std::unique_ptr<MidiInputConnection>> open_input(std::size_t index, const std::string& port_name,
                                                                  const std::string& connection_name,
                                                                  MidiInputCallback callback) = 0;
  virtual Result<std::unique_ptr<MidiOutputConnection>> open_output(std::size_t index, const std::string& port_name,
                                                                    const std::string& connection_name) = 0;
};

// The process's MIDI system: the installed one, else RtMidi made on first
// use; null when MIDI is not available (said once on standard error).
std::shared_ptr<MidiSystem> midi_system();
void set_midi_system(std::shared_ptr<MidiSystem> system);

// An RtMidi system for the API named ("alsa" or "jack"), or the error.
Result<std::shared_ptr<MidiSystem>> make_rtmidi_system(const std::string& api);

// ALSA names end in " client:port"; that numbering is not part of the name.
std::string strip_alsa_numbers(const std::string& name);

// A stand-in MIDI system for tests: ports come and go, bytes are injected
// into open inputs, sends are recorded, opens can be made to fail.
class FakeMidiSystem : public MidiSystem {
 public:
  FakeMidiSystem() = default;
  ~FakeMidiSystem() override { *alive_ = false; }
  void add_input(const std::string& name);
  void remove_input(const std::string& name);  // the first port of that name
  void add_output(const std::string& name);
  void fail_opens(const std::string& name, bool fail);
  // Delivers to every open connection of the port of that listing position.
  void inject(std::size_t index, std::vector<std::uint8_t> bytes);
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sent() const;
  std::vector<std::string> connection_names() const;
  std::size_t open_inputs() const;

  Result<std::vector<std::string>> input_ports() override;
  Result<std::vector<std::string>> output_ports() override;
  Result<std::unique_ptr<MidiInputConnection>> open_input(std::size_t index, const std::string& port_name,
                                                          const std::string& connection_name,
                                                          MidiInputCallback callback) override;
  Result<std::unique_ptr<MidiOutputConnection>> open_output(std::size_t index, const std::string& port_name,
                                                            const std::string& connection_name) override;

 private:
  struct Port {
    std::uint64_t id;
    std::string name;
  };
  struct Listener {
    std::uint64_t port_id;
    std::uint64_t token;
    MidiInputCallback callback;
  };
  friend class FakeInput;
  friend class FakeOutput;
  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::vector<Port> inputs_;
  std::vector<Port> outputs_;
  std::vector<std::string> failing_;
  std::vector<Listener> listeners_;
  std::vector<std::string> connections_;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sent_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vornell
