#pragma once
// The application object: everything the window shows and keeps between
// frames, and its whole link to the engine. Only the UI thread touches it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/action_state.h"
#include "app/arrangement/arrange_state.h"
#include "app/arrangement/edit_state.h"
#include "app/audio_settings.h"
#include "app/engine_link.h"
#include "app/file_chooser.h"
#include "app/frame_status.h"
#include "app/gui_context.h"
#include "app/launch_options.h"
#include "app/layout_state.h"
#include "app/menu.h"
#include "app/midi_learn.h"
#include "app/project_flow.h"
#include "app/startup_selection.h"
#include "app/track_menu.h"
#include "app/state_files.h"
#include "app/window_image.h"
#include "panels/param.h"

namespace vornell {

class App;
struct PaletteFrame;
struct InspectorState;

// Runs on the UI thread with the whole App when the command's reply is
// drained; it receives the App, so it never keeps a pointer to it.
using AppReplyCallback = std::function<void(App&, CommandResult)>;

struct Notice {
  std::string text;
  bool is_error = false;
  double shown_at = 0;
};

// The replies of one clip-duplicate batch: failures count as replies too, so
// a batch with a failed copy still ends.
struct DuplicateBatch {
  uint64_t token = 0;
  size_t count = 0;
  size_t replies = 0;
  std::vector<std::string> ids;
};

// Shows an error result as an error notice; a success is discarded.
void default_reply_callback(App& app, CommandResult result);

// On success shows `text` as a plain notice; a failure as an error notice.
AppReplyCallback notice_reply_callback(std::string text);

// The frame benchmark of --bench N.
struct BenchRun {
  std::vector<float> samples;  // ms
  uint32_t target = 30;
  uint32_t frames = 0;
  bool play_started = false;
};

// The summary line of a finished benchmark (sorts `samples`).
std::string bench_summary(std::vector<float> samples, size_t tracks, size_t clips);

// The watchdog limit of a test capture in seconds: 150 with --bench, else 75
// without --ask, else VORNELL_ASK_SECS (unsigned decimal) or 300.
uint64_t capture_watchdog_seconds(const LaunchOptions& options, const char* ask_secs_env);

class App {
 public:
  // Builds the application: the engine link first (listener, initial
  // snapshot, channels, command thread), then the start values, the start-up
  // selection and the menu bar.
  static std::unique_ptr<App> create(std::shared_ptr<Engine> engine, std::shared_ptr<GuiContext> gui,
                                     LaunchOptions options, DemoIds demo);
  ~App();

  // One frame; the GUI context's new frame has begun.
  void update();
  // Once, when the window closes.
  void on_exit();

  // Queues a command for the command thread.
  uint64_t send_command(const std::string& name, nlohmann::json args, AppReplyCallback callback = nullptr);
  // Runs a command on a worker of its own.
  void send_command_threaded(const std::string& name, nlohmann::json args, AppReplyCallback callback = nullptr);

  void show_notice(std::string text, bool is_error);

  // Runs one entry of the menu bar (or the project action of the same id).
  void run_menu_command(const MenuCommand& command);

  // Opens the command palette with `text` as its query, first entry
  // highlighted and the keyboard focus in the query field.
  void open_command_palette(std::string text);

  // The frame's steps that tests drive one by one.
  void drain_replies();
  bool take_snapshot();
  void poll_status(const nlohmann::json& status);
  MotionState motion() const;

  // --- engine link ---
  std::shared_ptr<Engine> engine;
  std::shared_ptr<GuiContext> gui;
  std::unique_ptr<EngineLink> link;
  const EngineSnapshot& snapshot() const { return link->snapshot(); }
  uint64_t snapshot_generation() const { return link->snapshot_generation(); }
  // Where the status comes from each frame (the engine; tests may replace it).
  std::function<nlohmann::json()> status_source;

  double frame_time = 0;
  LevelMeters level_meters;

  // --- layout and view (saved layout keys) ---
  float left_w = 326, right_w = 372, lower_h = 376, insp_w = 470;
  bool lower_full = false, lower_collapsed = false, rail = false;
  uint8_t tab = 0;
  bool inspector = true, assistant = true, sounds = false;
  float track_h = 68;
  double pps = 58.0, scroll_x = 0.0;
  float scroll_y = 0;
  bool snap = true;
  bool fit_pending = false;
  float menu_bar_height = 0;
  // Panel state of the main layout, saved layouts and ux.json values.
  LayoutState ui;
  // The arrangement's grid, drags and caches.
  ArrangeState arrange;
  // The headers', automation lanes', marker strip's and tempo lane's gestures.
  ArrangeEditState arrange_edit;

  // --- selection ---
  Selection selection;
  std::vector<std::string> selected_track_ids;
  // Clips selected besides selection.clip, in the order they were added.
  std::vector<std::string> extra_selected_clips;
  // A clip selected from a reply before the snapshot that holds it arrived:
  // its track is selected when that snapshot is taken.
  std::optional<std::string> clip_awaiting_track;
  std::optional<DuplicateBatch> duplicated_clips;
  uint64_t next_batch = 1;
  bool inspector_overlay = false;
  // The lower dock's editor shows drum clips as a piano roll (else the step grid).
  bool drum_piano_roll = false;

  // --- video ---
  bool video_viewer_open = false;
  bool finding_cuts = false;

  // --- polled engine status ---
  PolledStatus status;

  // --- palette and overlays ---
  bool palette_open = false;
  std::string palette_query;
  size_t palette_index = 0;
  bool palette_focus = false;
  bool keys_overlay = false;
  // The palette's rows of this frame and their cached match texts.
  std::shared_ptr<PaletteFrame> palette_rows;

