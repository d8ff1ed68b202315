#pragma once
// The controller keyboard's DAW mode: its DAW port pair is recognised among
// the MIDI ports, greeted, its channel-16 controls become events for the
// window, and the project's state goes back to its lamps and screen (only
// what changed). The choices are pure functions of a snapshot; the window
// only carries them out.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/model/project.h"

namespace vornell {

enum class KontrolKind : std::uint8_t {
  play, restart, record, record_now, stop, loop, metronome, undo, redo, button_22,
  track_step, bank_step, transport_step, selected_volume, selected_pan, selected_mute, selected_solo,
  select, mute, solo, slot_volume, slot_pan
};

struct KontrolEvent {
  KontrolKind kind = KontrolKind::play;
  std::uint8_t slot = 0;
  std::int32_t value = 0;
  bool operator==(const KontrolEvent&) const = default;
};

struct KontrolSlot {
  std::string name, volume_text, pan_text;
  std::uint8_t selected = 0, muted = 0, soloed = 0, armed = 0;
  std::uint8_t kind_code = 0;  // 0 empty, 3 audio, 2 instrument, 5 bus
  std::uint8_t volume7 = 0, pan7 = 64;
};

struct KontrolDisplay {
  KontrolSlot slots[8];
  std::uint8_t playing = 0, recording = 0, loop = 0, metronome = 0;
  std::uint8_t track_prev = 0, track_next = 0, bank_prev = 0, bank_next = 0;
};

using MidiBytes = std::vector<std::uint8_t>;

bool is_kontrol_daw_port(const std::string& name);
// The position of the output that belongs to a DAW input, if any.
std::optional<std::size_t> kontrol_output_for(const std::string& input, const std::vector<std::string>& outputs);
// A 7-bit data byte as a signed step: 0x7F → −1, 0x40 → −64.
std::int32_t kontrol_signed_step(std::uint8_t v);
std::optional<KontrolEvent> decode_kontrol_event(const std::uint8_t* bytes, std::size_t size);
MidiBytes kontrol_sysex(std::uint8_t command, std::uint8_t value, std::uint8_t index, const std::string& text);
// Every message the display stands for, with its key, in sending order.
std::vector<std::pair<std::uint32_t, MidiBytes>> kontrol_display_messages(const KontrolDisplay& display);

// The display of a project for the selected track and the transport flags.
KontrolDisplay build_kontrol_display(const Project& project, const std::optional<std::string>& selected, bool playing,
                                     bool recording);

// What the window does for an event: application actions, commands, a new
// selection, in order.
struct KontrolStep {
  enum class Type { action, command, select } type = Type::action;
  std::string name;      // action or command name, or the track id to select
  nlohmann::json args;   // command arguments
};
std::vector<KontrolStep> kontrol_event_steps(const KontrolEvent& event, const Project& project,
                                             const std::optional<std::string>& selected, bool playing,
                                             bool recording, bool counting_in);
// "{} connected: …" with the port's DAW suffixes removed.
std::string kontrol_connected_notice(const std::string& port);

// --- the process-wide link (the io thread starts and stops it) ---
void start_kontrol_link(const std::string& input_port);
// The previous answer value.
std::uint8_t stop_kontrol_link();
void on_kontrol_input(const std::uint8_t* bytes, std::size_t size);
void set_kontrol_notifier(std::function<void()> notifier);
std::vector<KontrolEvent> take_kontrol_events();
std::optional<std::pair<std::string, std::uint8_t>> kontrol_link_status();
void sync_kontrol_display(const KontrolDisplay& display);

}  // namespace vornell
