// MIDI learn in the window: starting and stopping it, the engine's learn
// state polled while it runs, the MIDI Learn window and the learn strip.
#include "app/midi_learn.h"

#include <imgui.h>

#include "app/app.h"
#include "app/midi_ui.h"
#include "app/status_strip.h"
#include "engine/model/document.h"
#include "panels/fonts.h"
#include "panels/text.h"
#include "panels/theme.h"

namespace vornell {

using nlohmann::json;

std::string describe_learned_mapping(const MidiMap& m, const Project& project) {
  return describe_midi_map_target(project, m) + "  \xe2\x86\x90  " + describe_midi_map_control(m);
}

std::optional<MidiMap> learned_map_of(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto m = midi_map_from_json(value);
  if (!m.ok()) return std::nullopt;
  return std::move(m).value();
}

std::string midi_learn_instruction(const json& reply, const Project& project) {
  const std::string waiting = reply.is_object() && reply.value("waiting_for", json()).is_string()
                                  ? reply["waiting_for"].get<std::string>()
                                  : std::string();
  if (waiting == "cc") {
    std::string target;
    if (reply.contains("touched"))
      if (auto m = learned_map_of(reply["touched"])) target = describe_midi_map_target(project, *m);
    return "Now move a knob, fader or button on your controller for " + target + ".";
  }
  if (waiting == "control") {
    uint64_t cc = 0;
    const json moved = reply.value("moved", json());
    if (moved.is_object() && moved.value("cc", json()).is_number_integer() && moved["cc"].get<int64_t>() >= 0)
      cc = moved["cc"].get<uint64_t>();
    return "CC " + std::to_string(cc) + " moved. Now move the control in Vornell it should drive.";
  }
  return "Move a control in Vornell (any knob, fader, pan, mute or solo), then the knob, fader or button on your "
         "controller. Either order.";
}

std::string midi_learn_strip_message(const std::string& target_text, bool inputs_open) {
  return inputs_open ? "Move a knob, fader or button on your controller for " + target_text
                     : "No MIDI controller is connected. Plug one in, then move a knob for " + target_text;
}

void App::ask_midi_devices() {
  if (midi_devices_asked_at > 0 && frame_time - midi_devices_asked_at < 2.0) return;
  midi_devices_asked_at = frame_time;
  send_command_threaded("midi_devices", json::object(), store_midi_inputs);
}

void App::start_midi_learn(const std::string& track, std::optional<std::string> plugin, const std::string& param) {
  acts.midi_learn_mode = true;
  midi_learn_reply = json();
  midi_learn_polled_at = 0;
  learned_flash.reset();
  midi_learn_target = MidiLearnTarget{track, plugin, param};
  json args{{"on", true}, {"track", track}, {"param", param}};
  if (plugin) args["plugin"] = *plugin;
  send_command("midi_learn", std::move(args));
  ask_midi_devices();
}

void App::toggle_midi_learn() {
  midi_learn_target.reset();
  midi_learn_had_target = false;
  acts.midi_learn_mode = !acts.midi_learn_mode;
  midi_learn_reply = json();
  midi_learn_polled_at = 0;
  send_command("midi_learn", json{{"on", acts.midi_learn_mode}});
  if (acts.midi_learn_mode) ask_midi_devices();
}

void App::midi_learn_off() {
  acts.midi_learn_mode = false;
  midi_learn_target.reset();
  send_command("midi_learn", json{{"on", false}});
}

void App::midi_learn_step() {
  // The panels' control menus set and clear the target themselves (and tell
  // the engine): the window follows.
  if (midi_learn_target && !acts.midi_learn_mode) {
    acts.midi_learn_mode = true;
    midi_learn_reply = json();
    midi_learn_polled_at = 0;
    learned_flash.reset();
    ask_midi_devices();
  } else if (!midi_learn_target && midi_learn_had_target && acts.midi_learn_mode) {
    acts.midi_learn_mode = false;
  }
  midi_learn_had_target = midi_learn_target.has_value();
  const Project& project = *snapshot();
  if (!acts.midi_learn_mode) {
    if (learned_flash && !midi_learn_target && frame_time - learned_flash->learned_at < 2.5 &&
        !learned_flash->text.empty()) {
      show_midi_learn_strip("Learned: " + learned_flash->text, false);
      gui->request_repaint_after(0.2);
    }
    return;
  }
  if (frame_time - midi_learn_polled_at > 0.12) {
    midi_learn_polled_at = frame_time;
    const json previous = midi_learn_reply.is_object() ? midi_learn_reply.value("last", json()) : json();
    CommandResult r = midi_learn_state_source ? midi_learn_state_source()
                                              : execute_command(*engine, "midi_learn_state", json::object());
    if (r.ok()) {
      const json& state = *r;
      if (state.is_object() && state.value("learning", json()).is_boolean() && !state["learning"].get<bool>()) {
        acts.midi_learn_mode = false;
        std::optional<MidiLearnTarget> target = std::move(midi_learn_target);
        midi_learn_target.reset();
        if (target) {
          auto m = learned_map_of(state.value("last", json()));
          learned_flash = LearnedFlash{m ? describe_learned_mapping(*m, project) : std::string(), frame_time};
        }
        return;
      }
      const json last = state.is_object() ? state.value("last", json()) : json();
      if (!last.is_null() && last != previous) {
        if (auto m = learned_map_of(last)) learned_flash = LearnedFlash{describe_learned_mapping(*m, project), frame_time};
      }
      midi_learn_reply = state;
    }
  }
  gui->request_repaint_after(0.12);
  if (!midi_learn_target) {
    MidiLearnClick click = draw_midi_learn_panel();
    if (click.remove) send_command("midi_map_remove", json{{"index", *click.remove}});
    if (click.remove_all) send_command("midi_map_remove", json{{"all", true}});
    if (click.done) toggle_midi_learn();
    return;
  }
  MidiMap m;
  m.track = midi_learn_target->track;
  m.plugin = midi_learn_target->device;
  m.param = midi_learn_target->param;
  m.max = 1;
  const std::string message = midi_learn_strip_message(describe_midi_map_target(project, m), !ui.midi_input_names.empty());
  if (show_midi_learn_strip(message, true)) midi_learn_off();
}

namespace {

// The strip and the window sit at the top centre, 56 points down, and open
// with the mode's coloured title.
void begin_learn_window(const char* id, float padding_y, ImGuiWindowFlags flags, float title_size,
                        bool group = false) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + 56), ImGuiCond_Always, ImVec2(0.5f, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, padding_y));
  ImGui::Begin(id, nullptr, flags | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  if (group) ImGui::BeginGroup();
  ImGui::PushFont(proportional_font(title_size));
  ImGui::TextColored(ImVec4(79 / 255.f, 179 / 255.f, 200 / 255.f, 1), "\xe2\x97\x8f MIDI Learn");
  ImGui::PopFont();
}

}  // namespace

