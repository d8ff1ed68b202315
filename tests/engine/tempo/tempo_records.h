#pragma once
// Short builders of tempo and meter points for the tempo tests.
#include "engine/model/project.h"

namespace vornell::tempo_test {

inline TempoPoint pt(double beat, double bpm, bool ramp = false) {
  TempoPoint p;
  p.beat = beat;
  p.bpm = bpm;
  p.ramp = ramp;
  return p;
}

inline SigPoint sg(uint32_t bar, uint32_t num, uint32_t den) {
  SigPoint s;
  s.bar = bar;
  s.sig = {num, den};
  return s;
}

}  // namespace vornell::tempo_test
