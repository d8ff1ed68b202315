#pragma once
// Small pure routines that command handlers of several modules share.
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/project.h"

namespace vornell {

// Frames [first, end) of every channel, as independent copies. The caller
// keeps first <= end <= every channel's length.
std::vector<std::vector<float>> slice_channels(const std::vector<std::vector<float>>& channels,
                                               std::size_t first, std::size_t end);

// One channel of interleaved audio for frames [first, end); empty when end
// is not after first. Every addressed sample must exist.
std::vector<float> extract_channel(const std::vector<float>& interleaved, std::size_t channel_count,
                                   std::size_t channel, std::size_t first, std::size_t end);

// The tracks sorted stably by their position in the project; tracks that are
// not in the project come last in their previous order.
std::vector<Track> order_tracks_as_project(std::vector<Track> tracks, const Project& project);

// One parameter row: its name and default value.
struct ParamDefault {
  std::string name;
  double default_value = 0.0;
};

// For each row in order whose name has a value differing from the default by
// more than 1e-9: (name, value).
std::vector<std::pair<std::string, double>> changed_params(
    const std::vector<ParamDefault>& rows, const std::map<std::string, double>& values);

}  // namespace vornell
