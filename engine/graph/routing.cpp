#include "engine/graph/routing.h"

#include <algorithm>

#include "engine/graph/compensation.h"
#include "engine/model/project.h"

namespace vornell {

std::unordered_map<std::string, std::size_t> track_positions(const std::vector<const Track*>& tracks) {
  std::unordered_map<std::string, std::size_t> map;
  map.reserve(tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) map[tracks[i]->id] = i;  // the later one wins
  return map;
}

RoutingOrder order_by_routing(const std::vector<const Track*>& tracks) {
  const std::size_t n = tracks.size();
  auto pos = track_positions(tracks);
  std::vector<std::vector<std::size_t>> deps(n);
  auto bus_at = [&](const std::string& id) -> std::optional<std::size_t> {
    auto it = pos.find(id);
    if (it == pos.end() || tracks[it->second]->kind != TrackKind::bus) return std::nullopt;
    return it->second;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Track& t = *tracks[i];
    if (t.kind == TrackKind::bus) continue;
    if (auto b = bus_at(t.output)) deps[*b].push_back(i);
    for (const TrackSend& s : t.sends)
      if (auto b = bus_at(s.bus)) deps[*b].push_back(i);
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (const Plugin& d : tracks[i]->chain) {
      if (d.kind != PluginKind::builtin || !takes_key(d.type) || !d.sidechain) continue;
      auto it = pos.find(d.sidechain->source);
      if (it != pos.end() && it->second != i) deps[i].push_back(it->second);
    }
  }
  std::vector<bool> placed(n, false);
  RoutingOrder result;
  result.positions.reserve(n);
  for (std::size_t step = 0; step < n; ++step) {
    std::optional<std::size_t> pick;
    for (std::size_t i = 0; i < n && !pick; ++i) {
      if (placed[i]) continue;
      bool ready = std::all_of(deps[i].begin(), deps[i].end(), [&](std::size_t d) { return placed[d]; });
      if (ready) pick = i;
    }
    if (!pick) {
      RoutingOrder failure;
      for (std::size_t i = 0; i < n; ++i)
        if (!placed[i]) failure.positions.push_back(i);
      return failure;
    }
    placed[*pick] = true;
    result.positions.push_back(*pick);
  }
  result.ok = true;
  return result;
}

ProcessingOrder processing_order(const Project& project) {
  std::vector<const Track*> list;
  list.reserve(project.tracks.size());
  for (const Track& t : project.tracks)
    if (t.kind != TrackKind::bus) list.push_back(&t);
  for (const Track& t : project.tracks)
    if (t.kind == TrackKind::bus) list.push_back(&t);
  ProcessingOrder out;
  if (list.size() > MAX_ORDERED_TRACKS) {
    out.left_out = list.size() - MAX_ORDERED_TRACKS;
    list.resize(MAX_ORDERED_TRACKS);
  }
  RoutingOrder order = order_by_routing(list);
  if (order.ok) {
    out.tracks.reserve(list.size());
    for (std::size_t p : order.positions) out.tracks.push_back(list[p]);
    out.valid = true;
  } else {
    out.tracks = std::move(list);
    out.valid = false;
  }
  return out;
}

}  // namespace vornell
