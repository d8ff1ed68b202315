// The order in which the workers take the tracks of a block. Every track
// waits for what it reads in a block that another track writes: the tracks
// that feed it (their sums are added when it starts) and, around a sidechain
// source's delay state, the source and every track keyed from it in track
// order (as one thread would play them).
#include <algorithm>
#include <unordered_map>

#include "engine/graph/graph.h"

namespace vornell {

BlockPlan plan_block(const Graph& graph) {
  const std::size_t count = std::min(graph.entries.size(), MAX_ORDERED_TRACKS);
  BlockPlan plan;
  if (count == 0) return plan;
  std::vector<std::vector<std::size_t>> before(count);
  std::vector<std::vector<std::size_t>> feeds(count + 1);
  auto feed = [&](std::size_t dest, std::size_t p) {
    if (feeds[dest].empty() || feeds[dest].back() != p) feeds[dest].push_back(p);
    if (dest < count) before[dest].push_back(p);
  };
  std::unordered_map<const void*, std::vector<std::size_t>> delay_users;
  for (std::size_t p = 0; p < count; ++p) {
    const LayoutEntry& e = graph.entries[p];
    for (const ResolvedSend& s : e.sends)
      if (s.target > p && s.target < count) feed(s.target, p);
    const bool to_bus = !e.cue && e.output_bus && *e.output_bus > p && *e.output_bus < count;
    feed(to_bus ? *e.output_bus : count, p);
    if (e.compensation.track_delay) delay_users[e.compensation.track_delay.get()].push_back(p);
    for (const DeviceCompensation& dc : e.compensation.devices)
      if (dc.key_mode != KeyMode::None && dc.key_track) delay_users[dc.key_track.get()].push_back(p);
  }
  for (auto& [object, users] : delay_users) {
    std::sort(users.begin(), users.end());
    users.erase(std::unique(users.begin(), users.end()), users.end());
    for (std::size_t k = 1; k < users.size(); ++k) before[users[k]].push_back(users[k - 1]);
  }

  std::vector<std::size_t> level(count, 0);
  for (std::size_t q = 0; q < count; ++q) {
    std::sort(before[q].begin(), before[q].end());
    before[q].erase(std::unique(before[q].begin(), before[q].end()), before[q].end());
    for (std::size_t p : before[q]) level[q] = std::max(level[q], level[p] + 1);
    plan.levels = std::max(plan.levels, level[q] + 1);
  }
  std::vector<std::size_t> order(count);
  for (std::size_t p = 0; p < count; ++p) order[p] = p;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return level[a] < level[b]; });
  std::vector<std::uint16_t> task_of(count);
  for (std::size_t t = 0; t < count; ++t) task_of[order[t]] = static_cast<std::uint16_t>(t);

  plan.positions.reserve(count);
  plan.tasks.after_begin.reserve(count + 1);
  for (std::size_t t = 0; t < count; ++t) {
    plan.positions.push_back(static_cast<std::uint16_t>(order[t]));
    plan.tasks.after_begin.push_back(static_cast<std::uint32_t>(plan.tasks.after.size()));
    for (std::size_t p : before[order[t]]) plan.tasks.after.push_back(task_of[p]);
  }
  plan.tasks.after_begin.push_back(static_cast<std::uint32_t>(plan.tasks.after.size()));
  for (const std::vector<std::size_t>& list : feeds) {
    plan.feed_begin.push_back(static_cast<std::uint32_t>(plan.feeds.size()));
    for (std::size_t p : list) plan.feeds.push_back(static_cast<std::uint16_t>(p));
  }
  plan.feed_begin.push_back(static_cast<std::uint32_t>(plan.feeds.size()));
  for (std::size_t p : feeds[count]) plan.master_tasks.push_back(task_of[p]);
  return plan;
}

}  // namespace vornell
