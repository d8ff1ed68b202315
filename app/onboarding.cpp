#include "app/onboarding.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>

#include "panels/fonts.h"

namespace vornell {

const char* const kExampleNoAudioMessage =
    "Speakers (Realtek(R) Audio) is in use by another app that took exclusive control of it. Close that app, or in "
    "the Windows sound settings turn off \"Allow applications to take exclusive control\" for this device.";

Onboarding& Onboarding::shared() {
  static Onboarding record;
  return record;
}

void Onboarding::record_audio_start(bool scripted_run, const std::string& scene, bool engine_no_output) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_.audio_recorded) return;
  state_.audio_recorded = true;
  state_.scripted_run = scripted_run;
  state_.engine_no_output = engine_no_output;
  state_.fake_no_audio = scripted_run && (scene.starts_with("no-audio") || std::getenv("VORNELL_SHOT_NO_AUDIO"));
  if (state_.fake_no_audio) state_.no_audio_message = kExampleNoAudioMessage;
}

std::pair<bool, bool> Onboarding::note_audio_signature(const std::string& description) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_.device_signature == description) return {false, false};
  bool first = !state_.signature_seen;
  state_.device_signature = description;
  state_.signature_seen = true;
  return {true, first};
}

std::pair<bool, bool> Onboarding::note_playback_progress(uint64_t track_count, bool playing, bool recording,
                                                          bool sound_heard, bool heard_while_playing) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.track_count = track_count;
  if (playing) {
    state_.played = true;
    state_.hint.reset();
  }
  if (recording) state_.recorded = true;
  bool first_sound = sound_heard && !state_.heard_sound;
  if (sound_heard) state_.heard_sound = true;
  const auto& m = state_.milestones;
  bool first_play = heard_while_playing && std::find(m.begin(), m.end(), "first_play") == m.end();
  return {first_sound, first_play};
}

std::optional<std::pair<std::string, std::string>> Onboarding::pending_first_beat() {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_.first_beat;
}

void Onboarding::hide_no_sound_banner() {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.banner_hidden = true;
}

void Onboarding::reach_milestone(const std::string& step) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& m = state_.milestones;
  if (std::find(m.begin(), m.end(), step) == m.end()) m.push_back(step);
}

void Onboarding::set_hint(std::optional<std::string> hint) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.hint = std::move(hint);
}

void Onboarding::set_play_anchor(std::optional<std::pair<ImVec2, ImVec2>> anchor) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.play_anchor = anchor;
}

OnboardingState Onboarding::read() {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

ImVec2 play_coach_position(const std::pair<ImVec2, ImVec2>& anchor) {
  return ImVec2((anchor.first.x + anchor.second.x) * 0.5f - 18.0f, anchor.second.y + 6.0f);
}

bool play_coach_shown(const OnboardingState& state, bool projects_menu_open, size_t track_count, bool audio_works) {
  return state.hint.has_value() && !projects_menu_open && track_count > 0 && audio_works &&
         state.play_anchor.has_value();
}

void draw_play_coach(Onboarding& record, const std::string& hint, ImVec2 pos) {
  constexpr ImU32 kAmber = IM_COL32(0xE3, 0xA5, 0x45, 255);
  constexpr ImU32 kInk = IM_COL32(0x17, 0x14, 0x0E, 255);
  const float ppp = current_fonts().pixels_per_point;
  ImFont* font = proportional_font(12.0f);
  if (!font) font = ImGui::GetFont();
  const float size = 12.0f * ppp;
  const float w = font->CalcTextSizeA(size, FLT_MAX, 0.0f, hint.c_str()).x / ppp;

  ImGui::SetNextWindowPos(ImVec2(pos.x * ppp, pos.y * ppp));
  ImGui::SetNextWindowSize(ImVec2((w + 28.0f) * ppp, 34.0f * ppp));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  if (ImGui::Begin("play_coach", nullptr, flags)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("bubble", ImVec2((w + 28.0f) * ppp, 34.0f * ppp));
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left) ||
                         (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Left));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    auto at = [&](float x, float y) { return ImVec2(origin.x + x * ppp, origin.y + y * ppp); };
    dl->AddTriangleFilled(at(12, 7), at(18, 0), at(24, 7), kAmber);
    dl->AddRectFilled(at(0, 6), at(w + 28.0f, 34.0f), kAmber, 5.0f * ppp);
    const float body_mid = (6.0f + 34.0f) * 0.5f;
    const ImVec2 text_size = font->CalcTextSizeA(size, FLT_MAX, 600.0f * ppp, hint.c_str());
    dl->AddText(font, size, ImVec2(origin.x + 14.0f * ppp, at(0, body_mid).y - text_size.y * 0.5f), kInk,
                hint.c_str(), nullptr, 600.0f * ppp);
    if (clicked) record.set_hint(std::nullopt);
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
}

}  // namespace vornell
