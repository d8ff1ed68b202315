#include "app/startup_selection.h"

namespace vornell {

namespace {

bool equals_ignoring_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::pair<std::string, std::string>> pair_of(const std::optional<std::string>& owner,
                                                           const std::optional<std::string>& device) {
  if (owner && device) return std::make_pair(*owner, *device);
  return std::nullopt;
}

}  // namespace

Selection startup_selection(const Project& project, const LaunchOptions& options, const DemoIds& demo,
                            std::vector<std::string>& errors) {
  Selection s;
  if (!project.tracks.empty()) s.track = project.tracks.front().id;

  if (options.demo) {
    const std::string role = options.select.value_or("vox");
    if (role == "master") {
      s.track = demo.vocal_track;
      s.device = demo.master_device ? std::optional(std::make_pair(std::string("master"), *demo.master_device))
                                    : std::nullopt;
    } else if (role == "keys" || role == "pedal" || role == "learn") {
      s.track = demo.keys_track;
      s.clip = demo.keys_clip;
      s.device = pair_of(demo.keys_track, demo.keys_device);
    } else if (role == "drums") {
      s.track = demo.drums_track;
      s.clip = demo.drums_clip;
      s.device = pair_of(demo.drums_track, demo.drums_device);
    } else {
      s.track = demo.vocal_track;
      s.clip = demo.vocal_clip;
      s.device = pair_of(demo.vocal_track, demo.vocal_device);
    }
  }

  if (!options.track) return s;
  const std::string& wanted = *options.track;
  if (equals_ignoring_ascii_case(wanted, "master")) {
    const auto& chain = project.master.chain;
    if (chain.empty() || options.fx == "none") {
      s.device.reset();
      return s;
    }
    const Plugin* chosen = &chain.front();
    if (options.fx) {
      for (const Plugin& p : chain) {
        if (p.type == *options.fx) {
          chosen = &p;
          break;
        }
      }
    }
    s.device = std::make_pair(std::string("master"), chosen->id);
    return s;
  }
  const Track* track = nullptr;
  for (const Track& t : project.tracks) {
    if (equals_ignoring_ascii_case(t.name, wanted)) {
      track = &t;
      break;
    }
  }
  if (!track) {
    errors.push_back("vornell: no track named " + wanted);
    return s;
  }
  s.track = track->id;
  s.clip.reset();
  if (!track->clips.empty()) {
    size_t index = options.clip && *options.clip < track->clips.size() ? static_cast<size_t>(*options.clip) : 0;
    s.clip = track->clips[index].id;
  }
  const Plugin* device = nullptr;
  if (!options.fx) {
    if (!track->chain.empty()) device = &track->chain.front();
  } else if (*options.fx == "none") {
    device = nullptr;
  } else if (*options.fx == "instrument") {
    if (track->instrument) device = &*track->instrument;
  } else {
    for (const Plugin& p : track->chain) {
      if (p.type == *options.fx) {
        device = &p;
        break;
      }
    }
    if (!device && track->instrument && track->instrument->type == *options.fx) device = &*track->instrument;
  }
  s.device = device ? std::optional(std::make_pair(track->id, device->id)) : std::nullopt;
  return s;
}

}  // namespace vornell
