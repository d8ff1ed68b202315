#include "engine/midi/midi_system.h"

#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace vornell {

namespace {

constexpr const char* kClientName = "Vornell";

struct SystemCell {
  std::mutex mutex;
  std::shared_ptr<MidiSystem> system;
  bool tried = false;
};

SystemCell& system_cell() {
  static SystemCell cell;
  return cell;
}

void quiet_errors(RtMidiError::Type, const std::string&, void*) {}

// ALSA's library writes its own complaints to standard error; the engine
// says what matters in its one line instead.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// Our own client's ports ("Vornell:..."; JACK numbers further clients of
// the same name "Vornell-01:...").
bool own_port(const std::string& name) {
  const std::string client = name.substr(0, name.find(':'));
  if (client.size() == name.size()) return false;
  if (client == kClientName) return true;
  const std::string prefix = std::string(kClientName) + "-";
  if (client.rfind(prefix, 0) != 0 || client.size() == prefix.size()) return false;
  return std::all_of(client.begin() + static_cast<std::ptrdiff_t>(prefix.size()), client.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

RtMidi::Api api_of(const std::string& name) { return name == "jack" ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA; }

class RtInput final : public MidiInputConnection {
 public:
  RtInput(std::unique_ptr<RtMidiIn> in, std::unique_ptr<MidiInputCallback> cb)
      : in_(std::move(in)), callback_(std::move(cb)) {}
  ~RtInput() override {
    try {
      in_->cancelCallback();
      in_->closePort();
    } catch (const RtMidiError&) {
    }
  }

 private:
  std::unique_ptr<RtMidiIn> in_;
  std::unique_ptr<MidiInputCallback> callback_;
};

class RtOutput final : public MidiOutputConnection {
 public:
  explicit RtOutput(std::unique_ptr<RtMidiOut> out) : out_(std::move(out)) {}
  Status send(const std::vector<std::uint8_t>& message) override {
    try {
      out_->sendMessage(message.data(), message.size());
      return {};
    } catch (const RtMidiError& e) {
      return fail(e.getMessage());
    }
  }

 private:
  std::unique_ptr<RtMidiOut> out_;
};

class RtMidiSystem final : public MidiSystem {
 public:
  explicit RtMidiSystem(RtMidi::Api api) : api_(api) {
    in_ = std::make_unique<RtMidiIn>(api_, kClientName);
    in_->setErrorCallback(quiet_errors);
    out_ = std::make_unique<RtMidiOut>(api_, kClientName);
    out_->setErrorCallback(quiet_errors);
  }

  Result<std::vector<std::string>> input_ports() override { return list(*in_, in_names_); }
  Result<std::vector<std::string>> output_ports() override { return list(*out_, out_names_); }

  Result<std::unique_ptr<MidiInputConnection>> open_input(std::size_t index, const std::string& port_name,
                                                          const std::string& connection_name,
                                                          MidiInputCallback callback) override {
    try {
      const auto system_index = find(*in_, in_names_, index, port_name);
      if (!system_index) return fail("MIDI input '" + port_name + "' is gone");
      auto in = std::make_unique<RtMidiIn>(api_, kClientName);
      in->setErrorCallback(quiet_errors);
      in->ignoreTypes(true, true, true);
      auto cb = std::make_unique<MidiInputCallback>(std::move(callback));
      in->setCallback(
          [](double, std::vector<unsigned char>* message, void* user) {
            if (message && !message->empty())
              (*static_cast<MidiInputCallback*>(user))(message->data(), message->size());
          },
          cb.get());
      in->openPort(static_cast<unsigned>(*system_index), connection_name);
      return std::unique_ptr<MidiInputConnection>(std::make_unique<RtInput>(std::move(in), std::move(cb)));
    } catch (const RtMidiError& e) {
      return fail(e.getMessage());
    }
  }

  Result<std::unique_ptr<MidiOutputConnection>> open_output(std::size_t index, const std::string& port_name,
                                                            const std::string& connection_name) override {
    try {
      const auto system_index = find(*out_, out_names_, index, port_name);
      if (!system_index) return fail("MIDI output '" + port_name + "' is gone");
      auto out = std::make_unique<RtMidiOut>(api_, kClientName);
      out->setErrorCallback(quiet_errors);
      out->openPort(static_cast<unsigned>(*system_index), connection_name);
      return std::unique_ptr<MidiOutputConnection>(std::make_unique<RtOutput>(std::move(out)));
    } catch (const RtMidiError& e) {
      return fail(e.getMessage());
    }
  }

 private:
  // Our own client's ports are left out; the rest keep the system's index.
  template <class Port>
  Result<std::vector<std::string>> list(Port& port, std::vector<std::pair<std::size_t, std::string>>& names) {
    try {
      names.clear();
      const unsigned count = port.getPortCount();
      std::vector<std::string> out;
      for (unsigned i = 0; i < count; ++i) {
        const std::string raw = port.getPortName(i);
        if (own_port(raw)) continue;
        const std::string name = strip_alsa_numbers(raw);
        names.emplace_back(i, name);
        out.push_back(name);
      }
      return out;
    } catch (const RtMidiError& e) {
      return fail(e.getMessage());
    }
  }

  // The system index of the listed port, checked against its name in case
  // ports came or went since the listing.
  template <class Port>
  std::optional<std::size_t> find(Port& port, std::vector<std::pair<std::size_t, std::string>>& names,
                                  std::size_t index, const std::string& name) {
    if (index < names.size() && names[index].second == name && names[index].first < port.getPortCount() &&
        strip_alsa_numbers(port.getPortName(static_cast<unsigned>(names[index].first))) == name)
      return names[index].first;
    return std::nullopt;
  }

  RtMidi::Api api_;
  std::unique_ptr<RtMidiIn> in_;
  std::unique_ptr<RtMidiOut> out_;
  std::vector<std::pair<std::size_t, std::string>> in_names_, out_names_;
};

}  // namespace

std::string strip_alsa_numbers(const std::string& name) {
  // "... 20:0": a blank, digits, a colon, digits at the very end.
  std::size_t end = name.size();
  std::size_t i = end;
  while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1]))) --i;
  if (i == end || i == 0 || name[i - 1] != ':') return name;
  std::size_t j = i - 1;
  std::size_t k = j;
  while (k > 0 && std::isdigit(static_cast<unsigned char>(name[k - 1]))) --k;
  if (k == j || k == 0 || name[k - 1] != ' ') return name;
  return name.substr(0, k - 1);
}

