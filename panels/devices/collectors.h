#pragma once
// Small list makers of fixed drawings (the saturator's unity line, the
// microphone holder, the undo and redo arrow shafts) and the biquads of a
// list of filter settings for response curves. Pure; each result is
// allocated once at its final size.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/dsp/biquad.h"

namespace vornell {

struct CollectedPoint {
  float x = 0, y = 0;
  bool operator==(const CollectedPoint&) const = default;
};

// Indices first..last, both included; empty when first > last.
struct IndexRange {
  int32_t first = 0, last = -1;
};

struct FilterSpec {
  float freq = 1000;
  float q = 0.707f;
  uint8_t kind = 2;  // a design_biquad kind
  float gain_db = 0;
};

struct BiquadFilter {
  BiquadCoeffs c;
  float s1 = 0, s2 = 0;
};

std::vector<CollectedPoint> collect_diagonal_points(float ox, float oy, float sx, float sy, IndexRange range);
std::vector<CollectedPoint> collect_arc_points(float cx, float cy, float r, IndexRange range);
std::vector<CollectedPoint> collect_arrow_arc_points(float cx, float cy, float s, IndexRange range);
std::vector<BiquadFilter> collect_band_coefficients(std::span<const FilterSpec> specs, float sample_rate);

// The summed magnitude response in dB of the specs' filters at `f` Hz.
float filter_list_response_db(std::span<const FilterSpec> specs, float sample_rate, float f);
// The same of filters already designed (for curves of many points).
float biquad_list_response_db(std::span<const BiquadFilter> filters, float sample_rate, float f);

}  // namespace vornell
