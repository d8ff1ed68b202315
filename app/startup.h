#pragma once
// Start-up up to the point where the window would open: the engine, the
// control endpoint, the demo and --cmd runs, and the headless modes.
#include <string>
#include <utility>

#include "app/launch_options.h"

namespace vornell {

class Engine;

// Splits a --cmd text at its first blank: name, then the argument text
// ("{}" when there is no blank).
std::pair<std::string, std::string> split_cmd_text(const std::string& text);

enum class HeadlessMode { off, once, serve };

// VORNELL_HEADLESS: "serve" keeps running until SIGINT/SIGTERM, any other
// non-empty value other than "0" runs once.
HeadlessMode headless_mode_from_env();

// Runs the whole start-up for `options` and returns the process's exit status.
int run_application(const LaunchOptions& options);

}  // namespace vornell
