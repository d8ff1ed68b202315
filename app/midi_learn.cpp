// MIDI learn in the window: starting and stopping it, and the engine's
// learn state polled while it runs.
#include "app/app.h"

namespace vornell {

using nlohmann::json;

void App::toggle_midi_learn() {
  midi_learn_active = !midi_learn_active;
  send_command("midi_learn", json{{"on", midi_learn_active}});
  if (!midi_learn_active) return;
  if (midi_devices_asked_at > 0 && frame_time - midi_devices_asked_at < 2.0) return;
  midi_devices_asked_at = frame_time;
  send_device_lists();
}

}  // namespace vornell
