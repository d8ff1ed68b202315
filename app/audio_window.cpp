// The audio and MIDI settings window, the audio check with its test sound
// and retry, and the per-frame reading of the device state.
#include <imgui.h>

#include "app/app.h"
#include "app/status_strip.h"
#include "panels/fonts.h"
#include "panels/text.h"
#include "panels/theme.h"

namespace vornell {

using nlohmann::json;

namespace {

constexpr Color kDim = rgb(154, 160, 169);
constexpr Color kHelp = rgb(110, 117, 127);
constexpr Color kError = rgb(224, 106, 94);

void coloured_text(Color c, const std::string& text, bool wrap = true) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_im_color(c));
  if (wrap) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 300);
  ImGui::TextUnformatted(text.c_str());
  if (wrap) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// A captioned dropdown 296 points wide; the chosen entry, if any.
std::optional<std::string> settings_dropdown(const char* caption, const std::string& current,
                                             const std::vector<std::string>& choices) {
  draw_caption(caption);
  std::optional<std::string> chosen;
  ImGui::SetNextItemWidth(296);
  if (ImGui::BeginCombo((std::string("##") + caption).c_str(), current.c_str())) {
    for (const std::string& c : choices) {
      if (ImGui::Selectable(c.c_str(), c == current)) chosen = c;
    }
    ImGui::EndCombo();
  }
  ImGui::Dummy(ImVec2(0, 3));
  return chosen;
}

}  // namespace

void App::send_device_change(json change) {
  send_command_threaded("audio_configure", std::move(change), [](App& app, CommandResult r) {
    if (!r.ok()) app.show_notice(r.error(), true);
    request_device_lists(app);
  });
}

void App::retry_audio_output() {
  if (audio_retry_pending) return;
  audio_retry_pending = true;
  if (capture_no_audio) {
    audio_retry_pending = false;
    return;
  }
  send_command_threaded("audio_configure", json::object(), [](App& app, CommandResult r) {
    app.audio_retry_pending = false;
    if (r.ok()) {
      app.last_audio_error.reset();
      app.no_sound_dismissed = false;
    } else {
      app.last_audio_error = r.error();
    }
    // Fresh lists even when a refresh is already in flight.
    send_device_lists(app);
  });
}

void App::audio_device_step() {
  AudioOutputState state = audio_output_problem(ui.audio_device_status, last_audio_error, capture_no_audio);
  if (state.kind == AudioOutputState::Kind::problem && !capture_no_audio && !audio_problem_seen) {
    // The first problem of the run gets one automatic retry.
    audio_problem_seen = true;
    retry_audio_output();
  }
  if (ui.audio_settings_open) draw_audio_settings();
  draw_no_sound_banner(state);
}

std::string no_sound_title(bool no_devices) {
  return no_devices ? "No sound: no audio output found" : "No sound: Vornell could not open your audio output";
}

void App::draw_no_sound_banner(const AudioOutputState& state) {
  if (state.kind != AudioOutputState::Kind::problem) return;
  // On the start screen of an empty library the banner would greet a new
  // user before anything could play.
  if (ui.projects_menu_open && projects_list && projects_list->empty()) return;
  if (no_sound_dismissed || ui.audio_settings_open) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float left = vp->Pos.x, right = vp->Pos.x + vp->Size.x;
  const float width = std::min(right - left - 32, 720.0f);
  ImGui::SetNextWindowPos(ImVec2((left + right) / 2 - width / 2, vp->Pos.y + 58));
  ImGui::SetNextWindowSize(ImVec2(width, 0));
  ImGui::Begin("no_sound_banner", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::PushStyleColor(ImGuiCol_Text, to_im_color(kError));
  ImGui::TextUnformatted(no_sound_title(state.no_devices).c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine(width - 36);
  if (ImGui::SmallButton("×")) no_sound_dismissed = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Hide until the next change");
  ImGui::PushTextWrapPos(width - 16);
  ImGui::TextUnformatted(state.message.c_str());
  ImGui::PopTextWrapPos();
  if (ImGui::Button(audio_retry_pending ? "Trying…###banner_retry" : "Try again###banner_retry")) retry_audio_output();
  ImGui::SameLine();
  if (ImGui::Button("Audio settings…")) {
    ui.audio_settings_open = true;
    request_device_lists(*this);
  }
  ImGui::End();
}

void App::draw_audio_settings() {
  DeviceView view = ui.audio_device_status ? build_device_view(*ui.audio_device_status) : DeviceView{};
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Beside the assistant panel when it is shown.
  const float right = assistant && !ui.projects_menu_open ? right_w + 20.0f : 12.0f;
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x - right, vp->Pos.y + 56), ImGuiCond_Always, ImVec2(1, 0));
  ImGui::SetNextWindowSize(ImVec2(0, 0));
  std::optional<json> change;
  bool control_panel = false;
  if (ImGui::Begin("audio_settings", nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                       ImGuiWindowFlags_NoSavedSettings)) {
    draw_device_settings(view, change, control_panel);
  }
  ImGui::End();
  if (control_panel) {
    send_command_threaded("audio_control_panel", json::object(), [](App& app, CommandResult r) {
      if (!r.ok()) app.show_notice(r.error(), true);
      request_device_lists(app);
    });
  }
  if (change) send_device_change(std::move(*change));
}

