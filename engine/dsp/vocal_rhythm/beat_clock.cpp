#include "engine/dsp/vocal_rhythm/beat_clock.h"

#include "engine/dsp/modfx/song_time.h"

namespace vornell {

double context_seconds_to_beat(const ProcessContext& ctx, double seconds) {
  if (ctx.tempo_map)
    if (SecondsToBeatFn lookup = song_seconds_to_beat()) return lookup(*ctx.tempo_map, seconds);
  return seconds * ctx.bpm / 60.0;
}

}  // namespace vornell
