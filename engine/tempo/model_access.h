#pragma once
// The few places where this module touches the shape of the tempo records,
// kept together so the readers above them stay independent of it.
#include <cstdint>

#include "engine/model/project.h"

namespace vornell::tempo_model {

inline uint32_t sig_num(const SigPoint& s) { return s.sig.first; }
inline uint32_t sig_den(const SigPoint& s) { return s.sig.second; }
inline void set_sig(SigPoint& s, uint32_t num, uint32_t den) {
  s.sig = {num, den};
}
inline SigPoint make_sig(uint32_t bar, uint32_t num, uint32_t den) {
  SigPoint s{};
  s.bar = bar;
  set_sig(s, num, den);
  return s;
}
inline uint32_t project_num(const Project& p) { return p.time_sig[0]; }
inline uint32_t project_den(const Project& p) { return p.time_sig[1]; }
inline void set_project_sig(Project& p, uint32_t num, uint32_t den) {
  p.time_sig[0] = num;
  p.time_sig[1] = den;
}

}  // namespace vornell::tempo_model
