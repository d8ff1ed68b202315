#include "engine/midi/kontrol.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "engine/midi/midi_system.h"

namespace vornell {

using nlohmann::json;

namespace {

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string trim_blanks(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n\f\v") - a + 1);
}

constexpr std::uint8_t kStatus = 0xBF;

}  // namespace

bool is_kontrol_daw_port(const std::string& name) {
  const std::string n = ascii_lower(name);
  auto has = [&](const char* part) { return n.find(part) != std::string::npos; };
  if (has("komplete kontrol") && has("daw")) return true;
  return has("kontrol") && has("mk3") && (has("daw") || n.rfind("midiin2", 0) == 0 || n.ends_with("#2"));
}

std::optional<std::size_t> kontrol_output_for(const std::string& input, const std::vector<std::string>& outputs) {
  const std::string wanted =
      ascii_lower(input).rfind("midiin2", 0) == 0 ? "MIDIOUT2" + input.substr(std::min<std::size_t>(7, input.size())) : input;
  for (std::size_t i = 0; i < outputs.size(); ++i)
    if (ascii_lower(outputs[i]) == ascii_lower(wanted)) return i;
  for (std::size_t i = 0; i < outputs.size(); ++i)
    if (ascii_lower(trim_blanks(outputs[i])) == ascii_lower(trim_blanks(wanted))) return i;
  return std::nullopt;
}

std::int32_t kontrol_signed_step(std::uint8_t v) { return v < 0x40 ? v : static_cast<std::int32_t>(v) - 128; }

std::optional<KontrolEvent> decode_kontrol_event(const std::uint8_t* bytes, std::size_t size) {
  if (size < 3 || bytes[0] != kStatus) return std::nullopt;
  const std::uint8_t d1 = bytes[1], d2 = bytes[2];
  using K = KontrolKind;
  static const std::pair<std::uint8_t, K> kButtons[] = {
      {0x10, K::play},  {0x11, K::restart}, {0x12, K::record},    {0x13, K::record_now},   {0x14, K::stop},
      {0x16, K::loop},  {0x17, K::metronome}, {0x20, K::undo},    {0x21, K::redo},         {0x22, K::button_22},
      {0x66, K::selected_mute}, {0x67, K::selected_solo}};
  for (const auto& [cc, kind] : kButtons)
    if (d1 == cc) return d2 != 0 ? std::optional<KontrolEvent>(KontrolEvent{kind, 0, 0}) : std::nullopt;
  const std::int32_t step = kontrol_signed_step(d2);
  auto stepped = [&](K kind, std::uint8_t slot, std::int32_t value) -> std::optional<KontrolEvent> {
    if (step == 0) return std::nullopt;
    return KontrolEvent{kind, slot, value};
  };
  const std::int32_t sign = step < 0 ? -1 : 1;
  switch (d1) {
    case 0x30: return stepped(K::track_step, 0, sign);
    case 0x31: return stepped(K::bank_step, 0, sign);
    case 0x34: return stepped(K::transport_step, 0, step);
    case 0x64: return stepped(K::selected_volume, 0, step);
    case 0x65: return stepped(K::selected_pan, 0, step);
    case 0x42: return KontrolEvent{K::select, std::min<std::uint8_t>(d2, 7), 0};
    case 0x43: return KontrolEvent{K::mute, std::min<std::uint8_t>(d2, 7), 0};
    case 0x44: return KontrolEvent{K::solo, std::min<std::uint8_t>(d2, 7), 0};
    default: break;
  }
  if (d1 >= 0x50 && d1 <= 0x57) return stepped(K::slot_volume, static_cast<std::uint8_t>(d1 - 0x50), step);
  if (d1 >= 0x58 && d1 <= 0x5F) return stepped(K::slot_pan, static_cast<std::uint8_t>(d1 - 0x58), step);
  return std::nullopt;
}

MidiBytes kontrol_sysex(std::uint8_t command, std::uint8_t value, std::uint8_t index, const std::string& text) {
  MidiBytes out = {0xF0, 0x00, 0x21, 0x09, 0x00, 0x00, 0x44, 0x43, 0x01, 0x00, command,
                   std::min<std::uint8_t>(value, 127), std::min<std::uint8_t>(index, 127)};
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size() && chars < 48; ++chars) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    out.push_back(len == 1 && c >= 0x20 && c <= 0x7E ? c : '?');
    i += len;
  }
  out.push_back(0xF7);
  return out;
}

