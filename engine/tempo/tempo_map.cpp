#include "engine/tempo/tempo_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vornell {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kBuildTolerance = 1e-9;

double clamp_bpm(double bpm) {
  if (!std::isfinite(bpm)) return 120.0;
  return std::clamp(bpm, 20.0, 999.0);
}

uint32_t clamp_meter_part(uint32_t v) { return std::clamp<uint32_t>(v, 1, 64); }

bool is_ramp(const TempoSegment& s) {
  return std::isfinite(s.len_beats) && std::fabs(s.bpm_end - s.bpm_start) > 1e-9;
}

double segment_duration(const TempoSegment& s) {
  if (is_ramp(s)) {
    double k = (s.bpm_end - s.bpm_start) / s.len_beats;
    return 60.0 / k * std::log(1.0 + k * s.len_beats / s.bpm_start);
  }
  return s.len_beats * 60.0 / s.bpm_start;
}

double bar_len(const MeterSegment& m) { return double(m.num) * 4.0 / double(m.den); }

// Last index whose key is at or before x; the first for x before the first key
// or not a number.
template <class Vec, class Key>
size_t last_at_or_before(const Vec& v, double x, Key key) {
  if (!(x >= key(v.front()))) return 0;
  auto it = std::upper_bound(v.begin(), v.end(), x,
                             [&](double value, const auto& e) { return value < key(e); });
  return size_t(it - v.begin()) - 1;
}

}  // namespace

int64_t saturate_i64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return int64_t(value);
}

uint32_t saturate_u32(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return uint32_t(value);
}

TempoMap::TempoMap() {
  tempo_.push_back({0, 0, 120, 120, kInf});
  meters_.push_back({0, 0, 4, 4});
}

TempoMap TempoMap::from_inputs(double bpm, uint32_t num, uint32_t den,
                               std::span<const TempoPointInput> points,
                               std::span<const SigPointInput> sigs) {
  TempoMap map;
  map.tempo_.clear();
  map.meters_.clear();

  std::vector<TempoPointInput> sorted(points.begin(), points.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TempoPointInput& a, const TempoPointInput& b) { return a.beat < b.beat; });
  std::vector<TempoPointInput> kept;
  kept.reserve(sorted.size() + 1);
  for (const auto& p : sorted) {
    if (!kept.empty() && std::fabs(p.beat - kept.back().beat) < kBuildTolerance) continue;
    kept.push_back(p);
  }
  if (kept.empty() || kept.front().beat > kBuildTolerance) {
    kept.insert(kept.begin(), TempoPointInput{0.0, bpm, false});
  }

  map.tempo_.reserve(kept.size());
  double secs = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    TempoSegment s;
    s.start_beat = kept[i].beat;
    s.bpm_start = clamp_bpm(kept[i].bpm);
    if (i + 1 < kept.size()) {
      s.len_beats = kept[i + 1].beat - kept[i].beat;
      s.bpm_end = kept[i].ramp ? clamp_bpm(kept[i + 1].bpm) : s.bpm_start;
    } else {
      s.len_beats = kInf;
      s.bpm_end = s.bpm_start;
    }
    s.start_secs = secs;
    if (i + 1 < kept.size()) secs += segment_duration(s);
    map.tempo_.push_back(s);
  }

  map.meters_.push_back({0, 0, clamp_meter_part(num), clamp_meter_part(den)});
  std::vector<SigPointInput> sig_sorted(sigs.begin(), sigs.end());
  std::stable_sort(sig_sorted.begin(), sig_sorted.end(),
                   [](const SigPointInput& a, const SigPointInput& b) { return a.bar < b.bar; });
  for (size_t i = 0; i < sig_sorted.size(); ++i) {
    if (i > 0 && sig_sorted[i].bar == sig_sorted[i - 1].bar) continue;
    uint32_t n = clamp_meter_part(sig_sorted[i].num);
    uint32_t d = clamp_meter_part(sig_sorted[i].den);
    const MeterSegment& last = map.meters_.back();
    if (n == last.num && d == last.den) continue;
    MeterSegment m;
    m.bar = sig_sorted[i].bar;
    m.beat = last.beat + (double(m.bar) - double(last.bar)) * bar_len(last);
    m.num = n;
    m.den = d;
    map.meters_.push_back(m);
  }
  return map;
}

size_t TempoMap::tempo_index_by_beat(double beat) const {
  return last_at_or_before(tempo_, beat, [](const TempoSegment& s) { return s.start_beat; });
}

