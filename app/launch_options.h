#pragma once
// The application's command line. The parser is a pure function so that it
// can be tested without starting a process: `main` prints what it returns.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vornell {

struct LaunchOptions {
  std::optional<std::string> folder;
  std::optional<std::string> deep_link;
  bool demo = false;
  bool empty = false;
  std::optional<std::string> screenshot;
  std::optional<uint32_t> bench;
  std::optional<std::string> select;
  std::optional<std::string> tab;
  bool play = false;
  std::optional<double> at;
  std::optional<double> play_for;
  std::optional<std::string> ask;
  std::optional<std::string> assistant_profile;
  bool assistant_settings = false;
  bool no_assistant = false;
  bool no_inspector = false;
  std::optional<std::pair<float, float>> size;
  std::optional<std::string> track;
  std::optional<std::string> fx;
  std::optional<uint64_t> clip;
  std::optional<float> track_h;
  std::optional<float> lower;
  bool rec_demo = false;
  std::optional<std::string> export_;  // "--export"; `export` is a C++ keyword
  std::optional<std::string> export_run;
  std::vector<std::string> cmd;
  std::vector<std::string> talk_file;
  std::optional<double> talk_live;
};

struct LaunchParse {
  LaunchOptions options;
  // -h or --help was given: print `usage_text()` to standard output and exit 0.
  bool help = false;
  // Lines for standard error, each without its line break.
  std::vector<std::string> errors;
};

// The usage text, one line with its line break.
const std::string& usage_text();

// Reads the arguments after the program name.
LaunchParse parse_launch_options(const std::vector<std::string>& args);

}  // namespace vornell