  // Window state of the named actions, the keyboard steps and the palette.
  ActionState acts;
  // Sees every command the window sends (name, arguments) before it leaves.
  std::function<void(const std::string&, const nlohmann::json&)> command_tap;

  std::optional<Notice> notice;
  // Drawn over the clip lanes for 4 seconds: (text, frame_time when set).
  std::optional<std::pair<std::string, double>> lane_message;

  // --- parameter controls ---
  // Values the panels show while their edit is in flight.
  PendingParams pending_params;
  std::optional<MidiLearnTarget> midi_learn_target;
  // The inspector's own state (floating panel, per-device panel state, hosted
  // plugins' parameter lists); made on first use.
  std::shared_ptr<InspectorState> inspector_state;

  // --- the open project and the flow that changes it ---
  ProjectDialog project_dialog;
  // The window may close without asking about unsaved changes.
  bool closing = false;
  bool edited = false;
  uint64_t title_generation = 0;
  std::string window_title;
  nlohmann::json library_info = nlohmann::json::object();
  std::vector<TemplateEntry> templates;
  std::optional<std::string> job_status_text;
  bool projects_list_stale = true;
  bool projects_page_was_open = false;  // as the last project step saw it
  bool thumbnails_requested = false;
  std::optional<nlohmann::json> projects_list;  // the `projects` array last received
  std::string projects_search;
  // The desktop's file dialogs (made on first use; tests put a scripted one here).
  std::unique_ptr<FileChooser> file_chooser;
  FileChooser& chooser();

  // Carries out one change of the open project.
  void create_new_project(ProjectFlowRequest request);
  // Runs the request at once, or asks about unsaved changes first.
  void save_check(ProjectFlowRequest request);
  // Refreshes the library information, the templates and the recent menu.
  void refresh_library();
  // Runs a project command on a worker; its reply updates the window.
  void run_project_command(const std::string& command, nlohmann::json args, std::string notice);
  // Saves the project, then runs the follow-up when the save succeeded.
  void save_project(std::optional<ProjectFlowRequest> follow_up);
  void open_new_project_dialog(std::string template_name);
  // The message dialog with a title and the engine's sentence.
  void show_message_dialog(std::string title, std::string text);
  // Carries out what was clicked on the Projects page.
  void run_projects_page_action(const ProjectsPageAction& action);
  // The open project differs from its last saved copy (or, never saved, has content).
  bool compute_edited();
  // The close button or Quit: asks first when there are unsaved changes.
  void request_window_close();

  // --- audio and MIDI devices ---
  bool audio_retry_pending = false;
  std::optional<std::string> last_audio_error;
  bool audio_problem_seen = false;
  bool no_sound_dismissed = false;
  bool capture_no_audio = false;
  // Asks the engine once to open the audio device again.
  void retry_audio_output();
  // Sends one changed device setting.
  void send_device_change(nlohmann::json change);

  // --- track menus ---
  std::optional<std::string> header_insert_drag;
  nlohmann::json header_insert_drag_data;
  // Flips whether track headers show their insert slots.
  void toggle_header_inserts();
  // The check-box entry "Show inserts in track headers".
  void header_inserts_menu_item();
  // The MIDI input and channel submenus of an instrument track.
  void track_midi_menus(const Track& track);

  // --- dropped files ---
  std::optional<std::vector<std::string>> dropped_files;
  double dropped_files_at = 0;
  // Keeps this frame's dropped files until a view takes them.
  void dropped_files_step();

  // --- state files of the window ---
  SoundPrefs sound_prefs;
  std::optional<std::filesystem::path> sounds_path;
  std::optional<std::filesystem::path> preset_root;

  // --- MIDI learn ---
  nlohmann::json midi_learn_reply;
  // The last learn step saw a target (one control being learned).
  bool midi_learn_had_target = false;
  double midi_learn_polled_at = 0;
  double midi_devices_asked_at = 0;
  std::optional<LearnedFlash> learned_flash;
  // Where the learn state is read from (the engine; tests may replace it).
  std::function<CommandResult()> midi_learn_state_source;
  // Learns one control.
  void start_midi_learn(const std::string& track, std::optional<std::string> plugin, const std::string& param);
  // Switches free learning on or off.
  void toggle_midi_learn();
  void midi_learn_off();
  // The frame's learn step: polls the engine and draws the window or strip.
  void midi_learn_step();
  struct MidiLearnClick {
    bool done = false;
    std::optional<size_t> remove;
    bool remove_all = false;
  };

  LaunchOptions options;
  DemoIds demo_ids;
  std::unique_ptr<NativeMenu> menu;

  // --- capture runs ---
  enum class CapturePhase { waiting, playing, done };
  CapturePhase capture_phase = CapturePhase::done;
  uint32_t capture_frames = 0;
  double capture_play_started = 0;
  std::shared_ptr<CaptureShotState> screenshot_state;
  bool screenshot_requested = false;
  bool ask_sent = false;
  std::optional<BenchRun> bench_run;
  // Set when a test capture's picture could not be written: the run ends
  // with a failure status.
  bool capture_failed = false;

 private:
  App() = default;
  void start_project();
  void project_step();
  void list_refresh();
  void draw_projects_page();
  void draw_project_dialogs();
  void audio_device_step();
  void draw_audio_settings();
  void ask_midi_devices();
  void draw_device_settings(const DeviceView& view, std::optional<nlohmann::json>& change, bool& control_panel);
  void draw_audio_check(const DeviceView& view);
  void draw_no_sound_banner(const AudioOutputState& state);
  bool show_midi_learn_strip(const std::string& message, bool cancellable);
  MidiLearnClick draw_midi_learn_panel();
  void capture_step();
  void bench_step();
  void draw();
};

}  // namespace vornell