std::vector<std::pair<std::uint32_t, MidiBytes>> kontrol_display_messages(const KontrolDisplay& d) {
  std::vector<std::pair<std::uint32_t, MidiBytes>> out;
  auto cc = [&](std::uint8_t key, std::uint8_t value) { out.emplace_back(key, MidiBytes{kStatus, key, value}); };
  cc(0x10, d.playing);
  cc(0x14, static_cast<std::uint8_t>(1 - std::min<std::uint8_t>(d.playing, 1)));
  cc(0x12, d.recording);
  cc(0x16, d.loop);
  cc(0x17, d.metronome);
  cc(0x13, 1);
  cc(0x20, 1);
  cc(0x21, 1);
  cc(0x22, 0);
  cc(0x30, static_cast<std::uint8_t>(d.track_next * 2 + d.track_prev));
  cc(0x31, static_cast<std::uint8_t>(d.bank_next * 2 + d.bank_prev));
  cc(0x32, 0);
  for (std::uint8_t i = 0; i < 8; ++i) {
    const KontrolSlot& s = d.slots[i];
    out.emplace_back(0x1400 + i, kontrol_sysex(0x40, s.kind_code, i, ""));
    if (s.kind_code == 0) continue;
    out.emplace_back(0x1480 + i, kontrol_sysex(0x48, 0, i, s.name));
    out.emplace_back(0x1420 + i, kontrol_sysex(0x42, s.selected, i, ""));
    out.emplace_back(0x1430 + i, kontrol_sysex(0x43, s.muted, i, ""));
    out.emplace_back(0x1440 + i, kontrol_sysex(0x44, s.soloed, i, ""));
    out.emplace_back(0x1450 + i, kontrol_sysex(0x45, s.armed, i, ""));
    out.emplace_back(0x1460 + i, kontrol_sysex(0x46, 0, i, s.volume_text));
    out.emplace_back(0x1470 + i, kontrol_sysex(0x47, 0, i, s.pan_text));
    out.emplace_back(0x50 + i, MidiBytes{kStatus, static_cast<std::uint8_t>(0x50 + i), std::min<std::uint8_t>(s.volume7, 127)});
    out.emplace_back(0x58 + i, MidiBytes{kStatus, static_cast<std::uint8_t>(0x58 + i), std::min<std::uint8_t>(s.pan7, 127)});
  }
  return out;
}

namespace {

std::optional<std::size_t> selected_index(const Project& p, const std::optional<std::string>& selected) {
  if (!selected) return std::nullopt;
  for (std::size_t i = 0; i < p.tracks.size(); ++i)
    if (p.tracks[i].id == *selected) return i;
  return std::nullopt;
}

std::size_t bank_start(const Project& p, const std::optional<std::string>& selected) {
  const auto index = selected_index(p, selected);
  return index ? *index / 8 * 8 : 0;
}

std::string volume_text(double v) {
  if (v <= -59.95) return "-inf dB";
  if (std::fabs(v) < 0.05) return "0.0 dB";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f dB", v);
  return buf;
}

std::string pan_text(double p) {
  if (std::fabs(p) < 0.005) return "C";
  if (p < 0) return "L" + std::to_string(static_cast<long>(std::llround(-p * 100)));
  return "R" + std::to_string(static_cast<long>(std::llround(p * 100)));
}

}  // namespace

KontrolDisplay build_kontrol_display(const Project& project, const std::optional<std::string>& selected, bool playing,
                                     bool recording) {
  KontrolDisplay d;
  const std::size_t bank = bank_start(project, selected);
  const auto sel = selected_index(project, selected);
  for (std::size_t i = 0; i < 8 && bank + i < project.tracks.size(); ++i) {
    const Track& t = project.tracks[bank + i];
    KontrolSlot& s = d.slots[i];
    s.name = t.name;
    s.selected = sel && *sel == bank + i;
    s.muted = t.mute;
    s.soloed = t.solo;
    s.armed = t.armed;
    s.kind_code = t.kind == TrackKind::audio ? 3 : t.kind == TrackKind::instrument ? 2 : 5;
    s.volume_text = volume_text(t.volume_db);
    s.pan_text = pan_text(t.pan);
    const double v = std::clamp(t.volume_db, -60.0, 12.0);
    s.volume7 = static_cast<std::uint8_t>(std::lround(127.0 * std::min(1.0, std::pow((v + 60.0) / 72.0, 1.8))));
    s.pan7 = static_cast<std::uint8_t>(std::lround(63.5 * (1.0 + std::clamp(t.pan, -1.0, 1.0))));
  }
  d.playing = playing || recording;
  d.recording = recording;
  d.loop = project.loop_enabled;
  d.metronome = project.metronome;
  d.track_prev = sel && *sel > 0;
  d.track_next = sel ? *sel + 1 < project.tracks.size() : !project.tracks.empty();
  d.bank_prev = bank > 0;
  d.bank_next = bank + 8 < project.tracks.size();
  return d;
}

