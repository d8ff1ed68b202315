#include "app/startup.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

#include "engine/commands/command.h"
#include "engine/core/log.h"
#include "engine/library/library_state.h"
#include "engine/model/json_text.h"
#include "engine/runtime/control_port.h"
#include "engine/runtime/engine.h"
#include "engine/sounds/sounds.h"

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
  if (headless == HeadlessMode::off) {
    std::fprintf(stderr, "Error: cannot open the window: this build has no window (set VORNELL_HEADLESS=1)\n");
    return 1;
  }

  // Headless runs play through the null driver unless told otherwise.
  setenv("VORNELL_AUDIO_DRIVER", "null", 0);
  sigset_t stop_signals{};
  if (headless == HeadlessMode::serve) stop_signals = block_stop_signals();

  std::shared_ptr<Engine> engine = Engine::start(true);
  {
    // A headless run is not the user's session: crash recovery stays theirs.
    auto lib = library_of(*engine);
    std::lock_guard<std::mutex> lock(engine->library_mutex);
    lib->touch_session = false;
  }
  spawn_autosave(engine);
  log_line("plugin host unavailable: plugin hosting is not part of this build");

  if (options.talk_live) {
    log_line("voice tests are not part of this build");
    return 1;
  }

  if (!options.screenshot) {
    Status port = start_control_port(engine, control_port_from_env(kControlPortDefault), {}, nullptr);
    if (!port.ok()) log_line(port.error() + " (outside agents cannot connect)");
  }

  // Favourites and folders (not in a capture run) and the sound catalogue.
  load_sound_library(options.screenshot.has_value());

  if (options.demo && !options.empty) {
    log_line("demo project failed: the demo builder is not part of this build");
  }

  int failed = run_cmd_texts(*engine, options.cmd, true);

  if (headless == HeadlessMode::serve) {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    log_line(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
  }
  stop_control_port(*engine);
  stop_sound_library();
  engine.reset();
  return failed > 0 ? 1 : 0;
}

}  // namespace vornell
