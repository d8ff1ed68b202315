#include "engine/graph/latency_report.h"

#include <algorithm>
#include <cmath>

#include "engine/model/project.h"

namespace vornell {

namespace {

nlohmann::json finite_or_null(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

double to_ms(std::uint64_t samples, double rate) {
  double ms = static_cast<double>(samples) / std::max(rate, 1.0) * 1000.0;
  return std::round(ms * 100.0) / 100.0;  // halves away from zero
}

}  // namespace

nlohmann::json pdc_report(const Project& project, const PdcSummary& s) {
  nlohmann::json plugins = nlohmann::json::array();
  auto add = [&](const Plugin& p, const std::string& target, const std::string& target_name) {
    auto it = s.device_latency.find(p.id);
    if (it == s.device_latency.end() || it->second == 0) return;
    nlohmann::json row = nlohmann::json::object();
    row["target"] = target;
    row["target_name"] = target_name;
    row["plugin"] = p.id;
    row["name"] = p.name;
    row["bypass"] = p.bypass;
    row["latency_samples"] = it->second;
    row["latency_ms"] = finite_or_null(to_ms(it->second, s.sample_rate));
    plugins.push_back(std::move(row));
  };
  for (const Track& t : project.tracks) {
    if (t.instrument) add(*t.instrument, t.id, t.name);
    for (const Plugin& p : t.chain) add(p, t.id, t.name);
  }
  for (const Plugin& p : project.master.chain) add(p, "master", "Master");

  nlohmann::json tracks = nlohmann::json::array();
  for (const TrackLatency& row : s.tracks) {
    if (row.latency_samples == 0 && row.compensation_samples == 0) continue;
    nlohmann::json r = nlohmann::json::object();
    r["id"] = row.id;
    r["name"] = row.name;
    r["latency_samples"] = row.latency_samples;
    r["compensation_samples"] = row.compensation_samples;
    tracks.push_back(std::move(r));
  }
  nlohmann::json out = nlohmann::json::object();
  out["plugins"] = std::move(plugins);
  out["tracks"] = std::move(tracks);
  out["total_samples"] = s.total_samples;
  out["total_ms"] = finite_or_null(to_ms(s.total_samples, s.sample_rate));
  out["sample_rate"] = finite_or_null(s.sample_rate);
  out["master_input_samples"] = s.master_input_samples;
  out["note"] =
      "Everything is delay-compensated: tracks, sends, buses and sidechain keys arrive sample-aligned, playback "
      "and recording account for the total, and bounces start at time zero. A bypassed plugin keeps its latency "
      "so toggling it never shifts timing.";
  return out;
}

bool latency_differs(const PdcSummary& summary, const std::string& device_id, std::uint64_t reported) {
  auto it = summary.device_latency.find(device_id);
  if (it == summary.device_latency.end()) return false;
  return it->second != std::min(reported, MAX_LATENCY_SAMPLES);
}

}  // namespace vornell
