#include "app/frame_status.h"

#include <algorithm>
#include <cmath>

#include "app/gui_context.h"

namespace vornell {

PolledStatus read_status(const nlohmann::json& status) {
  PolledStatus s;
  if (!status.is_object()) return s;
  auto flag = [&](const char* key) {
    auto it = status.find(key);
    return it != status.end() && it->is_boolean() && it->get<bool>();
  };
  s.playing = flag("playing");
  s.recording = flag("recording");
  s.count_in = flag("count_in");
  if (auto it = status.find("position"); it != status.end() && it->is_number()) s.position = it->get<double>();
  if (auto it = status.find("cpu"); it != status.end() && it->is_number()) s.cpu = static_cast<float>(it->get<double>());
  // Only a whole non-negative number counts.
  if (auto it = status.find("undo_depth"); it != status.end() && it->is_number_integer()) {
    if (it->is_number_unsigned()) s.undo_depth = it->get<uint64_t>();
    else if (it->get<int64_t>() >= 0) s.undo_depth = static_cast<uint64_t>(it->get<int64_t>());
  }
  if (auto it = status.find("preview"); it != status.end() && it->is_array() && it->size() >= 2 &&
                                        (*it)[0].is_number() && (*it)[1].is_number())
    s.preview = std::make_pair((*it)[0].get<double>(), (*it)[1].get<double>());
  return s;
}

float meter_frame_dt(double dt) {
  if (std::isnan(dt)) return 0.1f;
  return static_cast<float>(std::min(dt, 0.1));
}

namespace {

float channel_level(const nlohmann::json& levels, size_t i) {
  if (!levels.is_array() || levels.size() <= i || !levels[i].is_number()) return -120.0f;
  return static_cast<float>(levels[i].get<double>());
}

void move_channel(float frame_dt, double frame_time, float incoming, float& level, float& peak, double& peak_time) {
  float fallen = level - 26.0f * frame_dt;
  float bar = std::isnan(fallen) ? incoming : std::max(incoming, fallen);
  level = std::max(bar, -120.0f);
  if (incoming >= peak) {
    peak = incoming;
    peak_time = frame_time;
  } else if (frame_time - peak_time > 1.6) {
    peak = std::max(peak - 40.0f * frame_dt, -120.0f);
  }
}

}  // namespace

void update_level_meter(float frame_dt, double frame_time, LevelMeters& meters, const std::string& key,
                        const nlohmann::json& levels) {
  LevelMeter& m = meters[key];
  move_channel(frame_dt, frame_time, channel_level(levels, 0), m.level_l, m.peak_l, m.peak_time_l);
  move_channel(frame_dt, frame_time, channel_level(levels, 1), m.level_r, m.peak_r, m.peak_time_r);
}

void update_level_meters(float frame_dt, double frame_time, LevelMeters& meters, const nlohmann::json& status) {
  static const nlohmann::json kNone;
  auto master = status.is_object() ? status.find("master") : status.end();
  update_level_meter(frame_dt, frame_time, meters, "master",
                     status.is_object() && master != status.end() ? *master : kNone);
  if (!status.is_object()) return;
  auto tracks = status.find("tracks");
  if (tracks == status.end() || !tracks->is_object()) return;
  // nlohmann keeps object keys sorted, so this walks them in key order.
  for (auto it = tracks->begin(); it != tracks->end(); ++it) update_level_meter(frame_dt, frame_time, meters, it.key(), it.value());
}

bool meters_moving(const LevelMeters& meters) {
  return std::any_of(meters.begin(), meters.end(), [](const auto& kv) {
    const LevelMeter& m = kv.second;
    return m.level_l > -60 || m.level_r > -60 || m.peak_l > -60 || m.peak_r > -60;
  });
}

double frame_pacing_seconds(const MotionState& m) {
  bool moves = m.playing || m.recording || m.count_in || m.preview || m.meters_moving || m.assistant_busy ||
               m.replies_awaited;
  return moves ? kBusyFrameSeconds : kIdleFrameSeconds;
}

std::optional<Plugin> find_selected_device(double, const Project& project, const std::string& owner,
                                           const std::string& device_id) {
  auto in_chain = [&](const std::vector<Plugin>& chain) -> std::optional<Plugin> {
    for (const Plugin& p : chain) {
      if (p.id == device_id) return p;
    }
    return std::nullopt;
  };
  if (owner == "master") return in_chain(project.master.chain);
  for (const Track& t : project.tracks) {
    if (t.id != owner) continue;
    if (auto p = in_chain(t.chain)) return p;
    if (t.instrument && t.instrument->id == device_id) return t.instrument;
    if (t.midi_fx && t.midi_fx->id == device_id) return t.midi_fx;
    return std::nullopt;
  }
  return std::nullopt;
}

void check_selection(Selection& selection, const Project& project, double position) {
  if (selection.clip) {
    bool found = false;
    for (const Track& t : project.tracks) {
      for (const Clip& c : t.clips) found = found || c.id == *selection.clip;
    }
    if (!found) selection.clip.reset();
  }
  if (selection.track) {
    bool found = std::any_of(project.tracks.begin(), project.tracks.end(),
                             [&](const Track& t) { return t.id == *selection.track; });
    if (!found) {
      if (project.tracks.empty()) selection.track.reset();
      else selection.track = project.tracks.front().id;
    }
  }
  if (selection.device &&
      !find_selected_device(position, project, selection.device->first, selection.device->second)) {
    selection.device.reset();
  }
}

}  // namespace vornell
