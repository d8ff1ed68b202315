// Reading and writing the window's state files.
#include "app/app.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"

namespace vornell {

void App::read_state_files() {
  if (options.screenshot) return;
  const std::filesystem::path folder = settings_dir();
  sounds_path = folder / "sounds.json";
  if (auto prefs = read_state_file(*sounds_path)) sound_prefs = read_sound_prefs(*prefs);
  preset_root = folder / "presets";
  UxState ux = read_ux_state(read_state_file(folder / "ux.json").value_or(nlohmann::json::object()));
  news_seen = ux.news_seen;
  sounds = ux.sounds_open;
  audition = ux.audition;
  picker_recent = std::move(ux.picker_recent);
  layouts = std::move(ux.layouts);
  ux_path = folder / "ux.json";
}

void App::save_ux_state() {
  if (!ux_path) return;
  UxState ux{news_seen, sounds, audition, picker_recent, layouts};
  Status written = write_state_file(*ux_path, ux_state_json(ux));
  if (!written.ok()) log_line("ux.json was not written: " + written.error());
}

}  // namespace vornell
