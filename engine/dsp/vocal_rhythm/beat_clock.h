#pragma once
// How tempo-synced devices turn the playhead into a beat position. The tempo
// module owns the tempo map, and this module sits below it, so the lookup is
// installed by the module that links both (set_tempo_beat_lookup at start-up
// or graph construction). Without it, or without a map in the context, the
// context's constant tempo is used.
#include "engine/dsp/processor.h"

namespace vornell {

using TempoBeatLookup = double (*)(const TempoMap& map, double seconds);

void set_tempo_beat_lookup(TempoBeatLookup lookup);

// The beat at `seconds` on the context's tempo map, or seconds x bpm / 60.
double context_seconds_to_beat(const ProcessContext& ctx, double seconds);

}  // namespace vornell
