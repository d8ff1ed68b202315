// The parts of a track's menu that act on the App.
#include <imgui.h>

#include "app/app.h"
#include "app/ux_state.h"

namespace vornell {

using nlohmann::json;

void App::toggle_header_inserts() {
  ui.header_inserts_hidden = !ui.header_inserts_hidden;
  header_insert_drag.reset();
  header_insert_drag_data = json();
  mark_layout_changed(*this);
  show_notice(ui.header_inserts_hidden ? "Inserts hidden from the track headers." : "Inserts shown in the track headers.",
              false);
}

void App::header_inserts_menu_item() {
  if (ImGui::MenuItem("Show inserts in track headers", nullptr, !ui.header_inserts_hidden)) toggle_header_inserts();
}

void App::track_midi_menus(const Track& track) {
  if (track.kind != TrackKind::instrument) return;
  // The toolkit nests the submenu in a menu-bar menu and opens it beside a
  // pop-up menu by itself.
  if (ImGui::BeginMenu(midi_input_menu_title(track).c_str())) {
    if (ImGui::MenuItem("All inputs", nullptr, !track.midi_in))
      send_command("track_set", json{{"track", track.id}, {"midi_in", nullptr}});
    for (const std::string& name : ui.midi_input_names) {
      if (ImGui::MenuItem(name.c_str(), nullptr, track.midi_in == name))
        send_command("track_set", json{{"track", track.id}, {"midi_in", name}});
    }
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(midi_channel_menu_title(track).c_str())) {
    if (ImGui::MenuItem("All channels", nullptr, track.midi_ch == 0))
      send_command("track_set", json{{"track", track.id}, {"midi_channel", 0}});
    for (int ch = 1; ch <= 16; ++ch) {
      if (ImGui::MenuItem(("Channel " + std::to_string(ch)).c_str(), nullptr, track.midi_ch == ch))
        send_command("track_set", json{{"track", track.id}, {"midi_channel", ch}});
    }
    ImGui::EndMenu();
  }
}

}  // namespace vornell