Result<std::shared_ptr<MidiSystem>> make_rtmidi_system(const std::string& api) {
  snd_lib_error_set_handler(quiet_alsa);
  if (api_of(api) == RtMidi::LINUX_ALSA) {
    // Asked first, so that RtMidi does not print its own complaint.
    snd_seq_t* probe = nullptr;
    const int err = snd_seq_open(&probe, "default", SND_SEQ_OPEN_DUPLEX, 0);
    if (err < 0) return fail(std::string("the ALSA sequencer cannot be opened (") + snd_strerror(err) + ")");
    snd_seq_close(probe);
  }
  try {
    return std::shared_ptr<MidiSystem>(std::make_shared<RtMidiSystem>(api_of(api)));
  } catch (const RtMidiError& e) {
    return fail(e.getMessage());
  }
}

std::shared_ptr<MidiSystem> midi_system() {
  SystemCell& cell = system_cell();
  std::lock_guard lock(cell.mutex);
  if (!cell.system && !cell.tried) {
    cell.tried = true;
    const char* api = std::getenv("VORNELL_MIDI_API");
    auto made = make_rtmidi_system(api ? api : "alsa");
    if (made.ok()) cell.system = *made;
    else std::fprintf(stderr, "vornell: MIDI is not available: %s\n", made.error().c_str());
  }
  return cell.system;
}

void set_midi_system(std::shared_ptr<MidiSystem> system) {
  SystemCell& cell = system_cell();
  std::lock_guard lock(cell.mutex);
  cell.system = std::move(system);
  cell.tried = true;
}

// ---------------------------------------------------------------- the fake