std::vector<KontrolStep> kontrol_event_steps(const KontrolEvent& e, const Project& project,
                                             const std::optional<std::string>& selected, bool playing, bool recording,
                                             bool counting_in) {
  using K = KontrolKind;
  using T = KontrolStep::Type;
  std::vector<KontrolStep> out;
  auto action = [&](const char* name) { out.push_back({T::action, name, json()}); };
  const auto sel = selected_index(project, selected);
  const std::size_t bank = bank_start(project, selected);
  auto volume = [&](const Track& t, std::int32_t steps) {
    const double v = std::round(std::clamp(t.volume_db + 0.5 * steps, -60.0, 12.0) * 10.0) / 10.0;
    out.push_back({T::command, "track_set", json{{"track", t.id}, {"volume_db", v}, {"gesture", "kontrol-vol-" + t.id}}});
  };
  auto pan = [&](const Track& t, std::int32_t steps) {
    const double p = std::round(std::clamp(t.pan + 0.02 * steps, -1.0, 1.0) * 100.0) / 100.0;
    out.push_back({T::command, "track_set", json{{"track", t.id}, {"pan", p}, {"gesture", "kontrol-pan-" + t.id}}});
  };
  auto toggle = [&](const Track& t, const char* key, bool now) {
    out.push_back({T::command, "track_set", json{{"track", t.id}, {key, !now}}});
  };
  const Track* chosen = sel ? &project.tracks[*sel] : nullptr;
  const Track* in_slot = bank + e.slot < project.tracks.size() ? &project.tracks[bank + e.slot] : nullptr;
  switch (e.kind) {
    case K::play:
      if (!playing && !recording) action("play");
      break;
    case K::restart:
      action("to_start");
      if (!playing && !recording) action("play");
      break;
    case K::record: action("record"); break;
    case K::record_now: action("record_now"); break;
    case K::stop:
      if (playing || recording || counting_in) out.push_back({T::command, "transport_stop", json::object()});
      else action("to_start");
      break;
    case K::loop: action("loop"); break;
    case K::metronome: action("metronome"); break;
    case K::undo: action("undo"); break;
    case K::redo: action("redo"); break;
    case K::button_22: break;
    case K::track_step: action(e.value < 1 ? "track_up" : "track_down"); break;
    case K::bank_step:
      if (!project.tracks.empty()) {
        const std::int64_t want = static_cast<std::int64_t>(bank) + 8 * static_cast<std::int64_t>(e.value);
        const std::int64_t at = std::clamp<std::int64_t>(want, 0, static_cast<std::int64_t>(project.tracks.size()) - 1);
        out.push_back({T::select, project.tracks[static_cast<std::size_t>(at)].id, json()});
      }
      break;
    case K::transport_step:
      for (std::int32_t i = 0; i < std::min<std::int32_t>(std::abs(e.value), 8); ++i)
        action(e.value > 0 ? "forward_bar" : "back_bar");
      break;
    case K::selected_volume:
      if (chosen) volume(*chosen, e.value);
      break;
    case K::selected_pan:
      if (chosen) pan(*chosen, e.value);
      break;
    case K::selected_mute:
      if (chosen) toggle(*chosen, "mute", chosen->mute);
      break;
    case K::selected_solo:
      if (chosen) toggle(*chosen, "solo", chosen->solo);
      break;
    case K::select:
      if (in_slot) out.push_back({T::select, in_slot->id, json()});
      break;
    case K::mute:
      if (in_slot) toggle(*in_slot, "mute", in_slot->mute);
      break;
    case K::solo:
      if (in_slot) toggle(*in_slot, "solo", in_slot->solo);
      break;
    case K::slot_volume:
      if (in_slot) volume(*in_slot, e.value);
      break;
    case K::slot_pan:
      if (in_slot) pan(*in_slot, e.value);
      break;
  }
  return out;
}

std::string kontrol_connected_notice(const std::string& port) {
  std::string name = port;
  auto strip = [&](const std::string& suffix) {
    while (name.size() >= suffix.size() && name.ends_with(suffix)) name.erase(name.size() - suffix.size());
  };
  strip(" DAW");
  strip(" - 1");
  strip(" DAW");
  return name + " connected: its transport, track buttons, knobs and screen work in Vornell.";
}

