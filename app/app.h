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
#include "app/engine_link.h"
#include "app/frame_status.h"
#include "app/gui_context.h"
#include "app/launch_options.h"
#include "app/layout_state.h"
#include "app/menu.h"
#include "app/startup_selection.h"
#include "app/window_image.h"
#include "panels/param.h"

namespace vornell {

class App;
struct PaletteFrame;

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

// The platform's file dialogs: a chosen path, none when cancelled, or why
// no dialog could be shown. Empty: the desktop's own dialogs.
struct FileDialogs {
  // (title, filter name, extensions)
  std::function<Result<std::optional<std::string>>(const std::string&, const std::string&,
                                                   const std::vector<std::string>&)>
      pick_file;
  // (title, filter name, extensions, proposed file name)
  std::function<Result<std::optional<std::string>>(const std::string&, const std::string&,
                                                   const std::vector<std::string>&, const std::string&)>
      save_file;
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
  FileDialogs file_dialogs;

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
  void run_menu_command(const MenuCommand& command);
  void capture_step();
  void bench_step();
  void draw();
};

}  // namespace vornell