size_t TempoMap::tempo_index_by_seconds(double seconds) const {
  return last_at_or_before(tempo_, seconds, [](const TempoSegment& s) { return s.start_secs; });
}

size_t TempoMap::meter_index_at_beat(double beat) const {
  return last_at_or_before(meters_, beat, [](const MeterSegment& m) { return m.beat; });
}

size_t TempoMap::meter_index_at_bar(int64_t bar) const {
  if (bar < meters_.front().bar) return 0;
  auto it = std::upper_bound(meters_.begin(), meters_.end(), bar,
                             [](int64_t value, const MeterSegment& m) { return value < m.bar; });
  return size_t(it - meters_.begin()) - 1;
}

double TempoMap::beat_to_seconds(double beat) const {
  size_t i = tempo_index_by_beat(beat);
  const TempoSegment& s = tempo_[i];
  double x = beat - s.start_beat;
  if (is_last(i) || !(x > 0) || !is_ramp(s)) return s.start_secs + x * 60.0 / s.bpm_start;
  double len = s.len_beats;
  double k = (s.bpm_end - s.bpm_start) / len;
  return s.start_secs + 60.0 / k * std::log((std::min(x, len) * k + s.bpm_start) / s.bpm_start) +
         std::max(0.0, x - len) * 60.0 / s.bpm_end;
}

double TempoMap::seconds_to_beat(double seconds) const {
  size_t i = tempo_index_by_seconds(seconds);
  const TempoSegment& s = tempo_[i];
  double t = seconds - s.start_secs;
  if (is_last(i) || !(t > 0) || !is_ramp(s)) return s.start_beat + t * s.bpm_start / 60.0;
  double k = (s.bpm_end - s.bpm_start) / s.len_beats;
  return s.start_beat + std::min(s.bpm_start * (std::exp(t * k / 60.0) - 1.0) / k, s.len_beats);
}

double TempoMap::bpm_at_beat(double beat) const {
  size_t i = tempo_index_by_beat(beat);
  const TempoSegment& s = tempo_[i];
  if (is_last(i) || !is_ramp(s)) return s.bpm_start;
  double f = std::clamp((beat - s.start_beat) / s.len_beats, 0.0, 1.0);
  return s.bpm_start + (s.bpm_end - s.bpm_start) * f;
}

double TempoMap::bpm_at_seconds(double seconds) const {
  size_t i = tempo_index_by_seconds(seconds);
  const TempoSegment& s = tempo_[i];
  if (is_last(i) || !is_ramp(s)) return s.bpm_start;
  double t = seconds - s.start_secs;
  double k = (s.bpm_end - s.bpm_start) / s.len_beats;
  double beats = t > 0 ? std::min(s.bpm_start * (std::exp(t * k / 60.0) - 1.0) / k, s.len_beats)
                       : t * s.bpm_start / 60.0;
  return s.bpm_start + (s.bpm_end - s.bpm_start) * std::clamp(beats / s.len_beats, 0.0, 1.0);
}

double TempoMap::bar_to_beat(int64_t bar) const {
  const MeterSegment& m = meters_[meter_index_at_bar(bar)];
  return m.beat + (double(bar) - double(m.bar)) * bar_len(m);
}

double TempoMap::bar_to_seconds(int64_t bar) const { return beat_to_seconds(bar_to_beat(bar)); }

std::pair<uint32_t, uint32_t> TempoMap::meter_at_beat(double beat) const {
  const MeterSegment& m = meters_[meter_index_at_beat(beat + 1e-9)];
  return {m.num, m.den};
}

BarPosition TempoMap::position_at_beat(double beat) const {
  const MeterSegment& m = meters_[meter_index_at_beat(beat + 1e-9)];
  double l = bar_len(m);
  double r = std::floor((beat - m.beat) / l + 1e-9);
  BarPosition p;
  int64_t whole = saturate_i64(r);
  // Adding to the segment's bar saturates as well, so extreme positions stay defined.
  if (whole > 0 && m.bar > std::numeric_limits<int64_t>::max() - whole) {
    p.bar = std::numeric_limits<int64_t>::max();
  } else if (whole < 0 && m.bar < std::numeric_limits<int64_t>::min() - whole) {
    p.bar = std::numeric_limits<int64_t>::min();
  } else {
    p.bar = m.bar + whole;
  }
  p.bar_start_beat = m.beat + r * l;
  p.beat_in_bar = (beat - p.bar_start_beat) * double(m.den) * 0.25;
  p.num = m.num;
  p.den = m.den;
  return p;
}

BarPosition TempoMap::position_at_seconds(double seconds) const {
  return position_at_beat(seconds_to_beat(seconds));
}