bool App::show_midi_learn_strip(const std::string& message, bool cancellable) {
  begin_learn_window("midi_learn_strip", 8,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoFocusOnAppearing, 12);
  ImGui::SameLine();
  ImGui::PushFont(proportional_font(11.5f));
  ImGui::TextUnformatted(message.c_str());
  ImGui::PopFont();
  bool cancelled = false;
  if (cancellable) {
    ImGui::SameLine();
    cancelled = ImGui::SmallButton("Cancel");
    if (gui->input().take(key(GLFW_KEY_ESCAPE))) cancelled = true;
  }
  ImGui::End();
  ImGui::PopStyleVar();
  return cancelled;
}

App::MidiLearnClick App::draw_midi_learn_panel() {
  MidiLearnClick click;
  const Project& project = *snapshot();
  begin_learn_window("midi_learn", 12, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove, 13, true);
  ImGui::SameLine(380 - 40);
  if (ImGui::SmallButton("Done")) click.done = true;
  ImGui::Dummy(ImVec2(380, 4));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 380);
  ImGui::PushFont(proportional_font(11.5f));
  ImGui::TextUnformatted(midi_learn_instruction(midi_learn_reply, project).c_str());
  ImGui::PopFont();
  if (ui.midi_input_names.empty()) {
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::PushFont(proportional_font(10.5f));
    ImGui::TextColored(ImVec4(224 / 255.f, 106 / 255.f, 94 / 255.f, 1), "No MIDI controller is connected.");
    ImGui::PopFont();
  }
  if (learned_flash && frame_time - learned_flash->learned_at < 4.0) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushFont(proportional_font(11));
    ImGui::TextColored(ImVec4(227 / 255.f, 165 / 255.f, 69 / 255.f, 1), "Learned: %s", learned_flash->text.c_str());
    ImGui::PopFont();
  }
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 6));
  draw_caption("LEARNED IN THIS PROJECT (" + std::to_string(project.midi_map.size()) + ")");
  if (!project.midi_map.empty()) {
    const float h = std::min(180.0f, 36.0f * static_cast<float>(project.midi_map.size()));
    ImGui::BeginChild("midi_map_rows", ImVec2(380, h));
    for (size_t i = 0; i < project.midi_map.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      const MidiMap& m = project.midi_map[i];
      ImGui::BeginGroup();
      ImGui::PushFont(proportional_font(10.5f));
      ImGui::TextColored(ImVec4(154 / 255.f, 160 / 255.f, 169 / 255.f, 1), "%s", describe_midi_map_control(m).c_str());
      ImGui::PopFont();
      ImGui::PushFont(proportional_font(11));
      ImGui::TextUnformatted(describe_midi_map_target(project, m).c_str());
      ImGui::PopFont();
      ImGui::EndGroup();
      ImGui::SameLine(380 - 70);
      if (ImGui::SmallButton("Remove")) click.remove = i;
      ImGui::PopID();
    }
    ImGui::EndChild();
    if (ImGui::SmallButton("Remove all")) click.remove_all = true;
  } else {
    ImGui::PushFont(proportional_font(10.5f));
    ImGui::TextColored(ImVec4(154 / 255.f, 160 / 255.f, 169 / 255.f, 1), "None yet");
    ImGui::PopFont();
  }
  ImGui::EndGroup();
  ImGui::End();
  ImGui::PopStyleVar();
  return click;
}

}  // namespace vornell
