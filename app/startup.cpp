#include "app/startup.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/shell.h"
#include "app/status_strip.h"
#include "engine/commands/command.h"
#include "panels/fonts.h"
#include "engine/core/log.h"
#include "engine/library/library_state.h"
#include "engine/model/json_text.h"
#include "engine/runtime/control_port.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/engine.h"
#include "engine/sounds/sounds.h"
#if VORNELL_PLUGIN_HOSTING
#include "engine/hosted/plugin_host.h"
#include "host/main_queue.h"
#endif

namespace vornell {

std::pair<std::string, std::string> split_cmd_text(const std::string& text) {
  size_t blank = text.find(' ');
  if (blank == std::string::npos) return {text, "{}"};
  return {text.substr(0, blank), text.substr(blank + 1)};
}

HeadlessMode headless_mode_from_env() {
  const char* v = std::getenv("VORNELL_HEADLESS");
  if (!v || !*v || std::strcmp(v, "0") == 0) return HeadlessMode::off;
  if (std::strcmp(v, "serve") == 0) return HeadlessMode::serve;
  return HeadlessMode::once;
}

namespace {

bool has_display() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// Runs the --cmd texts in order. Headless runs print each result as one line
// of compact JSON; failures also go to standard error. Returns the number of
// commands that failed.
int run_cmd_texts(Engine& engine, const std::vector<std::string>& texts, bool print_results) {
  int failed = 0;
  for (const std::string& text : texts) {
    auto [name, arg_text] = split_cmd_text(text);
    auto args = parse_json_value(arg_text);
    CommandResult result = args.ok() ? execute_command(engine, name, std::move(args).value())
                                     : CommandResult(std::move(args).take_error());
    if (!result.ok()) {
      log_line("--cmd " + name + ": " + result.error());
      ++failed;
    }
    if (print_results) {
      nlohmann::json line = result.ok() ? *result : nlohmann::json{{"error", result.error()}};
      std::printf("%s\n", line.dump().c_str());
      std::fflush(stdout);
    }
  }
  return failed;
}

// Blocks SIGINT and SIGTERM in every thread (threads started later inherit
// the mask) so that the main thread can wait for them with sigwait.
sigset_t block_stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

// Ends a test capture that never finishes.
void start_capture_watchdog(uint64_t seconds) {
  try {
    std::thread([seconds] {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      log_line("test capture did not finish in " + std::to_string(seconds) + " s (window hidden or stalled); exiting");
      std::fflush(stdout);
      std::_Exit(3);
    }).detach();
  } catch (const std::system_error& e) {
    log_line(std::string("cannot start the capture watchdog: ") + e.what());
    std::exit(1);
  }
}

// Opens the main window with the application in it; returns the exit status.
int run_window(const std::shared_ptr<Engine>& engine, const LaunchOptions& options,
               const std::optional<std::string>& folder_error) {
  WindowOptions window;
  const bool test_capture = options.screenshot || options.bench;
  window.title = test_capture ? "Vornell (test capture)" : "Vornell";
  if (options.size) {
    auto [w, h] = clamp_window_size(options.size->first, options.size->second, window);
    window.width = w;
    window.height = h;
  }
  std::unique_ptr<App> app;
  ShellCallbacks callbacks;
  callbacks.create = [&](std::shared_ptr<GuiContext> gui) {
    install_fonts(gui->imgui(), gui->pixels_per_point(), find_font_files());
    app = App::create(engine, gui, options, DemoIds{});
    if (folder_error) app->show_notice(*folder_error, true);
    // Whether sound can come out is known from the first frames on.
    if (!test_capture) request_device_lists(*app);
  };
  callbacks.frame = [&] { app->update(); };
  callbacks.exit = [&] { app->on_exit(); };
  Status shell = run_gui_shell(window, std::move(callbacks));
  if (!shell.ok()) {
    std::fprintf(stderr, "Error: %s\n", shell.error().c_str());
    return 1;
  }
  const bool capture_failed = app && app->capture_failed;
  app.reset();
  return capture_failed ? 1 : 0;
}

}  // namespace

int run_application(const LaunchOptions& options) {
  HeadlessMode headless = headless_mode_from_env();

  if (!options.talk_file.empty()) {
    log_line("voice tests are not part of this build");
    return 1;
  }
  if (headless == HeadlessMode::off && !has_display()) {
    std::fprintf(stderr, "Error: cannot open the window: no display (set VORNELL_HEADLESS=1 to run without one)\n");
    return 1;
  }
  // Headless runs play through the null driver unless told otherwise.
  if (headless != HeadlessMode::off) setenv("VORNELL_AUDIO_DRIVER", "null", 0);
  sigset_t stop_signals{};
  if (headless == HeadlessMode::serve) stop_signals = block_stop_signals();

  std::shared_ptr<Engine> engine = Engine::start(true);
  const bool capture_run = options.screenshot.has_value() || options.bench.has_value();
  if (headless == HeadlessMode::off && !capture_run) {
    // The window is the user's session: a run that did not end cleanly is
    // offered for recovery before this run's autosaves take session.json.
    // A demo run builds its own project and offers nothing.
    if (!options.demo) (void)load_recovery_offer(*engine);
  } else if (headless == HeadlessMode::serve) {
    // A server is a session like the window's: a run that did not end
    // cleanly is offered for recovery (project_status) before this run's
    // own autosaves take over session.json.
    (void)load_recovery_offer(*engine);
  } else if (headless != HeadlessMode::off) {
    // A one-shot --cmd run is not the user's session: crash recovery stays theirs.
    auto lib = library_of(*engine);
    std::lock_guard<std::mutex> lock(engine->library_mutex);
    lib->touch_session = false;
  }
  if (headless == HeadlessMode::off && capture_run) {
    // A capture is not the user's session either, and keeps no autosaves.
    auto lib = library_of(*engine);
    std::lock_guard<std::mutex> lock(engine->library_mutex);
    lib->touch_session = false;
  } else {
    spawn_autosave(engine);
  }
#if VORNELL_PLUGIN_HOSTING
  // This is the process main thread: it becomes the plugin shim's message thread.
  if (Result<size_t> known = open_plugin_registry(*engine, plugins_json_path()))
    log_line("plugin host ready, " + std::to_string(*known) + " plugins known");
  else
    log_line("plugin host unavailable: " + known.error());
#else
  log_line("plugin host unavailable: plugin hosting is not part of this build");
#endif

  if (options.talk_live) {
    log_line("voice tests are not part of this build");
    return 1;
  }

  if (!options.screenshot) {
    Status port = start_control_port(engine, control_port_from_env(kControlPortDefault), {}, nullptr);
    if (!port.ok()) {
      log_line(port.error() + " (outside agents cannot connect)");
      // A server without its port serves nobody: a second instance must not
      // linger beside the first.
      if (headless == HeadlessMode::serve) return 1;
    }
  }

  // The project folder named on the command line is the start-up project,
  // in a headless run as in the window.
  // The window shows a failure as an error notice and opens on the empty
  // project; a headless run fails.
  int failed = 0;
  std::optional<std::string> folder_error;
  if (options.folder && !options.folder->empty()) {
    if (options.demo) {
      log_line("the project folder " + *options.folder + " was not opened: a demo run builds its own project");
    } else {
      CommandResult opened = execute_command(*engine, "project_load", nlohmann::json{{"path", *options.folder}});
      if (!opened.ok()) {
        log_line("the project folder " + *options.folder + " was not opened: " + opened.error());
        folder_error = opened.error();
        ++failed;
      }
    }
  }

  // Favourites and folders (not in a capture run) and the sound catalogue.
  load_sound_library(options.screenshot.has_value());

  if (options.demo && !options.empty) {
    log_line("demo project failed: the demo builder is not part of this build");
  }

  const bool test_capture = options.screenshot || options.bench;
  if (test_capture && options.demo && !options.empty) {
    // A capture plays without sound reaching the speakers.
    engine->audio->silent_output.store(true);
    (void)execute_command(*engine, "master_set", {{"volume_db", -2.5}});
  }

  failed += run_cmd_texts(*engine, options.cmd, headless != HeadlessMode::off);

  if (headless == HeadlessMode::off) {
    if (test_capture) start_capture_watchdog(capture_watchdog_seconds(options, std::getenv("VORNELL_ASK_SECS")));
    int status = run_window(engine, options, folder_error);
    stop_control_port(*engine);
    stop_sound_library();
    engine.reset();
    return status;
  }

  if (headless == HeadlessMode::serve) {
    int sig = 0;
#if VORNELL_PLUGIN_HOSTING
    // The main thread serves plugin work that commands of the control port
    // hand it, in short slices, and looks for a stop between them.
    const timespec now{0, 0};
    for (;;) {
      if (!vh_pump_messages(100)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      drain_main_jobs();
      siginfo_t info{};
      if (sigtimedwait(&stop_signals, &info, &now) > 0) {
        sig = info.si_signo;
        break;
      }
    }
#else
    sigwait(&stop_signals, &sig);
#endif
    log_line(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
  }
  stop_control_port(*engine);
  end_library_session(*engine);
  stop_sound_library();
  engine.reset();
  return failed > 0 ? 1 : 0;
}

}  // namespace vornell
