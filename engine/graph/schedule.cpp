#include "engine/graph/schedule.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/model/project.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

namespace {

std::uint64_t frame_of(double t, double rate) {
  double f = std::round(std::max(t, 0.0) * rate);
  if (!(f > 0.0)) return 0;
  if (f >= 1.8446744073709552e19) return UINT64_MAX;
  return static_cast<std::uint64_t>(f);
}

bool before(const ScheduledEvent& a, const ScheduledEvent& b) {
  if (a.frame != b.frame) return a.frame < b.frame;
  bool an = a.kind == 0, bn = b.kind == 0;
  if (an != bn) return an;  // notes first
  if (an && bn && a.on != b.on) return a.on < b.on;  // offs before ons
  return false;
}

double curve_value(const std::vector<ExprPoint>& pts, double u) {
  if (pts.empty()) return 0.0;
  if (u < pts.front()[0]) return pts.front()[1];
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (pts[i][0] > u) {
      if (i == 0) return pts[0][1];
      const ExprPoint& a = pts[i - 1];
      const ExprPoint& b = pts[i];
      double span = std::max(b[0] - a[0], 1e-9);
      return a[1] + (b[1] - a[1]) * (u - a[0]) / span;
    }
  }
  return pts.back()[1];
}

}  // namespace

void sort_schedule(std::vector<ScheduledEvent>& events) {
  if (events.size() <= 20) {
    for (std::size_t i = 1; i < events.size(); ++i) {
      ScheduledEvent e = events[i];
      std::size_t j = i;
      while (j > 0 && before(e, events[j - 1])) {
        events[j] = events[j - 1];
        --j;
      }
      events[j] = e;
    }
    return;
  }
  std::stable_sort(events.begin(), events.end(), before);
}

double mpe_bend_range(const Track& track) {
  if (!track.instrument) return 0.0;
  const Plugin& p = *track.instrument;
  if (p.kind != PluginKind::builtin || p.type != "velune") return 0.0;
  auto it = p.params.find("mpe_bend_range");
  return it != p.params.end() ? it->second : 48.0;
}

void schedule_clip(const Track& track, const Clip& clip, double rate, const TempoMap& tempo, double bend_range,
                   std::uint32_t& mpe_counter, std::vector<ScheduledEvent>& out) {
  const double b0 = tempo.seconds_to_beat(clip.start);
  const double clip_end = clip.start + clip.length;
  const bool single = tempo.tempo_segments().size() <= 1;
  const double bpm = single && !tempo.tempo_segments().empty() ? tempo.tempo_segments().front().bpm_start : 0.0;
  auto time_of_beat = [&](double beat_in_clip) { return tempo.beat_to_seconds(b0 + beat_in_clip); };

  for (const Note& note : clip.notes) {
    double t = time_of_beat(note.start);
    if (!(clip.start - 1e-9 <= t && t < clip_end)) continue;
    double bt = tempo.seconds_to_beat(t);
    double end_t = std::min(tempo.beat_to_seconds(bt + std::max(note.length, 0.01)), clip_end);
    std::uint64_t s = frame_of(t, rate);
    std::uint64_t e = std::max(s + 1, frame_of(end_t, rate));
    bool expressive = note.expr && bend_range > 0.0 &&
                      (!note.expr->bend.empty() || !note.expr->pressure.empty() || !note.expr->slide.empty());
    std::uint8_t channel = 0;
    if (expressive) {
      channel = static_cast<std::uint8_t>(mpe_counter % 15 + 1);
      ++mpe_counter;
    } else if (!clip.chords.empty() && track.midi_fx) {
      channel = 15;
    }
    if (expressive) {
      const NoteExpr& ex = *note.expr;
      std::uint64_t step = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(0.005 * rate)));
      int last[3] = {-1, -1, -1};
      for (std::uint64_t f = s; f < e; f += step) {
        double u = single && bpm > 0.0 ? (static_cast<double>(f) / rate - t) / (60.0 / bpm)
                                       : tempo.seconds_to_beat(static_cast<double>(f) / rate) - bt;
        const std::vector<ExprPoint>* curves[3] = {&ex.bend, &ex.pressure, &ex.slide};
        for (int dim = 0; dim < 3; ++dim) {
          const auto& pts = *curves[dim];
          if (pts.empty() && f != s) continue;
          int value;
          if (dim == 0) {
            double v = pts.empty() ? 0.0 : curve_value(pts, u);
            double x = std::clamp(v / bend_range, -1.0, 1.0) * 8191.0 + 8192.0;
            value = static_cast<int>(std::clamp(x, 0.0, 65535.0));
          } else {
            double v = pts.empty() ? 0.0 : curve_value(pts, u);
            value = static_cast<int>(std::clamp(v, 0.0, 1.0) * 127.0);
          }
          if (value == last[dim]) continue;
          last[dim] = value;
          ScheduledEvent ev;
          ev.frame = f;
          ev.value = static_cast<std::uint16_t>(value);
          ev.channel = channel;
          ev.kind = static_cast<std::uint8_t>(dim + 1);
          out.push_back(ev);
        }
      }
    }
    ScheduledEvent on;
    on.frame = s;
    on.data = std::min<std::uint8_t>(note.pitch, 127);
    on.velocity = std::max<std::uint8_t>(1, std::min<std::uint8_t>(note.velocity, 127));
    on.channel = channel;
    on.kind = 0;
    on.on = 1;
    out.push_back(on);
    ScheduledEvent off = on;
    off.frame = e;
    off.velocity = 0;
    off.on = 0;
    out.push_back(off);
  }

  std::set<int> noted;
  for (const Ctl& c : clip.ctl) {
    double t = time_of_beat(std::max(c.at, 0.0));
    if (!(t < clip_end)) continue;
    ScheduledEvent ev;
    ev.frame = frame_of(t, rate);
    ev.channel = 0;
    if (c.num == 128) {
      ev.kind = 1;
      ev.value = c.val;
    } else if (c.num == 129) {
      ev.kind = 2;
      ev.value = c.val;
    } else {
      ev.kind = 4;
      ev.data = c.num % 128;
      ev.value = c.val;
    }
    noted.insert(c.num);
    out.push_back(ev);
  }
  std::uint64_t end_frame = frame_of(clip_end, rate);
  std::uint64_t reset_at = end_frame > 0 ? end_frame - 1 : 0;
  for (int num : noted) {
    ScheduledEvent ev;
    ev.frame = reset_at;
    if (num == 128) {
      ev.kind = 1;
      ev.value = 8192;
    } else if (num == 129) {
      ev.kind = 2;
      ev.value = 0;
    } else {
      ev.kind = 4;
      ev.data = static_cast<std::uint8_t>(num % 128);
      ev.value = (num == 7 || num == 11) ? 127 : 0;
    }
    out.push_back(ev);
  }
}

