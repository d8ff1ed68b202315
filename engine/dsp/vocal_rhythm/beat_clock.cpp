#include "engine/dsp/vocal_rhythm/beat_clock.h"

#include <atomic>

namespace vornell {

namespace {
std::atomic<TempoBeatLookup> g_lookup{nullptr};
}

void set_tempo_beat_lookup(TempoBeatLookup lookup) { g_lookup.store(lookup, std::memory_order_release); }

double context_seconds_to_beat(const ProcessContext& ctx, double seconds) {
  const TempoBeatLookup lookup = g_lookup.load(std::memory_order_acquire);
  if (ctx.tempo_map && lookup) return lookup(*ctx.tempo_map, seconds);
  return seconds * ctx.bpm / 60.0;
}

}  // namespace vornell
