#include "app/app.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/app_actions.h"
#include "app/arrangement/arrange_edit.h"
#include "app/imports.h"
#include "app/status_strip.h"
#include "app/key_steps.h"
#include "app/notices.h"
#include "app/palette.h"
#include "app/snapshot_lookups.h"
#include "app/layout.h"
#include "app/ux_state.h"
#include "engine/commands/transaction.h"
#include "engine/core/paths.h"
#include "engine/core/log.h"
#include "engine/library/library_state.h"
#include "engine/library/settings.h"
#include "panels/theme.h"

#ifndef VORNELL_VERSION
#define VORNELL_VERSION "0.0"
#endif

namespace vornell {

void default_reply_callback(App& app, CommandResult result) {
  if (!result.ok()) app.show_notice(result.error(), true);
}

AppReplyCallback notice_reply_callback(std::string text) {
  return [text = std::move(text)](App& app, CommandResult result) {
    if (result.ok()) app.show_notice(text, false);
    else app.show_notice(result.error(), true);
  };
}

std::string bench_summary(std::vector<float> samples, size_t tracks, size_t clips) {
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  if (n == 0) return "bench: 0 frames";
  double sum = 0;
  for (float s : samples) sum += s;
  auto at = [&](double q) { return samples[std::min(static_cast<size_t>(std::floor(n * q)), n - 1)]; };
  char line[256];
  std::snprintf(line, sizeof line,
                "bench: %zu frames  mean %.2f ms  median %.2f ms  p95 %.2f ms  p99 %.2f ms  max %.2f ms  (%zu tracks, "
                "%zu clips)",
                n, sum / n, at(0.5), at(0.95), at(0.99), samples.back(), tracks, clips);
  return line;
}

uint64_t capture_watchdog_seconds(const LaunchOptions& options, const char* ask_secs_env) {
  if (options.bench) return 150;
  if (!options.ask) return 75;
  if (!ask_secs_env) return 300;
  std::string_view v(ask_secs_env);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty() || v.size() > 19) return 300;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 300;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

std::unique_ptr<App> App::create(std::shared_ptr<Engine> engine, std::shared_ptr<GuiContext> gui,
                                 LaunchOptions options, DemoIds demo) {
  std::unique_ptr<App> app(new App());
  app->engine = engine;
  app->gui = gui;
  std::weak_ptr<GuiContext> weak_gui = gui;
  app->link = std::make_unique<EngineLink>(engine, [weak_gui] {
    if (auto g = weak_gui.lock()) g->request_repaint();
  });
  app->status_source = [e = engine.get()] { return engine_status(*e); };
  // Controls that move or settle ask for the next frame.
  set_frame_request([weak_gui] {
    if (auto g = weak_gui.lock()) g->request_repaint();
  });

  float track_h = options.track_h.value_or(68.0f);
  app->track_h = std::isnan(track_h) ? 68.0f : std::clamp(track_h, 30.0f, 160.0f);
  if (options.lower) {
    if (*options.lower == 0.0f) app->lower_collapsed = true;
    else if (*options.lower > 0.0f && std::isfinite(*options.lower)) app->lower_h = *options.lower;
  }
  app->inspector = !options.no_inspector;
  app->assistant = !options.no_assistant;
  app->fit_pending = options.demo;

  std::vector<std::string> errors;
  app->selection = startup_selection(*app->snapshot(), options, demo, errors);
  for (const std::string& e : errors) log_line(e);

  app->menu = build_menu_bar(gui);
  if (app->menu) set_path_items_enabled(*app->menu, app->snapshot()->path.has_value());

  // Capture and benchmark runs leave the saved layouts alone.
  if (!options.screenshot && !options.bench) load_state_files(*app, settings_dir());

  if (options.screenshot) {
    app->capture_phase = CapturePhase::waiting;
    app->screenshot_state = std::make_shared<CaptureShotState>();
    app->screenshot_state->path = *options.screenshot;
  }
  if (options.bench) {
    BenchRun run;
    run.target = std::max<uint32_t>(*options.bench, 30);
    app->bench_run = run;
  }
  if (options.ask) log_line("the assistant is not part of this build: the --ask request goes unanswered");
  app->options = std::move(options);
  app->demo_ids = std::move(demo);
  app->start_project();
  return app;
}

App::~App() = default;

uint64_t App::send_command(const std::string& name, nlohmann::json args, AppReplyCallback callback) {
  if (!callback) callback = default_reply_callback;
  if (command_tap) command_tap(name, args);
  return link->send_command(name, std::move(args),
                            [this, cb = std::move(callback)](const CommandResult& r) { cb(*this, r); });
}

void App::send_command_threaded(const std::string& name, nlohmann::json args, AppReplyCallback callback) {
  if (!callback) callback = default_reply_callback;
  if (command_tap) command_tap(name, args);
  auto id = link->send_command_threaded(name, std::move(args),
                                        [this, cb = std::move(callback)](const CommandResult& r) { cb(*this, r); });
  // The system refused a thread: the user hears why and the command is not run.
  if (!id.ok()) show_notice(id.error(), true);
}

void App::dropped_files_step() {
  std::vector<std::string> paths;
  for (const std::string& p : gui->input().dropped_files())
    if (!p.empty()) paths.push_back(p);
  if (paths.empty()) return;
  dropped_files = std::move(paths);
  dropped_files_at = frame_time;
  gui->request_repaint();
}

FileChooser& App::chooser() {
  if (!file_chooser) file_chooser = make_gtk_file_chooser();
  return *file_chooser;
}

void App::show_notice(std::string text, bool is_error) {
  if (is_error) report_error_shown(text);
  notice = Notice{std::move(text), is_error, frame_time};
}

void App::open_command_palette(std::string text) {
  palette_open = true;
  palette_query = std::move(text);
  palette_index = 0;
  palette_focus = true;
  keys_overlay = false;
}

void App::drain_replies() { link->drain_replies(); }

bool App::take_snapshot() {
  if (!link->take_snapshot()) return false;
  check_selection(selection, *snapshot(), status.position);
  select_track_of_awaited_clip(*this);
  if (menu) set_path_items_enabled(*menu, snapshot()->path.has_value());
  return true;
}

void App::poll_status(const nlohmann::json& st) {
  status = read_status(st);
  update_level_meters(meter_frame_dt(gui->dt()), frame_time, level_meters, st);
}

MotionState App::motion() const {
  MotionState m;
  m.playing = status.playing;
  m.recording = status.recording;
  m.count_in = status.count_in;
  m.preview = status.preview.has_value();
  m.meters_moving = meters_moving(level_meters);
  m.replies_awaited = link->pending_count() > 0;
  return m;
}

void App::update() {
  frame_time = gui->time();
  drain_replies();
  take_snapshot();
  poll_status(status_source ? status_source() : nlohmann::json::object());
  bench_step();
  run_frame_keys(*this);
  dropped_files_step();
  if (menu) {
    for (const MenuCommand& c : take_menu_actions(*menu)) run_menu_command(c);
  }
  palette_frame(*this);
  project_step();
  // A minimised window has no room to lay anything out.
  if (!gui->minimised()) draw();
  capture_step();
  gui->request_repaint_after(frame_pacing_seconds(motion()));
}

void App::draw() {
  if (menu) {
    menu_bar_height = draw_menu_bar(*menu, VORNELL_VERSION);
  }
  if (ui.projects_menu_open) {
    draw_projects_page();
    // Replies to the page's commands are waited for without user input.
    if (link->pending_count() > 0) gui->request_repaint_after(0.05);
  } else {
    draw_layout(*this, menu_bar_height);
  }
  draw_palette(*this);
  audio_device_step();
  midi_learn_step();
  draw_project_dialogs();
}

void App::run_menu_command(const MenuCommand& command) {
  switch (command.kind) {
    case MenuCommand::Kind::Quit:
      request_window_close();
      break;
    case MenuCommand::Kind::New:
      open_new_project_dialog("");
      break;
    case MenuCommand::Kind::Open:
      save_check(ProjectFlowRequest::open_other());
      break;
    case MenuCommand::Kind::Recent: {
      const nlohmann::json& recent = library_info.contains("recent") ? library_info["recent"] : nlohmann::json();
      if (!recent.is_array() || command.index >= recent.size()) break;
      const nlohmann::json& r = recent[command.index];
      std::string path = r.value("path", ""), name = r.value("name", "");
      if (!path.empty()) save_check(ProjectFlowRequest::run("project_load", {{"path", path}}, "Opened " + name));
      break;
    }
    case MenuCommand::Kind::Save:
      save_project(std::nullopt);
      break;
    case MenuCommand::Kind::Projects:
      ui.projects_menu_open = true;
      projects_list_stale = true;
      break;
    case MenuCommand::Kind::Close:
      save_check(ProjectFlowRequest::close_project());
      break;
    case MenuCommand::Kind::Audio:
      ui.audio_settings_open = true;
      request_device_lists(*this);
      break;
    case MenuCommand::Kind::Undo:
      send_command("undo", nlohmann::json::object());
      break;
    case MenuCommand::Kind::Redo:
      send_command("redo", nlohmann::json::object());
      break;
    case MenuCommand::Kind::Files:
      run_layout_action(*this, "files");
      break;
    case MenuCommand::Kind::Assistant:
      run_layout_action(*this, "assistant");
      break;
    case MenuCommand::Kind::Action:
      run_app_action(*this, command.action);
      break;
    case MenuCommand::Kind::Copy:
      if (!gui->input().text_field_focused()) copy_automation_selection(*this);
      break;
    case MenuCommand::Kind::Paste:
      if (!gui->input().text_field_focused()) paste_automation_at_playhead(*this);
      break;
    default:
      // The other entries open pages and dialogs that this window does not
      // have yet.
      break;
  }
}

void App::bench_step() {
  if (!bench_run) return;
  BenchRun& run = *bench_run;
  gui->request_repaint();
  ++run.frames;
  if (run.frames < 90) return;
  if (!run.play_started) {
    run.play_started = true;
    (void)execute_command(*engine, "transport_play", {{"from", 8.0}});
    return;
  }
  if (run.frames < 150) return;
  if (auto cpu = gui->previous_frame_cpu()) run.samples.push_back(static_cast<float>(*cpu * 1000.0));
  if (run.samples.size() < run.target) return;
  size_t clips = 0;
  for (const Track& t : snapshot()->tracks) clips += t.clips.size();
  std::printf("%s\n", bench_summary(run.samples, snapshot()->tracks.size(), clips).c_str());
  std::fflush(stdout);
  (void)execute_command(*engine, "transport_stop", nlohmann::json::object());
  bench_run.reset();
  gui->request_close();
}

void App::capture_step() {
  if (capture_phase == CapturePhase::done) return;
  gui->request_repaint();
  ++capture_frames;
  if (screenshot_state->done) {
    (void)execute_command(*engine, "transport_stop", nlohmann::json::object());
    capture_failed = screenshot_state->failed;
    capture_phase = CapturePhase::done;
    gui->request_close();
    return;
  }
  if (screenshot_requested) return;
  if (options.ask && !ask_sent && capture_frames > 20) {
    // No assistant in this build: the request is handed to nobody.
    ask_sent = true;
    return;
  }
  if (link->pending_count() > 0 || capture_frames < 45) return;
  if (options.ask && !ask_sent) return;
  if (options.play) {
    if (capture_phase != CapturePhase::playing) {
      capture_phase = CapturePhase::playing;
      capture_play_started = frame_time;
      (void)execute_command(*engine, "transport_play", {{"from", options.at.value_or(28.2)}});
      return;
    }
    if (frame_time - capture_play_started < options.play_for.value_or(1.6)) return;
  }
  screenshot_requested = true;
  std::shared_ptr<CaptureShotState> state = screenshot_state;
  gui->request_screenshot(
      std::make_shared<ScreenshotRequest>([state](const WindowImage& image) { save_capture_screenshot(*state, image); }));
}

void App::on_exit() {
  // Workers still writing get a bounded wait before the process ends.
  if (link && !link->wait_workers(EngineLink::kWorkerWait)) log_line("a command was still running at exit");
}

}  // namespace vornell
