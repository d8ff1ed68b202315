#pragma once
// The song position as the tempo-locked devices read it. The tempo map lives
// in the tempo module, which links this one, so the module installs its two
// look-ups here at start-up (install_song_time). Without them, or without a
// map in the context, the devices count from the context's constant tempo and
// meter, which is exact for a song without tempo or meter changes.
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/dsp/processor.h"

namespace vornell {

// Beat (quarter notes) at a time in seconds.
using SecondsToBeatFn = double (*)(const TempoMap& map, double seconds);
// The next grid line at or after a time: (0 bar, 1 beat, 2 subdivision; its
// time in seconds), with `subdivisions` lines per beat.
using NextGridLineFn = std::pair<uint8_t, double> (*)(const TempoMap& map, double seconds,
                                                      uint32_t subdivisions);

// Thread-safe; call once off the audio thread. nullptr removes a look-up.
void install_song_time(SecondsToBeatFn seconds_to_beat, NextGridLineFn next_grid_line);

// The installed look-ups, or nullptr.
SecondsToBeatFn song_seconds_to_beat();
NextGridLineFn song_next_grid_line();

// x - floor(x) in [0, 1) for finite x; 0 for anything else.
inline double wrap_unit(double x) {
  double r = x - std::floor(x);
  if (!(r >= 0.0 && r < 1.0)) r = 0.0;
  return r;
}

// A usable tempo from a context value: non-finite values read as 120.
inline double finite_bpm(double bpm) { return std::isfinite(bpm) ? bpm : 120.0; }

}  // namespace vornell
