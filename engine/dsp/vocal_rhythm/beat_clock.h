#pragma once
// How the halftime device turns the playhead into a beat position: through
// the song-time look-up the tempo module installs (install_song_time), or,
// without it or without a map in the context, at the context's tempo.
#include "engine/dsp/processor.h"

namespace vornell {

// The beat at `seconds` on the context's tempo map, or seconds x bpm / 60.
double context_seconds_to_beat(const ProcessContext& ctx, double seconds);

}  // namespace vornell
