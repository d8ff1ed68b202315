#pragma once
// What the window shows selected when it opens: the role of a demo or
// capture run (--select), then the explicit --track / --clip / --fx.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/launch_options.h"
#include "engine/model/project.h"

namespace vornell {

// Ids of the demo project's parts, empty when no demo project was built.
struct DemoIds {
  std::optional<std::string> vocal_track, vocal_clip, vocal_device;
  std::optional<std::string> keys_track, keys_clip, keys_device;
  std::optional<std::string> drums_track, drums_clip, drums_device;
  std::optional<std::string> master_device;
};

struct Selection {
  std::optional<std::string> track;
  std::optional<std::string> clip;
  // (chain owner: a track id or "master", device id)
  std::optional<std::pair<std::string, std::string>> device;
  bool operator==(const Selection&) const = default;
};

// The selection of a new window: the first track of the project, then the
// role step (demo runs only) and the explicit step. Lines for standard error
// are appended to `errors`.
Selection startup_selection(const Project& project, const LaunchOptions& options, const DemoIds& demo,
                            std::vector<std::string>& errors);

}  // namespace vornell
