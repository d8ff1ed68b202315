#pragma once
// The project library's state inside the engine, under Engine::library_mutex.
// Lock order: the engine lock may be held while the library lock is taken,
// never the reverse.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/library/settings.h"
#include "engine/model/project.h"

namespace vornell {

class Engine;

struct LibraryState {
  std::filesystem::path settings_folder;
  std::optional<Settings> settings;         // loaded on first use
  std::optional<Project> saved;             // the project as last saved
  std::optional<Project> autosaved;         // the project as last autosaved
  std::optional<std::string> last_autosave_file;
  std::chrono::system_clock::time_point last_autosave_time{};
  std::chrono::steady_clock::time_point last_autosave_tick{};
  bool session_open = false;                // session.json is ours to clear
  bool touch_session = true;                // headless runs leave session.json alone
  std::optional<std::filesystem::path> trash_override;
  std::optional<nlohmann::json> recovery;   // the offer found at start

  // The autosave timer thread ("vornell-autosave"), stopped and joined when
  // the library state goes away with its engine.
  std::thread autosave_thread;
  std::mutex autosave_mutex;
  std::condition_variable autosave_wake;
  bool autosave_stop = false;
  ~LibraryState();
};

// Starts the 2-second autosave timer of the engine's library (once).
void spawn_autosave(const std::shared_ptr<Engine>& engine);

// At start-up: keeps the recovery offer of a run that did not end cleanly,
// so that project_restore {} can take it. Returns the offer.
std::optional<nlohmann::json> load_recovery_offer(Engine& engine);

// At a clean end: removes session.json when this run wrote it, so the next
// start offers no recovery of this run.
void end_library_session(Engine& engine);

// The engine's library state, made on first use with the settings folder.
std::shared_ptr<LibraryState> library_of(Engine& engine);

// Settings as the library knows them (loaded from settings.json on first use).
Settings library_settings(Engine& engine);

// Whether the project differs from the last saved copy, the path ignored.
bool is_project_modified(const std::optional<Project>& saved, const Project& project);

// With a saved copy: whether the project differs from it; without one:
// whether the project has any tracks, master devices or a video.
bool has_unsaved_changes(Engine& engine);

// Where new audio of the open project goes: its folder's audio/, or, for a
// project without a folder, _unsaved/audio in the first library folder (where
// new and unsaved projects are saved). Takes the library lock; callers may
// hold the engine lock.
std::filesystem::path project_audio_dir(Engine& engine, const Project& project);

// Records the engine's current project as the last saved copy.
void record_saved_project(Engine& engine);

}  // namespace vornell