void App::draw_device_settings(const DeviceView& view, std::optional<json>& change, bool& control_panel) {
  ImGui::BeginGroup();
  ImGui::PushFont(proportional_font(13));
  ImGui::TextUnformatted("Audio and MIDI");
  ImGui::PopFont();
  ImGui::SameLine(300 - 100);
  if (ImGui::SmallButton("Refresh")) request_device_lists(*this);
  ImGui::SameLine();
  if (ImGui::SmallButton("Done")) ui.audio_settings_open = false;
  ImGui::Dummy(ImVec2(300, 4));
  if (!ui.audio_device_status) {
    coloured_text(kDim, "Reading devices…");
    ImGui::EndGroup();
    return;
  }
  if (view.drivers.size() > 1) {
    if (auto chosen = settings_dropdown("DRIVER TYPE", driver_label(view), driver_choice_names(view.drivers))) {
      if (auto c = driver_choice(view, *chosen)) change = *c;
    }
    for (const DriverChoice& d : view.drivers) {
      if (d.id != view.driver_id) continue;
      if (!d.note.empty()) {
        ImGui::PushFont(proportional_font(10.5f));
        coloured_text(kDim, d.note);
        ImGui::PopFont();
      }
      if (d.control_panel && ImGui::SmallButton("Driver control panel…")) control_panel = true;
      ImGui::Dummy(ImVec2(0, 3));
    }
  }
  if (auto chosen = settings_dropdown("OUTPUT", view.current_output, view.output_names)) change = json{{"output", *chosen}};
  std::vector<std::string> inputs = {"none"};
  inputs.insert(inputs.end(), view.input_names.begin(), view.input_names.end());
  if (auto chosen = settings_dropdown("INPUT", view.current_input, inputs)) change = json{{"input", *chosen}};
  if (view.input_error) {
    ImGui::PushFont(proportional_font(10.5f));
    coloured_text(kError, *view.input_error);
    ImGui::PopFont();
  }
  if (auto chosen =
          settings_dropdown("SAMPLE RATE", std::to_string(view.sample_rate) + " Hz", sample_rate_texts(view.rate_choices)))
    change = json{{"sample_rate", read_choice(*chosen, " Hz", 48000)}};
  if (auto chosen = settings_dropdown("BUFFER SIZE", std::to_string(view.buffer_size) + " samples",
                                      buffer_size_texts(view.size_choices)))
    change = json{{"buffer_size", read_choice(*chosen, " samples", 256)}};
  draw_caption("MEASURED LATENCY");
  ImGui::PushFont(proportional_font(11));
  coloured_text(kDim, latency_line(view));
  ImGui::PopFont();

  ImGui::Dummy(ImVec2(0, 5));
  draw_caption("MIDI INPUTS");
  ImGui::PushFont(proportional_font(10.5f));
  if (ui.midi_input_names.empty()) {
    coloured_text(kDim, "None connected");
  } else {
    for (const std::string& n : ui.midi_input_names) coloured_text(kDim, n);
    coloured_text(kHelp,
                  "Every armed instrument track plays from all of them. To give each keyboard its own track, "
                  "right-click the track: MIDI input.");
  }
  coloured_text(kHelp,
                "To drive a knob or fader from your controller: right-click it, MIDI Learn, then move the controller.");
  ImGui::PopFont();
  const size_t learned = snapshot()->midi_map.size();
  if (learned > 0 && ImGui::SmallButton(learned_controls_label(learned).c_str())) toggle_midi_learn();
  ImGui::Dummy(ImVec2(0, 6));
  draw_audio_check(view);
  ImGui::EndGroup();
}

void App::draw_audio_check(const DeviceView& view) {
  AudioOutputState state = audio_output_problem(ui.audio_device_status, last_audio_error, capture_no_audio);
  draw_caption("CHECK");
  ImGui::PushFont(proportional_font(10.5f));
  if (state.kind == AudioOutputState::Kind::problem) {
    coloured_text(kError, state.message);
    ImGui::Dummy(ImVec2(0, 2));
    coloured_text(kDim, "•  Plug in headphones or speakers, or switch them on, then press Try again.");
    coloured_text(kDim, "•  Close other music apps that may hold the device, then Try again.");
    coloured_text(kDim, "•  If your interface has its own sound server, choose JACK above.");
  }
  if (view.input_converted_from) coloured_text(kDim, input_conversion_note(*view.input_converted_from));
  ImGui::PopFont();
  if (state.kind == AudioOutputState::Kind::working) {
    if (ImGui::Button("Play test sound")) send_command("audio_test_tone", json::object());
  } else {
    if (ImGui::Button(audio_retry_pending ? "Trying…###retry" : "Try again###retry")) retry_audio_output();
  }
}

}  // namespace vornell
