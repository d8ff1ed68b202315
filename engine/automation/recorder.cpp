// Recording control moves into lanes while the song plays.
#include "engine/automation/recorder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "engine/automation/lanes.h"
#include "engine/automation/scales.h"
#include "engine/commands/runtime_sync.h"
#include "engine/commands/transaction.h"
#include "engine/graph/graph.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/engine.h"

namespace vornell {

namespace {

double value_or_rest(const std::vector<Point>& snapshot, double t, double rest) {
  auto v = lane_value_at(snapshot, t);
  return v ? *v : rest;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool same_points(const std::vector<Point>& a, const std::vector<Point>& b) { return a == b; }

// Writes a closed or continuing gesture; true when the lane changed.
bool write_gesture(Project& project, const AutomationGesture& g, std::vector<Point> points) {
  const Automation* automation = automation_of(project, g.target);
  if (!automation) return false;
  const Lane* lane = find_lane(*automation, g.key);
  if (lane && same_points(lane->points, points)) return false;
  set_lane_points(project, g.target, g.key, std::move(points));
  return true;
}

std::vector<std::pair<std::string, AutomationMode>> recording_targets(const Project& project) {
  std::vector<std::pair<std::string, AutomationMode>> out;
  out.emplace_back("master", project.master.automation.mode);
  for (const Track& t : project.tracks) out.emplace_back(t.id, t.automation.mode);
  return out;
}

}  // namespace

std::vector<std::pair<double, double>> thin_samples(const std::vector<std::pair<double, double>>& samples,
                                                    double tolerance) {
  const std::size_t n = samples.size();
  if (n < 3) return samples;
  std::vector<bool> keep(n, false);
  keep.front() = keep.back() = true;
  std::vector<std::pair<std::size_t, std::size_t>> stack = {{0, n - 1}};
  while (!stack.empty()) {
    auto [a, b] = stack.back();
    stack.pop_back();
    if (b <= a + 1) continue;
    const auto& pa = samples[a];
    const auto& pb = samples[b];
    std::size_t best = a + 1;
    double worst = -1.0;
    for (std::size_t i = a + 1; i < b; ++i) {
      const auto& p = samples[i];
      double d = pb.first <= pa.first
                     ? std::fabs(p.second - pa.second)
                     : std::fabs(p.second - (pa.second + (p.first - pa.first) * (pb.second - pa.second) / (pb.first - pa.first)));
      if (d > worst) {
        worst = d;
        best = i;
      }
    }
    if (worst > tolerance) {
      keep[best] = true;
      stack.push_back({a, best});
      stack.push_back({best, b});
    }
  }
  std::vector<std::pair<double, double>> out;
  for (std::size_t i = 0; i < n; ++i)
    if (keep[i]) out.push_back(samples[i]);
  return out;
}

std::vector<Point> gesture_lane_points(const AutomationGesture& g, double x, GestureEnd end) {
  const PointCurve curve = g.stepped ? PointCurve::hold : PointCurve::linear;
  const double lead = g.stepped ? g.start : std::max(g.start - 0.02, 0.0);
  std::vector<Point> out;
  for (const Point& p : g.snapshot)
    if (p.t < lead - 1e-6) out.push_back(p);
  if (g.stepped || lead < g.start - 1e-6) out.push_back({lead, value_or_rest(g.snapshot, lead, g.rest), curve, 0.0});
  for (const auto& [t, v] : g.stepped ? g.samples : thin_samples(g.samples, g.tolerance)) out.push_back({t, v, curve, 0.0});
  const double end_time = std::max(x, g.last);
  const double final_value = g.samples.empty() ? g.rest : g.samples.back().second;
  double cursor = end_time;
  switch (end) {
    case GestureEnd::keep_going:
      out.push_back({end_time + 0.6, final_value, curve, 0.0});
      cursor = end_time + 0.6;
      break;
    case GestureEnd::release: {
      out.push_back({end_time, final_value, curve, 0.0});
      double back = g.stepped ? end_time : end_time + 0.25;
      out.push_back({back, value_or_rest(g.snapshot, back, g.rest), curve, 0.0});
      cursor = back;
      break;
    }
    case GestureEnd::finish: {
      out.push_back({end_time, final_value, curve, 0.0});
      bool later = std::any_of(g.snapshot.begin(), g.snapshot.end(), [&](const Point& p) { return p.t > end_time + 0.02; });
      if (later) {
        double back = g.stepped ? end_time : end_time + 0.02;
        out.push_back({back, value_or_rest(g.snapshot, back, g.rest), curve, 0.0});
        cursor = back;
      }
      break;
    }
  }
  if (!g.snapshot.empty()) {
    const Point* shape = nullptr;
    for (const Point& p : g.snapshot)
      if (p.t <= cursor) shape = &p;
    if (shape && !out.empty()) {
      out.back().curve = shape->curve;
      out.back().bend = shape->bend;
    }
    for (const Point& p : g.snapshot)
      if (p.t > cursor + 1e-6) out.push_back(p);
  }
  normalize_points(out);
  return out;
}

void record_automation_gesture(AutomationRecording& rec, Project& project, const std::string& target,
                               const ParamTarget& desc, AutomationMode mode, double rest, double value, double now) {
  auto found = std::find_if(rec.gestures.begin(), rec.gestures.end(),
                            [&](const AutomationGesture& g) { return g.target == target && g.key == desc.key; });
  if (found != rec.gestures.end() && now + 0.05 < found->last) {
    AutomationGesture old = std::move(*found);
    rec.gestures.erase(found);
    write_gesture(project, old, gesture_lane_points(old, old.latest, GestureEnd::finish));
    found = rec.gestures.end();
  }
  if (found == rec.gestures.end()) {
    AutomationGesture g;
    g.target = target;
    g.key = desc.key;
    if (Automation* automation = automation_of(project, target)) g.snapshot = lane_for_param(*automation, desc.key).points;
    g.start = mode == AutomationMode::write ? std::min(rec.write_pass_start, now) : now;
    if (g.start < now - 1e-6) g.samples.emplace_back(g.start, value);
    g.rest = rest;
    g.last = g.latest = now;
    g.tolerance = std::fabs(desc.max - desc.min) / 400.0;
    g.stepped = desc.stepped;
    g.mode = mode;
    rec.gestures.push_back(std::move(g));
    found = rec.gestures.end() - 1;
  }
  AutomationGesture& g = *found;
  if (!g.samples.empty() && std::fabs(g.samples.back().first - now) <= 1e-6) g.samples.pop_back();
  if (!g.samples.empty() && now - g.samples.back().first > 0.12 && !g.stepped)
    g.samples.emplace_back(now - 0.02, g.samples.back().second);
  g.samples.emplace_back(now, desc.clamp(value));
  g.last = now;
  g.latest = std::max(g.latest, now);
  std::vector<Point> points = gesture_lane_points(g, now, GestureEnd::keep_going);
  if (Automation* automation = automation_of(project, target))
    if (desc.index) lane_for_param(*automation, desc.key).index = desc.index;
  set_lane_points(project, target, desc.key, std::move(points));
}

AutomationRecording& recording_of(EngineState& state) {
  if (!state.automation_recording) state.automation_recording = std::make_shared<AutomationRecording>();
  return *state.automation_recording;
}

double transport_seconds(const Engine& engine) {
  const AudioShared& audio = *engine.audio;
  double rate = std::max(static_cast<double>(audio.sample_rate.load()), 1.0);
  double frames = static_cast<double>(audio.position.load());
  if (audio.playing.load()) {
    std::shared_ptr<Graph> graph = audio.load_graph();
    if (graph) frames = std::max(frames - static_cast<double>(graph->graph_latency), 0.0);
  }
  return frames / rate;
}

void record_edit_moves(Engine& engine, Project& live, const Project& before) {
  if (!engine.audio || !engine.audio->playing.load()) return;
  const double now = transport_seconds(engine);
  AutomationRecording* rec = nullptr;
  for (const auto& [target, mode] : recording_targets(live)) {
    if (mode == AutomationMode::read) continue;
    if (target != "master" && !before.find_track(target)) continue;
    for (const ParamTarget& param : list_param_targets(live, target, false)) {
      auto old = resolve_param_target(before, target, param.key);
      if (!old || std::fabs(old->value - param.value) <= 1e-9) continue;
      if (!rec) rec = &recording_of(engine.state);
      record_automation_gesture(*rec, live, target, param, mode, old->value, param.value, now);
    }
  }
}

void record_hosted_param_moves(Engine& engine, const std::string& device_id, const std::vector<HostParam>& listed,
                               const std::vector<HostedMove>& moves) {
  if (!engine.audio || !engine.audio->playing.load()) return;
  EngineLock lock = lock_project(engine);
  EngineState& state = *lock;
  Project snapshot = state.project.clone();
  Project& project = state.project;
  std::string target;
  AutomationMode mode = AutomationMode::read;
  for (const auto& [id, m] : recording_targets(project)) {
    const Automation* automation = automation_of(project, id);
    (void)automation;
    bool has = false;
    if (id == "master") {
      for (const Plugin& p : project.master.chain) has = has || p.id == device_id;
    } else if (const Track* t = project.find_track(id)) {
      has = (t->instrument && t->instrument->id == device_id) ||
            std::any_of(t->chain.begin(), t->chain.end(), [&](const Plugin& p) { return p.id == device_id; });
    }
    if (has) {
      target = id;
      mode = m;
      break;
    }
  }
  if (target.empty() || mode == AutomationMode::read) return;
  const double now = transport_seconds(engine);
  for (const HostedMove& move : moves) {
    auto match = std::find_if(listed.begin(), listed.end(),
                              [&](const HostParam& p) { return lower(p.name) == lower(move.name); });
    if (match == listed.end()) continue;
    ParamTarget desc;
    desc.key = fx_param_key(device_id, match->name);
    desc.label = desc.key;
    desc.min = 0.0;
    desc.max = 1.0;
    desc.index = match->index;
    auto rest = automated_value_at(project, target, desc.key, now);
    record_automation_gesture(recording_of(state), project, target, desc, mode, rest.value_or(move.value), move.value,
                              now);
  }
  (void)finish_edit(engine, state, std::move(snapshot), CommandResult(nlohmann::json::object()));
}

void automation_tick(Engine& engine) {
  if (!engine.audio) return;
  AudioShared& audio = *engine.audio;
  // An offline render of the live graph holds the render lock: leave it be.
  std::unique_lock<std::mutex> render(audio.render_lock, std::try_to_lock);
  if (!render.owns_lock()) return;
  render.unlock();
  std::unique_lock<std::timed_mutex> lock(engine.state_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  EngineState& state = engine.state;
  AutomationRecording& rec = recording_of(state);
  Project& project = state.project;
  const bool playing = audio.playing.load();
  double rate = std::max(static_cast<double>(audio.sample_rate.load()), 1.0);
  const double now = playing ? transport_seconds(engine) : static_cast<double>(audio.position.load()) / rate;
  bool changed = false;

  if (playing) {
    if (!rec.write_pass_active) {
      rec.write_pass_start = now;
      rec.write_pass_active = true;
    }
    struct Fresh {
      std::string target;
      const Lane* lane;
    };
    std::vector<Fresh> fresh;
    for (const auto& [target, mode] : recording_targets(project)) {
      if (mode != AutomationMode::write) continue;
      const Automation* automation = automation_of(project, target);
      for (const Lane& lane : automation->lanes) {
        if (lane.points.empty()) continue;
        bool busy = std::any_of(rec.gestures.begin(), rec.gestures.end(), [&](const AutomationGesture& g) {
          return g.target == target && g.key == lane.param;
        });
        if (!busy) fresh.push_back({target, &lane});
      }
    }
    if (!fresh.empty()) {
      push_undo_snapshot(state, project.clone());
      state.redo.clear();
      state.last_gesture.reset();
    }
    for (const Fresh& f : fresh) {
      auto desc = resolve_param_target(project, f.target, f.lane->param);
      if (!desc) continue;
      AutomationGesture g;
      g.target = f.target;
      g.key = f.lane->param;
      g.snapshot = f.lane->points;
      g.start = std::min(rec.write_pass_start, now);
      auto at_start = lane_value_at(g.snapshot, g.start);
      g.samples.emplace_back(g.start, at_start ? *at_start : desc->value);
      g.rest = desc->value;
      g.last = g.start;
      g.latest = now;
      g.tolerance = std::fabs(desc->max - desc->min) / 400.0;
      g.stepped = desc->stepped;
      g.mode = AutomationMode::write;
      rec.gestures.push_back(std::move(g));
    }
  } else {
    rec.write_pass_active = false;
  }

  std::vector<AutomationGesture> gestures = std::move(rec.gestures);
  rec.gestures.clear();
  for (AutomationGesture& g : gestures) {
    if (!playing || g.last > now + 0.05) {
      changed |= write_gesture(project, g, gesture_lane_points(g, g.latest, GestureEnd::finish));
      continue;
    }
    g.latest = std::max(g.latest, now);
    if (g.mode == AutomationMode::touch && now - g.last > 0.3) {
      changed |= write_gesture(project, g, gesture_lane_points(g, g.latest, GestureEnd::release));
      continue;
    }
    changed |= write_gesture(project, g, gesture_lane_points(g, now, GestureEnd::keep_going));
    rec.gestures.push_back(std::move(g));
  }
  if (changed) {
    rebuild_graph(state, audio);
    publish_state(engine, state);
  }
}

void install_automation_tick() { set_engine_tick(EngineThread::Automation, automation_tick); }

namespace {
// Installed when the program starts, so that work a caller installs later
// (a test's own tick) is not replaced by engine start-up. This file is
// always linked: the edit tail records moves through it.
const bool kTickInstalled = (install_automation_tick(), true);
}  // namespace

}  // namespace vornell