BorrowedNotes midi_target_notes(const Project& project, const Track& track, double rate) {
  BorrowedNotes result;
  for (const Plugin& d : track.chain) {
    if (d.kind != PluginKind::builtin) continue;
    bool borrows = false;
    if (d.type == "vocoder") {
      auto it = d.params.find("notes");
      borrows = it != d.params.end() && std::round(it->second) == 2.0;
    } else if (d.type == "tune") {
      auto it = d.params.find("midi_target");
      borrows = it != d.params.end() && it->second > 0.5;
    }
    if (!borrows) continue;
    result.found = true;
    if (!d.state) continue;
    // The source track id is the "midi_from" text of the device's state.
    std::string from;
    {
      nlohmann::json state = nlohmann::json::parse(*d.state, nullptr, false);
      if (!state.is_object()) continue;
      auto it = state.find("midi_from");
      if (it == state.end() || !it->is_string()) continue;
      from = it->get<std::string>();
    }
    const Track* src = nullptr;
    for (const Track& t : project.tracks)
      if (t.id == from) {
        src = &t;
        break;
      }
    if (!src) continue;
    const double bpm = project.bpm > 0 ? project.bpm : 120.0;
    for (const Clip& clip : src->clips) {
      if (clip.kind != ClipKind::midi || clip.muted || !(clip.length > 0)) continue;
      double clip_end = clip.start + clip.length;
      for (const Note& note : clip.notes) {
        double t = clip.start + note.start * 60.0 / bpm;
        if (!(clip.start - 1e-9 <= t && t < clip_end)) continue;
        ScheduledEvent on;
        on.frame = frame_of(t, rate);
        on.data = std::min<std::uint8_t>(note.pitch, 127);
        on.velocity = std::max<std::uint8_t>(1, std::min<std::uint8_t>(note.velocity, 127));
        on.on = 1;
        result.events.push_back(on);
        ScheduledEvent off = on;
        off.velocity = 0;
        off.on = 0;
        off.frame = std::max(on.frame + 1,
                             frame_of(std::min(t + std::max(note.length, 0.01) * 60.0 / bpm, clip_end), rate));
        result.events.push_back(off);
      }
    }
  }
  return result;
}

}  // namespace vornell
