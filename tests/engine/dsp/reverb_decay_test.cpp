// Reverb decay measured as an acoustician would: the impulse response
// filtered to an octave band, Schroeder's backward integration, and T30 from
// the straight line through its -5 to -35 dB stretch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/dsp/biquad.h"
#include "engine/dsp/factory.h"
#include "test_signals.h"

namespace vornell {
namespace {

using namespace vornell::testing;

// T30 in seconds of an impulse response in the octave band around `centre`.
double t30(std::vector<float> ir, double rate, double centre) {
  // Two band-pass sections of an octave's width, run forward and backward so
  // the filter adds no delay of its own to the decay.
  for (int pass = 0; pass < 2; ++pass) {
    for (int s = 0; s < 2; ++s) {
      Biquad bp{design_biquad(FilterKind::BandPass, float(rate), float(centre), 1.414f, 0.0f)};
      for (float& x : ir) x = bp.process(x);
    }
    std::reverse(ir.begin(), ir.end());
  }
  std::vector<double> energy(ir.size() + 1, 0.0);
  for (std::size_t i = ir.size(); i-- > 0;) energy[i] = energy[i + 1] + double(ir[i]) * double(ir[i]);
  const double total = energy[0];
  // Least-squares line through the Schroeder curve between -5 and -35 dB.
  double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
  for (std::size_t i = 0; i < ir.size(); ++i) {
    const double level = 10.0 * std::log10(energy[i] / total);
    if (level > -5.0) continue;
    if (level < -35.0) break;
    const double t = double(i) / rate;
    n += 1;
    st += t;
    sl += level;
    stt += t * t;
    stl += t * level;
  }
  const double slope = (n * stl - st * sl) / (n * stt - st * st);
  return -60.0 / slope;
}

std::vector<float> impulse_response(double rate, const ParamMap& params, double seconds) {
  auto verb = create_builtin("reverb");
  verb->prepare(float(rate), 512);
  verb->set_params(params);
  std::vector<float> l(std::size_t(seconds * rate), 0.0f), r = l;
  l[0] = r[0] = 1.0f;
  run(*verb, l, r, 512);
  for (std::size_t i = 0; i < l.size(); ++i) l[i] = 0.5f * (l[i] + r[i]);
  return l;
}

TEST(ReverbDecay, HighFrequencyDecayDoesNotDependOnTheSampleRate) {
  for (double algo : {1.0, 2.0, 5.0})
    for (double mod_depth : {0.0, 0.3}) {
      const ParamMap params{{"algo", algo},  {"decay_s", 6.0},        {"mix", 1.0},
                            {"early", 0.0},  {"mod_depth", mod_depth}, {"damping", 0.4}};
      std::vector<double> highs, mids;
      for (double rate : {44100.0, 48000.0, 96000.0}) {
        const std::vector<float> ir = impulse_response(rate, params, algo == 5.0 ? 10.0 : 8.0);
        highs.push_back(t30(ir, rate, 4000.0));
        mids.push_back(t30(ir, rate, 1000.0));
      }
      SCOPED_TRACE("algo " + std::to_string(int(algo)) + " mod_depth " + std::to_string(mod_depth) +
                   ": T30 at 4 kHz " + std::to_string(highs[0]) + " / " + std::to_string(highs[1]) + " / " +
                   std::to_string(highs[2]) + " s");
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(highs[k] / highs[0], 1.0, 0.08) << k;
        // In the middle of the band damping barely acts: the tail falls 60 dB
        // in the decay time it was given.
        EXPECT_NEAR(mids[k], 6.0, 0.3) << k;
      }
    }
}

}  // namespace
}  // namespace vornell
