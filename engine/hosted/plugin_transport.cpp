#include <algorithm>
#include <cmath>

#include "engine/hosted/plugin_instance.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

namespace {

// Index of the last segment whose start is at most value (0 when none is).
template <class Seq, class Start>
size_t last_at_or_before(const Seq& segments, double value, Start start) {
  auto it = std::upper_bound(segments.begin(), segments.end(), value,
                             [&](double v, const auto& s) { return v < start(s); });
  return it == segments.begin() ? 0 : size_t(it - segments.begin()) - 1;
}

}  // namespace

VhTransport transport_for_block(const ProcessContext& context) {
  const double seconds = double(context.position) / double(context.sample_rate);
  double beat = 0, bpm = 0, bar_start = 0;
  uint32_t numerator = 0, denominator = 0;
  if (context.tempo_map != nullptr) {
    const TempoMap& map = *context.tempo_map;
    beat = map.seconds_to_beat(seconds);
    const auto& meters = map.meter_segments();
    const MeterSegment& meter =
        meters[last_at_or_before(meters, beat + 1e-9, [](const MeterSegment& m) { return m.beat; })];
    numerator = meter.num;
    denominator = meter.den;
    const double bar_length = double(numerator) * 4.0 / double(denominator);
    const double bars = std::floor((beat - meter.beat) / bar_length + 1e-9);
    bar_start = meter.beat + bar_length * bars;
    const auto& tempos = map.tempo_segments();
    const TempoSegment& t =
        tempos[last_at_or_before(tempos, beat, [](const TempoSegment& s) { return s.start_beat; })];
    bpm = t.bpm_start;
    if (std::isfinite(t.len_beats) && std::abs(t.bpm_end - t.bpm_start) > 1e-9)
      bpm = t.bpm_start + std::clamp((beat - t.start_beat) / t.len_beats, 0.0, 1.0) * (t.bpm_end - t.bpm_start);
  } else {
    bpm = context.bpm;
    numerator = context.meter_num;
    denominator = context.meter_den;
    beat = bpm * seconds / 60.0;
    const double bar_length = 4.0 * double(std::max<uint32_t>(numerator, 1)) / double(std::max<uint32_t>(denominator, 1));
    bar_start = std::floor(beat / bar_length) * bar_length;
  }
  VhTransport t{};
  t.playing = context.playing ? 1 : 0;
  t.bpm = bpm;
  t.numerator = int32_t(numerator);
  t.denominator = int32_t(denominator);
  t.sample_position = int64_t(context.position);
  t.ppq_position = beat;
  t.bar_start_ppq = bar_start;
  return t;
}

}  // namespace vornell
