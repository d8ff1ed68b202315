#include "engine/graph/routing.h"

#include <algorithm>
#include <functional>
#include <queue>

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
  // Always the lowest-numbered track whose inputs are all placed goes next.
  // Each listed input counts once per listing, and placing it takes one off
  // every track that lists it.
  std::vector<std::size_t> waiting(n, 0);
  std::vector<std::vector<std::size_t>> feeds(n);
  for (std::size_t i = 0; i < n; ++i) {
    waiting[i] = deps[i].size();
    for (std::size_t d : deps[i]) feeds[d].push_back(i);
  }
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t i = 0; i < n; ++i)
    if (waiting[i] == 0) ready.push(i);
  std::vector<bool> placed(n, false);
  RoutingOrder result;
  result.positions.reserve(n);
  while (!ready.empty()) {
    const std::size_t pick = ready.top();
    ready.pop();
    placed[pick] = true;
    result.positions.push_back(pick);
    for (std::size_t f : feeds[pick])
      if (--waiting[f] == 0) ready.push(f);
  }
  if (result.positions.size() < n) {
    RoutingOrder failure;
    for (std::size_t i = 0; i < n; ++i)
      if (!placed[i]) failure.positions.push_back(i);
    return failure;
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