class FakeInput final : public MidiInputConnection {
 public:
  FakeInput(FakeMidiSystem& system, std::uint64_t token, std::shared_ptr<bool> alive)
      : system_(system), token_(token), alive_(std::move(alive)) {}
  ~FakeInput() override {
    if (!*alive_) return;
    std::lock_guard lock(system_.mutex_);
    std::erase_if(system_.listeners_, [this](const auto& l) { return l.token == token_; });
  }

 private:
  FakeMidiSystem& system_;
  std::uint64_t token_;
  std::shared_ptr<bool> alive_;
};

class FakeOutput final : public MidiOutputConnection {
 public:
  FakeOutput(FakeMidiSystem& system, std::string port) : system_(system), port_(std::move(port)) {}
  Status send(const std::vector<std::uint8_t>& message) override {
    std::lock_guard lock(system_.mutex_);
    system_.sent_.emplace_back(port_, message);
    return {};
  }

 private:
  FakeMidiSystem& system_;
  std::string port_;
};

void FakeMidiSystem::add_input(const std::string& name) {
  std::lock_guard lock(mutex_);
  inputs_.push_back({next_++, name});
}

void FakeMidiSystem::remove_input(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(inputs_.begin(), inputs_.end(), [&](const Port& p) { return p.name == name; });
  if (it == inputs_.end()) return;
  const std::uint64_t id = it->id;
  inputs_.erase(it);
  // An unplugged port's connection stays open but hears nothing.
  for (Listener& l : listeners_)
    if (l.port_id == id) l.port_id = 0;
}

void FakeMidiSystem::add_output(const std::string& name) {
  std::lock_guard lock(mutex_);
  outputs_.push_back({next_++, name});
}

void FakeMidiSystem::fail_opens(const std::string& name, bool fail_them) {
  std::lock_guard lock(mutex_);
  std::erase(failing_, name);
  if (fail_them) failing_.push_back(name);
}

void FakeMidiSystem::inject(std::size_t index, std::vector<std::uint8_t> bytes) {
  std::vector<MidiInputCallback> targets;
  {
    std::lock_guard lock(mutex_);
    if (index >= inputs_.size()) return;
    for (const Listener& l : listeners_)
      if (l.port_id == inputs_[index].id) targets.push_back(l.callback);
  }
  // As RtMidi's filter does: no system exclusive, clock or active sensing.
  if (bytes.empty() || bytes[0] == 0xF0 || bytes[0] == 0xF8 || bytes[0] == 0xFE) return;
  for (auto& cb : targets) cb(bytes.data(), bytes.size());
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> FakeMidiSystem::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<std::string> FakeMidiSystem::connection_names() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::size_t FakeMidiSystem::open_inputs() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

Result<std::vector<std::string>> FakeMidiSystem::input_ports() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const Port& p : inputs_) out.push_back(p.name);
  return out;
}

Result<std::vector<std::string>> FakeMidiSystem::output_ports() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const Port& p : outputs_) out.push_back(p.name);
  return out;
}

Result<std::unique_ptr<MidiInputConnection>> FakeMidiSystem::open_input(std::size_t index, const std::string& port_name,
                                                                        const std::string& connection_name,
                                                                        MidiInputCallback callback) {
  std::lock_guard lock(mutex_);
  if (index >= inputs_.size() || inputs_[index].name != port_name) return fail("no such MIDI input");
  if (std::find(failing_.begin(), failing_.end(), port_name) != failing_.end()) return fail("the port is busy");
  const std::uint64_t token = next_++;
  listeners_.push_back({inputs_[index].id, token, std::move(callback)});
  connections_.push_back(connection_name);
  return std::unique_ptr<MidiInputConnection>(std::make_unique<FakeInput>(*this, token, alive_));
}

Result<std::unique_ptr<MidiOutputConnection>> FakeMidiSystem::open_output(std::size_t index, const std::string& port_name,
                                                                          const std::string& connection_name) {
  std::lock_guard lock(mutex_);
  if (index >= outputs_.size() || outputs_[index].name != port_name) return fail("no such MIDI output");
  if (std::find(failing_.begin(), failing_.end(), port_name) != failing_.end()) return fail("the port is busy");
  connections_.push_back(connection_name);
  return std::unique_ptr<MidiOutputConnection>(std::make_unique<FakeOutput>(*this, port_name));
}

}  // namespace vornell
