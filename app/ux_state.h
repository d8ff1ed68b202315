#pragma once
// ux.json: the window's small preferences and its per-project panel layouts.
// Read once at start; written whole, compact, keys in byte order, through a
// temporary file and a rename so a crash never leaves half a file.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornell {

class App;
struct LayoutState;

// The acknowledged what's-new note.
inline constexpr const char* kNewsId = "0.3-create";
// Layouts kept at most; the least recently saved go first.
inline constexpr size_t kMaxSavedLayouts = 64;

struct UxState {
  bool audition = true;
  nlohmann::json layouts = nlohmann::json::object();
  std::vector<std::string> layout_order;  // the file's keys, in its order
  bool news_seen = false;
  std::vector<std::string> recent;
  bool sounds_open = false;
};

// Each key of the expected type is taken, the default otherwise; a file that
// is missing, unreadable or not an object gives every default (and one that
// is there but unreadable is set aside). Layouts whose
// project folder no longer exists are left out.
UxState read_ux_state(const std::filesystem::path& path);

// The file's text: compact JSON, keys in byte order.
std::string ux_state_text(const UxState& state);

// The layout key of a project: its folder, or "untitled".
std::string layout_key_of(const std::optional<std::string>& project_path);

// Drops entries of folders that are gone, then the least recently saved ones
// beyond the cap. `order` lists the keys, least recently saved first.
void prune_layouts(nlohmann::json& layouts, std::vector<std::string>& order, size_t cap = kMaxSavedLayouts);

// Writes the App's values to its ux_path (nothing without one); a failure is
// logged, the App keeps its values.
void save_ux_state(App& app);

// Takes the file's values into the App (at start).
void load_ux_state(App& app, const std::filesystem::path& path);

// At start: ux.json, sounds.json and the preset folder of the settings folder.
void load_state_files(App& app, const std::filesystem::path& folder);

// The App's panel state as a layout record with all 19 keys.
nlohmann::json current_ui_layout(const App& app);

// Applies a stored record key by key (wrong types ignored, sizes clamped).
void apply_ui_layout(App& app, const nlohmann::json& stored);

// The per-frame step: applies the layout of a newly opened project, or saves
// a change 1.2 s after the last one once no pointer button is held.
void layout_persistence_step(App& app, bool pointer_held);

// Marks the layout changed now.
void mark_layout_changed(App& app);

}  // namespace vornell
