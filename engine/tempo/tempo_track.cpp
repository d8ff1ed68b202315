#include "engine/tempo/tempo_track.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/tempo/model_access.h"
#include "engine/tempo/tempo_map.h"
#include "engine/tempo/text_util.h"

namespace vornell {

using tempo_model::project_den;
using tempo_model::project_num;
using tempo_model::sig_den;
using tempo_model::sig_num;
using tempo_text::round3;

TempoMap::TempoMap(double bpm, uint32_t num, uint32_t den, const TempoTrack& track) {
  std::vector<TempoPointInput> points;
  points.reserve(track.points.size());
  for (const TempoPoint& p : track.points) points.push_back({p.beat, p.bpm, p.ramp});
  std::vector<SigPointInput> sigs;
  sigs.reserve(track.sigs.size());
  for (const SigPoint& s : track.sigs) sigs.push_back({s.bar, sig_num(s), sig_den(s)});
  *this = from_inputs(bpm, num, den, points, sigs);
}

TempoMap TempoMap::of(const Project& project) {
  return TempoMap(project.bpm, project_num(project), project_den(project), project.tempo);
}

void normalize_tempo_track(Project& project) {
  std::vector<TempoPoint>& points = project.tempo.points;
  std::vector<TempoPoint> kept;
  kept.reserve(points.size() + 1);
  for (TempoPoint p : points) {
    if (!std::isfinite(p.beat) || p.beat < 0 || !std::isfinite(p.bpm)) continue;
    if (p.beat == 0) p.beat = 0;  // negative zero counts as zero
    p.bpm = std::clamp(p.bpm, 20.0, 999.0);
    kept.push_back(p);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const TempoPoint& a, const TempoPoint& b) { return a.beat < b.beat; });
  std::vector<TempoPoint> spaced;
  spaced.reserve(kept.size() + 1);
  for (const TempoPoint& p : kept) {
    if (!spaced.empty() && p.beat - spaced.back().beat < 1e-6) continue;
    spaced.push_back(p);
  }
  if (!spaced.empty()) {
    if (spaced.front().beat > 1e-6) {
      TempoPoint anchor{};
      anchor.beat = 0;
      anchor.bpm = project.bpm;
      anchor.ramp = false;
      spaced.insert(spaced.begin(), anchor);
    }
    spaced.front().beat = 0;
    project.bpm = spaced.front().bpm;
    spaced.back().ramp = false;
    if (spaced.size() == 1) spaced.clear();
  }
  points = std::move(spaced);

  std::vector<SigPoint>& sigs = project.tempo.sigs;
  std::vector<SigPoint> s;
  s.reserve(sigs.size());
  for (SigPoint p : sigs) {
    if (p.bar == 0) continue;
    tempo_model::set_sig(p, std::clamp<uint32_t>(sig_num(p), 1, 64), std::clamp<uint32_t>(sig_den(p), 1, 64));
    s.push_back(p);
  }
  std::stable_sort(s.begin(), s.end(), [](const SigPoint& a, const SigPoint& b) { return a.bar < b.bar; });
  std::vector<SigPoint> unique;
  unique.reserve(s.size());
  for (const SigPoint& p : s) {
    if (!unique.empty() && unique.back().bar == p.bar) continue;
    unique.push_back(p);
  }
  std::vector<SigPoint> changes;
  changes.reserve(unique.size());
  uint32_t num = project_num(project), den = project_den(project);
  for (const SigPoint& p : unique) {
    if (sig_num(p) == num && sig_den(p) == den) continue;
    num = sig_num(p);
    den = sig_den(p);
    changes.push_back(p);
  }
  sigs = std::move(changes);
}

nlohmann::json tempo_point_report(const TempoMap& map, std::size_t index, double beat, double bpm, bool ramp) {
  BarPosition p = map.position_at_beat(beat);
  nlohmann::json j = nlohmann::json::object();
  j["index"] = index;
  j["bar"] = p.bar + 1;
  j["beat"] = round3(p.beat_in_bar + 1.0);
  j["qn"] = round3(beat);
  j["time"] = round3(map.beat_to_seconds(beat));
  j["bpm"] = round3(bpm);
  j["ramp"] = ramp;
  return j;
}

nlohmann::json tempo_map_json(const Project& project) {
  TempoMap map = TempoMap::of(project);
  nlohmann::json out = nlohmann::json::object();
  out["bpm"] = std::isfinite(project.bpm) ? nlohmann::json(project.bpm) : nlohmann::json(nullptr);
  out["constant"] = project.tempo.points.empty();
  nlohmann::json points = nlohmann::json::array();
  if (project.tempo.points.empty()) {
    points.push_back(tempo_point_report(map, 0, 0.0, project.bpm, false));
  } else {
    for (std::size_t i = 0; i < project.tempo.points.size(); ++i) {
      const TempoPoint& p = project.tempo.points[i];
      points.push_back(tempo_point_report(map, i, p.beat, p.bpm, p.ramp));
    }
  }
  out["points"] = std::move(points);
  nlohmann::json sigs = nlohmann::json::array();
  sigs.push_back({{"bar", 1}, {"sig", {project_num(project), project_den(project)}}, {"time", 0}});
  for (const SigPoint& s : project.tempo.sigs) {
    sigs.push_back({{"bar", uint64_t(s.bar) + 1},
                    {"sig", {sig_num(s), sig_den(s)}},
                    {"time", round3(map.bar_to_seconds(int64_t(s.bar)))}});
  }
  out["time_sigs"] = std::move(sigs);
  return out;
}

}  // namespace vornell
