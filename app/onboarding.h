#pragma once
// The first minutes with the program: one process-wide record of what the
// new user has heard, played and recorded, read and written under its own
// lock by the frame and the first-run flows, and the play coach, the hint
// bubble under the Play button.
#include <imgui.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vornell {

// The example text a scripted run shows to picture the no-sound situation.
extern const char* const kExampleNoAudioMessage;

struct OnboardingState {
  bool audio_recorded = false;
  bool scripted_run = false;
  bool fake_no_audio = false;
  std::optional<std::string> no_audio_message;
  bool engine_no_output = false;
  std::optional<std::string> device_signature;
  bool signature_seen = false;
  uint64_t track_count = 0;
  bool heard_sound = false, played = false, recorded = false;
  std::optional<std::string> hint;
  std::vector<std::string> milestones;
  // (drum track id, drum-kit pack id whose install it waits for)
  std::optional<std::pair<std::string, std::string>> first_beat;
  bool banner_hidden = false;
  // The Play button's rectangle in window points (min, max).
  std::optional<std::pair<ImVec2, ImVec2>> play_anchor;
};

class Onboarding {
 public:
  // The one record of the process.
  static Onboarding& shared();

  // Each call holds the lock only while it reads or writes.
  // Once per run: the start-of-run audio facts (a second call does nothing).
  void record_audio_start(bool scripted_run, const std::string& scene, bool engine_no_output);
  // (changed, first) for a device description.
  std::pair<bool, bool> note_audio_signature(const std::string& description);
  // (first sound now, first play pending).
  std::pair<bool, bool> note_playback_progress(uint64_t track_count, bool playing, bool recording, bool sound_heard,
                                               bool heard_while_playing);
  std::optional<std::pair<std::string, std::string>> pending_first_beat();
  void hide_no_sound_banner();
  void reach_milestone(const std::string& step);
  void set_hint(std::optional<std::string> hint);
  void set_play_anchor(std::optional<std::pair<ImVec2, ImVec2>> anchor);

  // A copy of the whole record.
  OnboardingState read();

 private:
  std::mutex mutex_;
  OnboardingState state_;
};

// Where the bubble goes: under the Play button, its tip at the centre.
ImVec2 play_coach_position(const std::pair<ImVec2, ImVec2>& anchor);

// Whether the frame draws the coach.
bool play_coach_shown(const OnboardingState& state, bool projects_menu_open, size_t track_count, bool audio_works);

// Draws the bubble at `pos` in a layer above the panels; a click on it
// clears the hint. Inside a toolkit frame.
void draw_play_coach(Onboarding& record, const std::string& hint, ImVec2 pos);

}  // namespace vornell
