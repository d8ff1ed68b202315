// The executable: parses the command line and runs start-up.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/launch_options.h"
#include "app/startup.h"
#if VORNELL_PLUGIN_HOSTING
#include "host/isolate/helper.h"
#include "host/scan.h"
#endif

namespace vornell {
// The process start instant, recorded once before anything else.
std::chrono::steady_clock::time_point process_start;
}  // namespace vornell

int main(int argc, char** argv) {
  vornell::process_start = std::chrono::steady_clock::now();
#if VORNELL_PLUGIN_HOSTING
  // A scan helper describes one plugin file and ends before anything starts.
  vornell::maybe_run_scan_helper(argc, argv);
  // A plugin helper serves one isolated plugin and never returns.
  vornell::maybe_run_plugin_helper(argc, argv);
#endif
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  vornell::LaunchParse parsed = vornell::parse_launch_options(args);
  for (const std::string& line : parsed.errors) std::fprintf(stderr, "%s\n", line.c_str());
  if (parsed.help) {
    std::fputs(vornell::usage_text().c_str(), stdout);
    return 0;
  }
  // A relative project folder means one relative to where the program was
  // started; later code may change the working folder.
  if (parsed.options.folder && !parsed.options.folder->empty()) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(*parsed.options.folder, ec);
    if (!ec) parsed.options.folder = absolute.lexically_normal().string();
  }
  return vornell::run_application(parsed.options);
}
