#include "panels/devices/collectors.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace vornell {

namespace {
constexpr float kPi = 3.1415927f;

std::size_t range_size(IndexRange r) {
  return r.first > r.last ? 0 : std::size_t(int64_t(r.last) - int64_t(r.first) + 1);
}

template <class F>
std::vector<CollectedPoint> collect(IndexRange range, F point) {
  std::vector<CollectedPoint> out;
  out.reserve(range_size(range));
  for (int64_t i = range.first; i <= range.last; ++i) out.push_back(point(float(i)));
  return out;
}
}  // namespace

std::vector<CollectedPoint> collect_diagonal_points(float ox, float oy, float sx, float sy, IndexRange range) {
  return collect(range, [&](float i) {
    const float t = i / 50.0f - 1.0f;
    const float c = std::min(std::max(t, -1.25f), 1.25f);
    return CollectedPoint{t * sx + ox, (oy + 6.0f) - c * sy};
  });
}

std::vector<CollectedPoint> collect_arc_points(float cx, float cy, float r, IndexRange range) {
  return collect(range, [&](float i) {
    const float th = (i * kPi) / 12.0f;
    return CollectedPoint{std::cos(th) * r + cx, std::sin(th) * r + cy};
  });
}

std::vector<CollectedPoint> collect_arrow_arc_points(float cx, float cy, float s, IndexRange range) {
  return collect(range, [&](float i) {
    const float th = ((i / 10.0f) * kPi) * 0.95f + kPi;
    return CollectedPoint{(std::cos(th) * 5.0f) * s + cx, (std::sin(th) * 5.0f + cy) + 2.0f};
  });
}

std::vector<BiquadFilter> collect_band_coefficients(std::span<const FilterSpec> specs, float sample_rate) {
  std::vector<BiquadFilter> out;
  out.reserve(specs.size());
  for (const FilterSpec& s : specs) {
    BiquadFilter f;
    f.c = design_biquad(s.kind, sample_rate, s.freq, s.q, s.gain_db);
    out.push_back(f);
  }
  return out;
}

float filter_list_response_db(std::span<const FilterSpec> specs, float sample_rate, float f) {
  return biquad_list_response_db(collect_band_coefficients(specs, sample_rate), sample_rate, f);
}

float biquad_list_response_db(std::span<const BiquadFilter> filters, float sample_rate, float f) {
  const double w = 2.0 * 3.14159265358979323846 * double(f) / double(std::max(sample_rate, 1.0f));
  const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
  double db = 0;
  for (const BiquadFilter& b : filters) {
    const std::complex<double> num = double(b.c.b0) + double(b.c.b1) * z1 + double(b.c.b2) * z2;
    const std::complex<double> den = 1.0 + double(b.c.a1) * z1 + double(b.c.a2) * z2;
    db += 20.0 * std::log10(std::max(std::abs(num) / std::max(std::abs(den), 1e-30), 1e-12));
  }
  return float(db);
}

}  // namespace vornell
