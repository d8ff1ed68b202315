#include "app/actions.h"

namespace vornell {

std::span<const AppAction> app_actions() {
  static const std::vector<AppAction> table = {
      {"play", "Play / Stop", "Transport", {Shortcut{false, false, false, GLFW_KEY_SPACE}}, "Start or stop playback. Stopping twice returns to the start.", 0, true, "Transport"},
      {"record", "Record", "Transport", {Shortcut{false, false, false, GLFW_KEY_R}}, "Record every armed track from the playhead.", 2, true, "Transport"},
      {"record_now", "Record Now", "Transport", {Shortcut{true, false, false, GLFW_KEY_R}}, "Arm a track (a new one on the next free input if nothing is armed), count in one bar and record.", 34, true, "Transport"},
      {"to_start", "Go to Start", "Transport", {Shortcut{false, false, false, GLFW_KEY_HOME}, Shortcut{false, false, false, GLFW_KEY_ENTER}}, "Move the playhead to the start of the song.", 3, true, "-Transport"},
      {"to_end", "Go to End", "Transport", {Shortcut{false, false, false, GLFW_KEY_END}}, "Move the playhead to the end of the last clip.", 3, true, "Transport"},
      {"back_bar", "Back One Bar", "Transport", {Shortcut{false, false, false, GLFW_KEY_COMMA}}, "Move the playhead back a bar.", 3, true, "Transport"},
      {"forward_bar", "Forward One Bar", "Transport", {Shortcut{false, false, false, GLFW_KEY_PERIOD}}, "Move the playhead forward a bar.", 0, true, "Transport"},
      {"loop", "Loop On / Off", "Transport", {Shortcut{false, false, false, GLFW_KEY_L}}, "Cycle the loop range.", 4, true, "-Transport"},
      {"loop_selection", "Loop the Selection", "Transport", {Shortcut{true, false, false, GLFW_KEY_L}}, "Set the loop to the selected clip, or the span of the selected clips, and turn it on.", 4, true, "Transport"},
      {"loop_back", "Move Loop Back One Bar", "Transport", {Shortcut{false, true, false, GLFW_KEY_COMMA}}, "Move the whole loop a bar earlier.", 4, true, "Transport"},
      {"loop_forward", "Move Loop Forward One Bar", "Transport", {Shortcut{false, true, false, GLFW_KEY_PERIOD}}, "Move the whole loop a bar later.", 4, true, "Transport"},
      {"loop_shorter", "Shorten Loop by a Bar", "Transport", {Shortcut{false, false, true, GLFW_KEY_COMMA}}, "Bring the loop end a bar earlier.", 4, true, "Transport"},
      {"loop_longer", "Lengthen Loop by a Bar", "Transport", {Shortcut{false, false, true, GLFW_KEY_PERIOD}}, "Push the loop end a bar later.", 4, true, "Transport"},
      {"metronome", "Metronome", "Transport", {Shortcut{false, false, false, GLFW_KEY_C}}, "Click while playing and recording.", 5, true, "Transport"},
      {"undo", "Undo", "Edit", {Shortcut{true, false, false, GLFW_KEY_Z}}, "Undo the last change, whoever made it.", 6, true, ""},
      {"redo", "Redo", "Edit", {Shortcut{true, true, false, GLFW_KEY_Z}}, "Redo.", 7, true, ""},
      {"split", "Split at Playhead", "Edit", {Shortcut{true, false, false, GLFW_KEY_E}}, "Cut the clip under the playhead on the selected track.", 10, true, "-Edit"},
      {"split_tool", "Cut Tool", "Edit", {Shortcut{false, false, false, GLFW_KEY_T}}, "Click a clip to cut it there: on the grid when Snap is on, anywhere with Opt held. T or Esc goes back to the pointer.", 10, true, "Edit"},
      {"crossfade", "Crossfade", "Edit", {Shortcut{false, false, false, GLFW_KEY_X}}, "Crossfade the selected audio clip with the clip it meets (or the two selected clips). Drag the crossfade's handle to change its length.", 14, true, "Edit"},
      {"select_all", "Select All", "Edit", {Shortcut{true, false, false, GLFW_KEY_A}}, "Select every track and clip, or every note in the open editor.", 31, true, "Edit"},
      {"quantize", "Quantize Notes", "Edit", {Shortcut{false, false, false, GLFW_KEY_Q}}, "Snap the selected notes (all of them when none are selected) to the editor's grid.", 31, true, "Edit"},
      {"duplicate", "Duplicate", "Edit", {Shortcut{true, false, false, GLFW_KEY_D}}, "Copy the selected clip right after itself (with no clip selected: the selected track).", 31, true, "Edit"},
      {"delete", "Delete", "Edit", {Shortcut{false, false, false, GLFW_KEY_DELETE}, Shortcut{false, false, false, GLFW_KEY_BACKSPACE}}, "Remove the selected clip, notes or device; with no clip selected, the tracks picked in the track headers.", 32, true, "Edit"},
      {"mute_clip", "Mute Clip", "Edit", {Shortcut{false, true, false, GLFW_KEY_M}}, "Silence the selected clip without removing it.", 12, true, "Edit"},
      {"nudge_left", "Nudge Clip Earlier", "Edit", {Shortcut{false, false, true, GLFW_KEY_LEFT}}, "Move the selected clip one grid step earlier.", 33, true, "Edit"},
      {"nudge_right", "Nudge Clip Later", "Edit", {Shortcut{false, false, true, GLFW_KEY_RIGHT}}, "Move the selected clip one grid step later.", 33, true, "Edit"},
      {"snap", "Snap to Grid", "Edit", {Shortcut{false, false, false, GLFW_KEY_N}}, "Turn snapping on or off. Hold Opt while dragging to bypass it once.", 36, true, "Edit"},
      {"new_audio", "New Audio Track", "Tracks", {Shortcut{true, false, false, GLFW_KEY_T}}, "An audio track on the next free input.", 14, true, "Track"},
      {"new_instrument", "New Instrument Track", "Tracks", {Shortcut{true, true, false, GLFW_KEY_T}}, "An instrument track with a playable sound.", 15, true, "Track"},
      {"new_drums", "New Drum Track", "Tracks", {Shortcut{true, false, true, GLFW_KEY_T}}, "A drum kit with a starter beat and the step grid open.", 16, true, "Track"},
      {"new_bus", "New Bus", "Tracks", {Shortcut{true, false, true, GLFW_KEY_B}}, "A group or effect return.", 17, true, "Track"},
      {"new_click", "New Click Track", "Tracks", {}, "The metronome as a track: its own fader, mute, solo and output, heard but kept out of the mix. Bounce it to audio from its panel.", 5, true, "Track"},
      {"pick_instrument", "Choose Instrument…", "Tracks", {Shortcut{false, false, false, GLFW_KEY_Y}}, "Swap the selected track's instrument: built-in sounds, your library and every installed VST3 or AU.", 15, true, "-Track"},
      {"open_instrument", "Open Instrument Window", "Tracks", {Shortcut{false, false, false, GLFW_KEY_W}}, "Open the window of the selected track's instrument (or of the selected device).", 53, true, "Track"},
      {"add_effect", "Add Effect…", "Tracks", {Shortcut{false, false, false, GLFW_KEY_F}}, "Add an effect to the selected track: built-in devices, presets, chains and installed plugins.", 19, true, "Track"},
      {"mute_track", "Mute Track", "Tracks", {Shortcut{false, false, false, GLFW_KEY_M}}, "Mute the selected track.", 12, true, "-Track"},
      {"solo_track", "Solo Track", "Tracks", {Shortcut{false, false, false, GLFW_KEY_S}}, "Solo the selected track.", 35, true, "Track"},
      {"arm_track", "Arm Track", "Tracks", {Shortcut{false, true, false, GLFW_KEY_R}}, "Record-arm the selected track.", 2, true, "Track"},
      {"track_up", "Select Track Above", "Tracks", {Shortcut{false, false, false, GLFW_KEY_UP}}, "Move the selection up one track.", 33, true, ""},
      {"track_down", "Select Track Below", "Tracks", {Shortcut{false, false, false, GLFW_KEY_DOWN}}, "Move the selection down one track.", 33, true, ""},
      {"midi_learn", "MIDI Learn", "Tracks", {Shortcut{true, true, false, GLFW_KEY_L}}, "Link knobs, faders and buttons on a MIDI controller to anything in Vornell. Quickest: right-click a knob or fader, MIDI Learn, move the controller. This mode links several in a row and lists what is learned.", 37, true, "-Track"},
      {"duplicate_track", "Duplicate Track", "Tracks", {Shortcut{true, true, false, GLFW_KEY_D}}, "Copy the selected track with its clips and every insert, send and setting.", 31, true, "Track"},
      {"delete_track", "Delete Track", "Tracks", {Shortcut{true, false, false, GLFW_KEY_BACKSPACE}}, "Remove the selected track (or every track picked in the headers: Shift-click a range, Cmd-click to add) and everything on them.", 32, true, "-Track"},
      {"palette", "Command Palette", "View", {Shortcut{true, false, false, GLFW_KEY_K}}, "Find and run any action, sound, track or project by name.", 38, true, "View"},
      {"sounds", "Sound Browser", "View", {Shortcut{false, false, false, GLFW_KEY_B}}, "Instruments, presets, kits, effects, chains, patterns and your files.", 18, true, "View"},
      {"mixer", "Mixer", "View", {Shortcut{true, false, false, GLFW_KEY_1}}, "Show the mixer in the lower zone.", 41, true, "-View"},
      {"editor", "Editor", "View", {Shortcut{true, false, false, GLFW_KEY_2}}, "Show the editor for the selected clip: step grid, piano roll or audio.", 48, true, "View"},
      {"plugins", "Plugins", "View", {Shortcut{true, false, false, GLFW_KEY_3}}, "Show the plugin list.", 19, true, "View"},
      {"reference", "Reference", "View", {Shortcut{true, false, false, GLFW_KEY_4}}, "Show reference tracks.", 22, true, "View"},
      {"steps", "Step Grid / Piano Roll", "View", {Shortcut{false, false, false, GLFW_KEY_P}}, "Switch the editor of a MIDI clip between steps and notes.", 21, true, "View"},
      {"lower_full", "Full-Height Mixer / Editor", "View", {Shortcut{false, true, false, GLFW_KEY_X}}, "Let the lower zone take the whole middle of the window, and back.", 54, true, "View"},
      {"lower_fold", "Fold the Lower Zone", "View", {Shortcut{true, false, false, GLFW_KEY_0}}, "Fold the mixer and editors down to their tab bar to see more tracks.", 55, true, "View"},
      {"inspector", "Inspector", "View", {Shortcut{false, false, false, GLFW_KEY_I}}, "Show or hide the device panel.", 19, true, "View"},
      {"track_inserts", "Inserts in Track Headers", "View", {}, "Show each track's inserts in its header: click to edit, drag to reorder, Opt-drag to copy to another track.", 19, true, "View"},
      {"plugin_studio", "Plugin Studio", "View", {}, "Make your own effect or instrument by describing it: sound, panel and artwork.", 49, true, ""},
      {"assistant_toggle", "Assistant Panel", "View", {Shortcut{true, true, false, GLFW_KEY_A}}, "Show or hide the assistant.", 40, true, ""},
      {"zoom_in", "Zoom In", "View", {Shortcut{true, false, false, GLFW_KEY_EQUAL}}, "Zoom the timeline in around the playhead.", 13, true, "-View"},
      {"zoom_out", "Zoom Out", "View", {Shortcut{true, false, false, GLFW_KEY_MINUS}}, "Zoom the timeline out.", 13, true, "View"},
      {"zoom_fit", "Zoom to Fit", "View", {Shortcut{false, false, false, GLFW_KEY_Z}}, "Show the whole song.", 13, true, "View"},
      {"zoom_selection", "Zoom to Selection", "View", {Shortcut{false, true, false, GLFW_KEY_Z}}, "Fill the timeline with the selected clip.", 13, true, "View"},
      {"taller", "Taller Tracks", "View", {Shortcut{true, false, false, GLFW_KEY_DOWN}}, "Make track rows taller.", 33, true, "View"},
      {"shorter", "Shorter Tracks", "View", {Shortcut{true, false, false, GLFW_KEY_UP}}, "Make track rows shorter.", 33, true, "View"},
      {"video_import", "Import Video…", "Video", {Shortcut{true, true, false, GLFW_KEY_I}}, "Bring in a video to write music to picture: it plays in the viewer in sync with the transport, its sound goes on a track of its own.", 50, true, ""},
      {"video_viewer", "Video Viewer", "Video", {Shortcut{true, true, false, GLFW_KEY_V}}, "Show or hide the video viewer.", 53, true, "View"},
      {"video_hit", "Drop Hit Point", "Video", {Shortcut{false, false, false, GLFW_KEY_H}}, "Mark the frame at the playhead as a hit point the music has to catch.", 31, true, "Transport"},
      {"video_cuts", "Find Picture Cuts", "Video", {}, "Drop a hit point on every shot change in the video.", 31, true, ""},
      {"video_export", "Export with Video…", "Video", {}, "A copy of the video with your mix as its sound, ready to hand in or upload. The picture is not re-encoded.", 27, true, ""},
      {"reference_flip", "Flip Mix / Reference", "Mix", {Shortcut{false, true, false, GLFW_KEY_B}}, "Switch what you hear between your mix and the reference, level-matched.", 22, true, ""},
      {"ask", "Ask the Assistant", "Assistant", {Shortcut{false, false, false, GLFW_KEY_SLASH}}, "Put the cursor in the assistant's box.", 40, true, ""},
      {"shortcuts", "Keyboard Shortcuts", "Help", {Shortcut{false, true, false, GLFW_KEY_SLASH}}, "This list. Hold the key to peek, tap to keep it open.", 37, true, ""},
      {"whats_new", "What's New", "Help", {}, "What changed in this version.", 49, true, ""},
      {"check_updates", "Check for Updates…", "Help", {}, "Ask the Vornell web site whether a newer version is out, and install it when there is one.", 49, true, ""},
      {"cloud", "Vornell Cloud…", "Project", {}, "Your backed-up projects and shared mixes.", 25, true, ""},
      {"cloud_backup", "Back Up to Cloud", "Project", {}, "Save a version of this project to your Vornell cloud. Only what changed is uploaded.", 26, true, ""},
      {"cloud_share", "Share a Mix…", "Project", {}, "Make a link to an exported mix that anyone can play in their browser.", 27, true, ""},
      {"feedback", "Send Feedback…", "Help", {}, "Report a bug or request a feature. It goes straight to the developers; nothing from your project is attached.", 39, true, ""},
      {"new", "New Project…", "Project", {Shortcut{true, false, false, GLFW_KEY_N}}, "Start a new song.", 50, false, ""},
      {"open", "Open…", "Project", {Shortcut{true, false, false, GLFW_KEY_O}}, "Open a project folder.", 25, false, ""},
      {"save", "Save", "Project", {Shortcut{true, false, false, GLFW_KEY_S}}, "Save the project.", 26, false, ""},
      {"save_as", "Save As…", "Project", {Shortcut{true, true, false, GLFW_KEY_S}}, "Save under a new name.", 26, false, ""},
      {"export", "Export…", "Project", {Shortcut{true, true, false, GLFW_KEY_E}}, "Bounce the mix, stems or a selection to audio files.", 27, false, ""},
      {"projects", "Projects…", "Project", {Shortcut{true, true, false, GLFW_KEY_O}}, "Every song in your library.", 50, false, ""},
      {"files", "Project Files", "Project", {Shortcut{true, true, false, GLFW_KEY_F}}, "What is in this project's folder.", 25, false, ""},
      {"reveal", "Show Project in File Manager", "Project", {Shortcut{true, true, false, GLFW_KEY_R}}, "Open the project folder in the file manager.", 25, false, ""},
      {"close", "Close Project", "Project", {Shortcut{true, false, false, GLFW_KEY_W}}, "Back to the Projects screen.", 32, false, ""},
      {"library", "Library and Autosave…", "Project", {Shortcut{true, false, false, GLFW_KEY_COMMA}}, "Where projects live and how they are protected.", 25, false, ""},
      {"audio", "Audio and MIDI Settings", "Project", {}, "Choose the interface, sample rate and buffer.", 35, false, ""},
      {"save_template", "Save as Template…", "Project", {}, "Keep these tracks and effects as a starting point.", 26, false, ""},
      {"collect", "Collect Files…", "Project", {}, "Copy outside audio into the project folder.", 25, false, ""},
      {"cleanup", "Clean Up Unused Audio…", "Project", {}, "Move audio nothing uses to the Trash.", 25, false, ""},
      {"quit", "Quit Vornell", "Project", {Shortcut{true, false, false, GLFW_KEY_Q}}, "", 32, false, ""},
  };
  return table;
}

const AppAction* find_action(std::string_view id) {
  for (const AppAction& a : app_actions()) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

std::vector<std::string> shortcut_keycaps(const Shortcut& s) {
  std::vector<std::string> caps;
  if (s.ctrl) caps.push_back("Ctrl");
  if (s.alt) caps.push_back("Alt");
  if (s.shift && s.key == GLFW_KEY_SLASH) {
    caps.push_back("?");
    return caps;
  }
  if (s.shift) caps.push_back("Shift");
  caps.push_back(key_name(s.key));
  return caps;
}

std::string shortcut_text(const Shortcut& s) {
  std::string text;
  for (const std::string& cap : shortcut_keycaps(s)) {
    if (!text.empty()) text += "+";
    text += cap;
  }
  return text;
}

}  // namespace vornell
