// The shared LFO of the phaser, flanger and tremolo.
#include <algorithm>
#include <cmath>

#include "engine/dsp/modfx/modfx.h"
#include "engine/dsp/modfx/song_time.h"

namespace vornell {

LfoBlock SyncedLfo::block(const ProcessContext& ctx, float sample_rate, float rate_hz, float sync, uint64_t frames) {
  const double sr = double(sample_rate);
  LfoBlock out;
  if (sync > 0.0f) {
    const double b = std::max(finite_bpm(ctx.bpm), 20.0) / 60.0 / sr;
    double position = beat;
    if (ctx.playing) {
      SecondsToBeatFn to_beat = ctx.tempo_map ? song_seconds_to_beat() : nullptr;
      position = to_beat ? to_beat(*ctx.tempo_map, double(ctx.position) / sr) : double(ctx.position) * b;
      if (!std::isfinite(position)) position = 0.0;
    }
    beat = position + b * double(frames);
    anchor_increment = 0.0;
    out.start_phase = wrap_unit(position / double(sync));
    out.increment = b / double(sync);
  } else {
    const double inc = double(rate_hz) / sr;
    uint64_t k = samples_since_anchor;
    if (inc != anchor_increment) {
      anchor_phase = phase;
      anchor_increment = inc;
      k = 0;
    }
    out.start_phase = wrap_unit(double(k) * inc + anchor_phase);
    samples_since_anchor = k + frames;
    out.increment = inc;
  }
  phase = wrap_unit(double(frames) * out.increment + out.start_phase);
  out.rate_hz = float(out.increment * sr);
  return out;
}

}  // namespace vornell
