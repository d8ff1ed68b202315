#include "engine/runtime/routines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace vornell {

std::vector<std::vector<float>> slice_channels(const std::vector<std::vector<float>>& channels,
                                               std::size_t first, std::size_t end) {
  std::vector<std::vector<float>> out;
  out.reserve(channels.size());
  for (const std::vector<float>& channel : channels) {
    out.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(first),
                     channel.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

std::vector<float> extract_channel(const std::vector<float>& interleaved, std::size_t channel_count,
                                   std::size_t channel, std::size_t first, std::size_t end) {
  std::vector<float> out;
  if (end <= first) return out;
  out.reserve(end - first);
  for (std::size_t frame = first; frame < end; ++frame) {
    out.push_back(interleaved[frame * channel_count + channel]);
  }
  return out;
}

std::vector<Track> order_tracks_as_project(std::vector<Track> tracks, const Project& project) {
  constexpr std::size_t kNotFound = std::numeric_limits<std::size_t>::max();
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < project.tracks.size(); ++i) position.emplace(project.tracks[i].id, i);
  auto key = [&](const Track& track) {
    auto found = position.find(track.id);
    return found == position.end() ? kNotFound : found->second;
  };
  std::stable_sort(tracks.begin(), tracks.end(),
                   [&](const Track& a, const Track& b) { return key(a) < key(b); });
  return tracks;
}

std::vector<std::pair<std::string, double>> changed_params(
    const std::vector<ParamDefault>& rows, const std::map<std::string, double>& values) {
  std::vector<std::pair<std::string, double>> out;
  for (const ParamDefault& row : rows) {
    auto value = values.find(row.name);
    if (value == values.end()) continue;
    if (std::fabs(value->second - row.default_value) > 1e-9) out.emplace_back(row.name, value->second);
  }
  return out;
}

}  // namespace vornell