double TempoMap::beats_between(double from_seconds, double to_seconds) const {
  if (tempo_.size() == 1) return (to_seconds - from_seconds) / (60.0 / tempo_[0].bpm_start);
  return seconds_to_beat(to_seconds) - seconds_to_beat(from_seconds);
}

double TempoMap::seconds_after_beats(double seconds, double beats) const {
  if (tempo_.size() == 1) return seconds + beats * (60.0 / tempo_[0].bpm_start);
  return beat_to_seconds(seconds_to_beat(seconds) + beats);
}

double TempoMap::snap_beat(double beat, double step) const {
  if (!(step > 0)) return beat;
  double d = beat > 0 ? beat : 0.0;  // also maps not-a-number to 0
  const MeterSegment& m = meters_[meter_index_at_beat(d + 1e-9)];
  double l = bar_len(m);
  double h = m.beat + std::floor((d - m.beat) / l + 1e-9) * l;
  double o = d - h;
  double g = std::min(std::round(o / step) * step, l);
  if (l - o < std::fabs(o - g)) return h + l;
  return h + g;
}

double TempoMap::snap_seconds(double seconds, double step) const {
  if (!(step > 0)) return seconds;
  double t = seconds > 0 ? seconds : 0.0;
  return beat_to_seconds(snap_beat(seconds_to_beat(t), step));
}

std::pair<GridLineKind, double> TempoMap::next_grid_line(double seconds, uint32_t subdivisions) const {
  double n = subdivisions == 0 ? 1.0 : double(subdivisions);
  double b = seconds_to_beat(seconds);
  size_t mi = meter_index_at_beat(b + 1e-9);
  const MeterSegment& m = meters_[mi];
  double step = 4.0 / double(m.den) / n;
  double i = std::max(0.0, std::ceil((b - m.beat) / step - 1e-7));
  double candidate = m.beat + i * step;
  for (size_t j = mi + 1; j < meters_.size(); ++j) {
    if (meters_[j].beat > m.beat + 1e-9) {
      if (candidate >= meters_[j].beat - 1e-9) {
        return {GridLineKind::Bar, beat_to_seconds(meters_[j].beat)};
      }
      break;
    }
  }
  GridLineKind kind;
  if (std::fmod(i, n * double(m.num)) == 0) {
    kind = GridLineKind::Bar;
  } else if (std::fmod(i, n) == 0) {
    kind = GridLineKind::Beat;
  } else {
    kind = GridLineKind::Sub;
  }
  return {kind, beat_to_seconds(candidate)};
}

void TempoMap::tempo_change_points(double from_beat, double to_beat, std::vector<double>& out) const {
  for (const TempoSegment& s : tempo_) {
    if (from_beat < s.start_beat && s.start_beat < to_beat) out.push_back(s.start_beat);
    if (is_ramp(s)) {
      double end = std::min(s.start_beat + s.len_beats, to_beat);
      double p = std::floor(std::max(s.start_beat, from_beat) * 2.0) * 0.5;
      for (;;) {
        double next = p + 0.5;
        // Far from the start a half beat no longer changes the number; stop
        // rather than append the same beat for ever.
        if (next == p) break;
        p = next;
        if (!(p < end)) break;
        if (p > from_beat) out.push_back(p);
      }
    }
  }
}

TempoAndMeter TempoMap::tempo_and_meter_at_sample(uint64_t frame, float sample_rate) const {
  if (tempo_.size() == 1 && meters_.size() == 1) {
    return {tempo_[0].bpm_start, meters_[0].num, meters_[0].den};
  }
  double t = double(frame) / double(sample_rate);
  size_t i = tempo_index_by_seconds(t);
  const TempoSegment& s = tempo_[i];
  double secs = t - s.start_secs;
  double beats;
  bool ramp = !is_last(i) && is_ramp(s);
  if (!ramp || !(secs > 0)) {
    beats = secs * s.bpm_start / 60.0;
  } else {
    double k = (s.bpm_end - s.bpm_start) / s.len_beats;
    beats = std::min(s.bpm_start * (std::exp(secs * k / 60.0) - 1.0) / k, s.len_beats);
  }
  const MeterSegment& m = meters_[meter_index_at_beat(s.start_beat + beats + 1e-9)];
  double bpm = s.bpm_start;
  if (ramp) bpm = s.bpm_start + (s.bpm_end - s.bpm_start) * std::clamp(beats / s.len_beats, 0.0, 1.0);
  return {bpm, m.num, m.den};
}

}  // namespace vornell
