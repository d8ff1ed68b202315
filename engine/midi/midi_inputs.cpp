#include "engine/midi/midi_inputs.h"

#include <algorithm>

#include "engine/io/midi_ports.h"
#include "engine/midi/controller.h"
#include "engine/midi/kontrol.h"

namespace vornell {

std::vector<std::string> midi_display_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The keyboard's DAW port keeps its plain name.
    std::size_t k = 1;
    if (!is_kontrol_daw_port(names[i]))
      for (std::size_t j = 0; j < i; ++j)
        if (names[j] == names[i]) ++k;
    out.push_back(k == 1 ? names[i] : names[i] + " " + std::to_string(k));
  }
  return out;
}

void MidiInputs::sync() {
  std::shared_ptr<MidiSystem> system = midi_system();
  if (!system) return;
  auto listed = system->input_ports();
  const std::vector<std::string> raw = listed.ok() ? *listed : std::vector<std::string>{};
  const std::vector<std::string> names = midi_display_names(raw);
  auto gone = [&](const Entry& e) { return std::find(names.begin(), names.end(), e.name) == names.end(); };
  for (const Entry& e : open_) {
    if (gone(e) && is_kontrol_daw_port(e.name)) {
      stop_kontrol_link();
      break;
    }
  }
  std::erase_if(open_, gone);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (std::any_of(open_.begin(), open_.end(), [&](const Entry& e) { return e.name == name; })) continue;
    if (is_kontrol_daw_port(name)) {
      auto opened = system->open_input(i, raw[i], "vornell-kontrol-in", on_kontrol_input);
      if (!opened.ok()) continue;
      start_kontrol_link(name);
      open_.push_back(Entry{name, std::move(*opened)});
      continue;
    }
    const std::uint8_t port = midi_port_index(name);
    std::weak_ptr<AudioShared> weak = audio_;
    auto opened = system->open_input(i, raw[i], "vornell-in", [weak, port](const std::uint8_t* bytes, std::size_t size) {
      if (std::shared_ptr<AudioShared> audio = weak.lock()) on_midi_input(*audio, port, bytes, size);
    });
    if (opened.ok()) open_.push_back(Entry{name, std::move(*opened)});
  }
}

std::vector<std::string> MidiInputs::connected() const {
  std::vector<std::string> out;
  for (const Entry& e : open_)
    if (!is_kontrol_daw_port(e.name)) out.push_back(e.name);
  return out;
}

IoMidiHooks make_midi_hooks(AudioSharedPtr audio) {
  auto inputs = std::make_shared<MidiInputs>(std::move(audio));
  IoMidiHooks hooks;
  hooks.open_inputs = [inputs] { inputs->sync(); };
  hooks.refresh_inputs = [inputs] { inputs->sync(); };
  hooks.connected_inputs = [inputs] { return inputs->connected(); };
  hooks.close_inputs = [inputs] { inputs->close_all(); };
  hooks.release_keyboard_output = [] { stop_kontrol_link(); };
  return hooks;
}

}  // namespace vornell
