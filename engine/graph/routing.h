#pragma once
// The processing order of tracks: every track after what it depends on
// (outputs and sends into buses, sidechain keys).
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace vornell {

struct Project;
struct Track;

inline constexpr std::size_t MAX_ORDERED_TRACKS = 256;

struct RoutingOrder {
  bool ok = false;
  std::vector<std::size_t> positions;  // on success the order; on failure the unplaced positions
};

std::unordered_map<std::string, std::size_t> track_positions(const std::vector<const Track*>& tracks);
RoutingOrder order_by_routing(const std::vector<const Track*>& tracks);

struct ProcessingOrder {
  std::vector<const Track*> tracks;
  bool valid = false;
  std::size_t left_out = 0;  // tracks beyond MAX_ORDERED_TRACKS
};
// Non-buses in project order, then buses; cut to MAX_ORDERED_TRACKS.
ProcessingOrder processing_order(const Project& project);

}  // namespace vornell
