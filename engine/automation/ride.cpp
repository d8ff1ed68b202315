#include "engine/automation/ride.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/automation/lanes.h"
#include "engine/automation/recorder.h"
#include "engine/automation/targets.h"
#include "engine/commands/transaction.h"
#include "engine/graph/automation_listing.h"
#include "engine/runtime/engine.h"

namespace vornell {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

CommandResult ride_edit(Project& project, const RideRequest& req) {
  Track* track = project.find_track(req.track_id);
  if (!track) return fail("no such track");
  std::string rider_id;
  for (const Plugin* p : riders_on_chain(track->chain)) {
    if (req.rider && !(p->id == *req.rider || same_ignoring_case(p->name, *req.rider))) continue;
    rider_id = p->id;
    break;
  }
  if (rider_id.empty() && req.rider) return fail("no Dedad Irivu '" + *req.rider + "' on this track");
  if (rider_id.empty()) {
    Plugin rider;
    rider.id = new_id("fx");
    rider.kind = PluginKind::builtin;
    rider.type = "rider";
    rider.name = "Dedad Irivu";
    rider.params = std::map<std::string, double>(req.rider_params.begin(), req.rider_params.end());
    rider.isolate = true;
    rider_id = rider.id;
    track = project.find_track(req.track_id);
    if (!track) return fail("no such track");
    track->chain.insert(track->chain.begin(), std::move(rider));
  }
  auto volume = resolve_param_target(project, req.track_id, "volume");
  if (!volume) return fail("the track's volume cannot be automated");
  const double fader = track->volume_db;
  Lane& lane = lane_for_param(track->automation, "volume");
  const std::vector<Point> old = lane.points;
  auto base = [&](double t) { return old.empty() ? fader : *lane_value_at(old, t); };
  auto clamp = [&](double v) { return std::clamp(v, volume->min, volume->max); };
  std::vector<std::pair<double, double>> raw;
  const auto& g = req.gains;
  raw.emplace_back(req.start, clamp(base(req.start) + (g.empty() ? 0.0 : g.front())));
  for (std::size_t k = 0; k < g.size(); ++k) {
    double t = std::min(req.start + (static_cast<double>(k) + 0.5) * static_cast<double>(req.block) / req.sample_rate, req.end);
    raw.emplace_back(t, clamp(base(t) + g[k]));
  }
  raw.emplace_back(req.end, clamp(base(req.end) + (g.empty() ? 0.0 : g.back())));
  std::vector<Point> fresh;
  for (const auto& [t, v] : thin_samples(raw, req.tolerance)) fresh.push_back({t, v, PointCurve::linear, 0.0});
  fresh.push_back({req.end + 0.02, base(req.end + 0.02), PointCurve::linear, 0.0});
  const std::size_t written = fresh.size();
  clear_lane_range(lane.points, req.start, req.end + 0.02, fresh);
  lane.read = true;
  lane.shown = true;
  if (req.bypass)
    for (Plugin& p : track->chain)
      if (p.id == rider_id) p.bypass = true;
  double boost = 0.0, cut = 0.0;
  for (float x : g) {
    if (std::isnan(x)) continue;
    boost = std::max(boost, static_cast<double>(x));
    cut = std::min(cut, static_cast<double>(x));
  }
  return nlohmann::json{{"track", req.track_id},          {"plugin", rider_id},
                        {"points", written},              {"start", std::isfinite(req.start) ? nlohmann::json(req.start) : nlohmann::json(nullptr)},
                        {"end", std::isfinite(req.end) ? nlohmann::json(req.end) : nlohmann::json(nullptr)},    {"largest_boost_db", rounded(boost, 1)},
                        {"largest_cut_db", rounded(cut, 1)}, {"rider_bypassed", req.bypass},
                        {"lane", "volume"}};
}

}  // namespace

std::vector<const Plugin*> riders_on_chain(const std::vector<Plugin>& chain) {
  std::vector<const Plugin*> out;
  for (const Plugin& p : chain)
    if (p.kind == PluginKind::builtin && p.type == "rider") out.push_back(&p);
  return out;
}

CommandResult write_ride_lane(Engine& engine, const RideRequest& request) {
  EngineLock lock = lock_project(engine);
  Project snapshot = lock->project.clone();
  CommandResult value = ride_edit(lock->project, request);
  return finish_edit(engine, *lock, std::move(snapshot), std::move(value));
}

}  // namespace vornell
