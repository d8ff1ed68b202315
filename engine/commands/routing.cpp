#include "engine/commands/routing.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/model/project.h"

namespace vornell {

namespace {
constexpr std::size_t kMaxNodes = 256;
}

bool key_input_kinds(std::string_view kind) {
  return kind == "gate" || kind == "pump" || kind == "buscomp" || kind == "vocoder" || kind == "multiband" ||
         kind == "compressor";
}

Status check_routing(Project& project) {
  std::unordered_set<std::string> ids;
  for (const Track& t : project.tracks) ids.insert(t.id);
  for (std::size_t i = 0; i < project.tracks.size(); ++i) {
    const Track& seen = std::as_const(project).tracks[i];
    auto dangles = [&](const Plugin& p) {
      return p.sidechain && (!ids.count(p.sidechain->source) || p.sidechain->source == seen.id);
    };
    // Most edits leave every key alone; only a track with one to drop is written.
    if (std::none_of(seen.chain.begin(), seen.chain.end(), dangles) && !(seen.instrument && dangles(*seen.instrument)))
      continue;
    Track& t = project.tracks[i];
    for (Plugin& p : t.chain)
      if (dangles(p)) p.sidechain.reset();
    if (t.instrument && dangles(*t.instrument)) t.instrument->sidechain.reset();
  }
  for (Plugin& p : project.master.chain)
    if (p.sidechain && !ids.count(p.sidechain->source)) p.sidechain.reset();

  std::vector<const Track*> nodes;
  for (const Track& t : project.tracks)
    if (t.kind != TrackKind::bus) nodes.push_back(&t);
  for (const Track& t : project.tracks)
    if (t.kind == TrackKind::bus) nodes.push_back(&t);
  if (nodes.size() > kMaxNodes) nodes.resize(kMaxNodes);
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < nodes.size(); ++i) index.emplace(nodes[i]->id, i);

  auto keyed = [](const Plugin& p) { return p.sidechain && !p.bypass && key_input_kinds(p.type); };
  std::vector<std::vector<std::size_t>> deps(nodes.size());
  for (std::size_t g = 0; g < nodes.size(); ++g) {
    const Track& t = *nodes[g];
    if (t.kind != TrackKind::bus) {
      auto feed = [&](const std::string& id) {
        auto it = index.find(id);
        if (it != index.end() && nodes[it->second]->kind == TrackKind::bus) deps[it->second].push_back(g);
      };
      feed(t.output);
      for (const TrackSend& s : t.sends) feed(s.bus);
    }
    for (const Plugin& p : t.chain) {
      if (!keyed(p)) continue;
      auto it = index.find(p.sidechain->source);
      if (it != index.end() && it->second != g) deps[g].push_back(it->second);
    }
  }

  // Nodes are placed once every node they depend on is; whatever is left
  // unplaced sits in or behind a loop (which set that is does not depend on
  // the order of placing).
  std::vector<std::size_t> waiting(nodes.size(), 0);
  std::vector<std::vector<std::size_t>> feeds(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    waiting[i] = deps[i].size();
    for (std::size_t d : deps[i]) feeds[d].push_back(i);
  }
  std::vector<std::size_t> ready;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (waiting[i] == 0) ready.push_back(i);
  std::vector<bool> placed(nodes.size(), false);
  std::size_t count = 0;
  while (!ready.empty()) {
    const std::size_t i = ready.back();
    ready.pop_back();
    placed[i] = true;
    ++count;
    for (std::size_t f : feeds[i])
      if (--waiting[f] == 0) ready.push_back(f);
  }
  if (count == nodes.size()) return {};

  std::vector<std::size_t> loop;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (!placed[i]) loop.push_back(i);
  for (std::size_t n : loop) {
    for (const Plugin& p : nodes[n]->chain) {
      if (!keyed(p)) continue;
      for (std::size_t m : loop) {
        if (nodes[m]->id != p.sidechain->source) continue;
        const std::string& nn = nodes[n]->name;
        const std::string& mn = nodes[m]->name;
        return fail("that would make a feedback loop: " + p.name + " on '" + nn + "' would be keyed from '" + mn +
                    "', but '" + mn + "' already depends on '" + nn +
                    "' (it is fed by it, or keyed from it). Key it from a track that does not pass through '" + nn +
                    "', or change the routing first.");
      }
    }
  }
  return fail("that routing would make a feedback loop");
}

}  // namespace vornell
