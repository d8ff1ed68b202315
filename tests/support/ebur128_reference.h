#pragma once
// libebur128 as the independent reference for loudness and true peak:
// stereo in, every measurement mode on.
#include <ebur128.h>

#include <vector>

namespace vornell::testing {

struct Ebur128 {
  ebur128_state* st;
  explicit Ebur128(unsigned rate)
      : st(ebur128_init(2, rate, EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK)) {}
  ~Ebur128() { ebur128_destroy(&st); }
  Ebur128(const Ebur128&) = delete;
  Ebur128& operator=(const Ebur128&) = delete;
  void add(const std::vector<float>& l, const std::vector<float>& r) {
    std::vector<float> inter(l.size() * 2);
    for (std::size_t i = 0; i < l.size(); ++i) {
      inter[2 * i] = l[i];
      inter[2 * i + 1] = r[i];
    }
    ebur128_add_frames_float(st, inter.data(), l.size());
  }
  double momentary() {
    double v;
    ebur128_loudness_momentary(st, &v);
    return v;
  }
  double short_term() {
    double v;
    ebur128_loudness_shortterm(st, &v);
    return v;
  }
  double integrated() {
    double v;
    ebur128_loudness_global(st, &v);
    return v;
  }
  double range() {
    double v;
    ebur128_loudness_range(st, &v);
    return v;
  }
  double true_peak(unsigned ch) {
    double v;
    ebur128_true_peak(st, ch, &v);
    return v;
  }
};

}  // namespace vornell::testing