// ---------------------------------------------------------------- the link

namespace {

struct Link {
  std::unique_ptr<MidiOutputConnection> output;
  std::string port;
  std::map<std::uint32_t, MidiBytes> sent;
};

struct LinkState {
  std::mutex mutex;
  std::optional<Link> link;
  std::atomic<std::uint8_t> answered{0};
  std::mutex events_mutex;
  std::vector<KontrolEvent> events;
  std::mutex notifier_mutex;
  std::function<void()> notifier;
};

LinkState& link_state() {
  static LinkState state;
  return state;
}

const MidiBytes kGreeting = {kStatus, 0x01, 0x04};

void notify() {
  std::function<void()> n;
  {
    std::lock_guard lock(link_state().notifier_mutex);
    n = link_state().notifier;
  }
  if (n) n();
}

}  // namespace

void start_kontrol_link(const std::string& input_port) {
  std::shared_ptr<MidiSystem> system = midi_system();
  if (!system) return;
  auto outputs = system->output_ports();
  if (!outputs.ok()) return;
  const auto index = kontrol_output_for(input_port, *outputs);
  if (!index) return;
  auto opened = system->open_output(*index, (*outputs)[*index], "vornell-kontrol");
  if (!opened.ok()) return;
  (void)(*opened)->send(kGreeting);
  LinkState& s = link_state();
  s.answered.store(0);
  {
    std::lock_guard lock(s.mutex);
    s.link.reset();
    s.link.emplace(Link{std::move(*opened), input_port, {}});
  }
  try {
    std::thread hello([] {
      LinkState& st = link_state();
      for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        if (st.answered.load() != 0) return;
        std::lock_guard lock(st.mutex);
        if (st.link) (void)st.link->output->send(kGreeting);
      }
    });
    pthread_setname_np(hello.native_handle(), "vornell-kontrol");
    hello.detach();
  } catch (const std::system_error&) {
  }
}

std::uint8_t stop_kontrol_link() {
  LinkState& s = link_state();
  std::optional<Link> link;
  {
    std::lock_guard lock(s.mutex);
    link = std::move(s.link);
    s.link.reset();
  }
  if (link) {
    for (std::uint8_t i = 0; i < 8; ++i) (void)link->output->send(kontrol_sysex(0x40, 0, i, ""));
    (void)link->output->send({kStatus, 0x02, 0x00});
    link.reset();
  }
  return s.answered.exchange(0);
}

void on_kontrol_input(const std::uint8_t* bytes, std::size_t size) {
  LinkState& s = link_state();
  if (size >= 3 && bytes[0] == kStatus && bytes[1] == 0x01) {
    s.answered.store(bytes[2]);
    {
      std::lock_guard lock(s.mutex);
      if (s.link) s.link->sent.clear();
    }
    notify();
    return;
  }
  std::optional<KontrolEvent> event = decode_kontrol_event(bytes, size);
  if (!event) return;
  {
    std::lock_guard lock(s.events_mutex);
    if (s.events.size() < 256) s.events.push_back(*event);
  }
  notify();
}

void set_kontrol_notifier(std::function<void()> notifier) {
  std::function<void()> old;
  std::lock_guard lock(link_state().notifier_mutex);
  old = std::move(link_state().notifier);
  link_state().notifier = std::move(notifier);
}

std::vector<KontrolEvent> take_kontrol_events() {
  std::lock_guard lock(link_state().events_mutex);
  std::vector<KontrolEvent> out;
  out.swap(link_state().events);
  return out;
}

std::optional<std::pair<std::string, std::uint8_t>> kontrol_link_status() {
  LinkState& s = link_state();
  const std::uint8_t answered = s.answered.load();
  if (answered == 0) return std::nullopt;
  std::lock_guard lock(s.mutex);
  if (!s.link) return std::nullopt;
  return std::make_pair(s.link->port, answered);
}

void sync_kontrol_display(const KontrolDisplay& display) {
  LinkState& s = link_state();
  if (s.answered.load() == 0) return;
  std::lock_guard lock(s.mutex);
  if (!s.link) return;
  for (auto& [key, bytes] : kontrol_display_messages(display)) {
    auto it = s.link->sent.find(key);
    if (it != s.link->sent.end() && it->second == bytes) continue;
    (void)s.link->output->send(bytes);
    s.link->sent[key] = std::move(bytes);
  }
}

}  // namespace vornell
