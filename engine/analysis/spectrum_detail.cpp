#include "engine/analysis/spectrum_detail.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/report.h"
#include "engine/analysis/spectral.h"
#include "engine/dsp/vocoder/pvoc_band.h"

namespace vornell {

using nlohmann::json;

const std::array<float, 29> THIRD_OCTAVE_BANDS = {25.0f,   31.5f,   40.0f,   50.0f,   63.0f,   80.0f,   100.0f,  125.0f,
                                                  160.0f,  200.0f,  250.0f,  315.0f,  400.0f,  500.0f,  630.0f,  800.0f,
                                                  1000.0f, 1250.0f, 1600.0f, 2000.0f, 2500.0f, 3150.0f, 4000.0f, 5000.0f,
                                                  6300.0f, 8000.0f, 10000.0f, 12500.0f, 16000.0f};

namespace {

constexpr std::size_t kFrame = 4096;
constexpr std::size_t kHop = 1024;
constexpr float kEdge = 1.122462f;

std::size_t round_bin(float v) {
  const float r = std::round(v);
  return r > 0.0f ? static_cast<std::size_t>(r) : 0;
}

double level_or_floor(double mean) { return mean <= 1e-12 ? -120.0 : 10.0 * std::log10(mean); }
json r1(double x) { return json_number(round_to(x, 1)); }
json r2(double x) { return json_number(round_to(x, 2)); }

// Sorts with NaN values last so the sort never fails on them.
void sort_levels(std::vector<float>& v) {
  std::sort(v.begin(), v.end(), [](float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  });
}

// Frames of 4096 with hop 1024 of two signals: their band energies per frame,
// and a hook that sees both spectra.
template <typename PerFrame>
void band_frames(std::span<const float> a, std::span<const float> b, float rate, BandFrames& ea, BandFrames& eb,
                 PerFrame&& per_frame) {
  const std::array<BinRange, kBandCount> ranges = band_bin_ranges(rate);
  const std::vector<float> w = periodic_hann(kFrame);
  FftPlan plan(kFrame, true);
  std::vector<std::complex<float>> wa(kFrame), wb(kFrame), sa(kFrame), sb(kFrame);
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t s = 0; s + kFrame <= n; s += kHop) {
    for (std::size_t j = 0; j < kFrame; ++j) {
      wa[j] = {a[s + j] * w[j], 0.0f};
      wb[j] = {b[s + j] * w[j], 0.0f};
    }
    plan.execute(wa.data(), sa.data());
    plan.execute(wb.data(), sb.data());
    ea.push_back(band_energies(sa, ranges, kBandEnergyScale));
    eb.push_back(band_energies(sb, ranges, kBandEnergyScale));
    per_frame(sa, sb);
  }
}

double mean_energy(const BandFrames& e, std::size_t band, std::size_t frames) {
  double sum = 0.0;
  for (const auto& f : e) sum += f[band];
  return sum / static_cast<double>(std::max<std::size_t>(frames, 1));
}

}  // namespace

std::array<BinRange, kBandCount> band_bin_ranges(float rate) {
  std::array<BinRange, kBandCount> out{};
  for (std::size_t b = 0; b < kBandCount; ++b) {
    std::size_t lo, hi;
    if (b < 29) {
      const float c = THIRD_OCTAVE_BANDS[b];
      lo = round_bin(c / kEdge * 4096.0f / rate);
      hi = round_bin(c * kEdge * 4096.0f / rate);
    } else {
      const SpectrumBand& band = SPECTRUM_BANDS[b - 29];
      lo = round_bin(band.low_hz * 4096.0f / rate);
      hi = round_bin(band.high_hz * 4096.0f / rate);
    }
    if (lo == 0) lo = 1;
    lo = std::min<std::size_t>(lo, 2048);
    if (hi > 2047) hi = 2048;
    hi = std::max(hi, lo + 1);
    out[b] = {lo, hi};
  }
  return out;
}

std::array<float, kBandCount> band_energies(std::span<const std::complex<float>> spectrum,
                                            const std::array<BinRange, kBandCount>& ranges, float scale) {
  std::array<float, kBandCount> out{};
  for (std::size_t b = 0; b < kBandCount; ++b) {
    float sum = 0.0f;
    for (std::size_t k = ranges[b].lo; k < ranges[b].hi && k < spectrum.size(); ++k)
      sum += spectrum[k].real() * spectrum[k].real() + spectrum[k].imag() * spectrum[k].imag();
    out[b] = sum * scale;
  }
  return out;
}

std::vector<float> mid_channel(std::span<const float> left, std::span<const float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = (left[i] + right[i]) * 0.5f;
  return out;
}

std::vector<float> side_channel(std::span<const float> left, std::span<const float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = (left[i] - right[i]) * 0.5f;
  return out;
}

json spectrum_detail(std::span<const float> left, std::span<const float> right, float rate) {
  const std::size_t n = std::min(left.size(), right.size());
  if (n < kFrame) return json{{"note", "too short for the closer look"}};
  const std::vector<float> mid = mid_channel(left, right);
  const std::vector<float> side = side_channel(left, right);
  BandFrames em, es;
  band_frames(mid, side, rate, em, es, [](auto&, auto&) {});
  const std::size_t frames = em.size();

  std::array<double, kBandCount> level{}, loud{}, width{};
  std::vector<float> totals(frames);
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const double m = mean_energy(em, b, frames), s = mean_energy(es, b, frames), t = m + s;
    level[b] = level_or_floor(t);
    if (t <= 1e-12) {
      loud[b] = 0.0;
    } else {
      for (std::size_t f = 0; f < frames; ++f) totals[f] = em[f][b] + es[f][b];
      sort_levels(totals);
      const float p = totals[(frames - 1) * 99 / 100];
      const double pl = p <= 1e-12f ? -120.0 : 10.0 * std::log10(static_cast<double>(p));
      loud[b] = pl - 10.0 * std::log10(t);
    }
    width[b] = m <= 1e-12 ? 0.0 : std::sqrt(s / m);
  }

  json bands = json::object();
  for (std::size_t i = 0; i < 7; ++i)
    bands[SPECTRUM_BANDS[i].name] = json{{"level_dbfs", r1(level[29 + i])},
                                         {"loud_moments_over_average_db", r1(loud[29 + i])},
                                         {"width", r2(width[29 + i])}};
  json third = json::object();
  json hz = json::array(), tl = json::array(), tm = json::array(), tw = json::array();
  for (std::size_t b = 0; b < 29; ++b) {
    hz.push_back(THIRD_OCTAVE_BANDS[b]);
    tl.push_back(r1(level[b]));
    tm.push_back(r1(loud[b]));
    tw.push_back(r2(width[b]));
  }
  third["hz"] = std::move(hz);
  third["level_dbfs"] = std::move(tl);
  third["loud_moments_over_average_db"] = std::move(tm);
  third["width"] = std::move(tw);

  const std::size_t second = std::max<std::size_t>(static_cast<std::size_t>(to_count(rate)), 1);
  json seconds = json::array();
  for (std::size_t s = 0; (s + 1) * second <= n; ++s) {
    double sum = 0.0;
    for (std::size_t i = s * second; i < (s + 1) * second; ++i)
      sum += 0.5 * (static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i]);
    seconds.push_back(r1(level_or_floor(sum / static_cast<double>(second))));
  }

  const std::vector<std::uint64_t> onsets = detect_onsets(mid, rate, 1.0f);
  const std::size_t window = static_cast<std::size_t>(to_count(0.05f * rate));
  std::vector<float> hit_levels;
  for (std::uint64_t a : onsets) {
    const std::size_t end = std::min<std::size_t>(a + window, n);
    if (a >= end) {
      hit_levels.push_back(-120.0f);
      continue;
    }
    float pk = 1e-6f;
    for (std::size_t i = a; i < end; ++i) pk = std::max(pk, std::fabs(mid[i]));
    hit_levels.push_back(20.0f * std::log10(pk));
  }
  sort_levels(hit_levels);
  json hits = json::object();
  hits["count"] = hit_levels.size();
  if (hit_levels.empty()) {
    hits["loud_tenth_dbfs"] = hits["median_peak_dbfs"] = hits["quiet_tenth_dbfs"] = hits["spread_db"] = nullptr;
  } else {
    const std::size_t m = hit_levels.size() - 1;
    const double quiet = round_to(hit_levels[m / 10], 1), med = round_to(hit_levels[m * 50 / 100], 1),
                 loud_tenth = round_to(hit_levels[m * 90 / 100], 1);
    hits["quiet_tenth_dbfs"] = json_number(quiet);
    hits["median_peak_dbfs"] = json_number(med);
    hits["loud_tenth_dbfs"] = json_number(loud_tenth);
    hits["spread_db"] = r1(loud_tenth - quiet);
  }

  double sm = 0.0, ss = 0.0, sl = 0.0, sr = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    sm += static_cast<double>(mid[i]) * mid[i];
    ss += static_cast<double>(side[i]) * side[i];
    sl += static_cast<double>(left[i]) * left[i];
    sr += static_cast<double>(right[i]) * right[i];
  }
  const double dn = static_cast<double>(n);
  json stereo = json{{"left_minus_right_db", r1(level_or_floor(sl / dn) - level_or_floor(sr / dn))},
                     {"mid_rms_dbfs", r1(level_or_floor(sm / dn))},
                     {"side_rms_dbfs", r1(level_or_floor(ss / dn))}};

  json out = json::object();
  out["bands"] = std::move(bands);
  out["hits"] = std::move(hits);
  out["level_each_second_dbfs"] = std::move(seconds);
  out["note"] =
      "loud_moments_over_average_db = a band's loudest 1% of moments over its own average (high = hits or spikes "
      "in that band); width = side over mid in that band (0 = mono)";
  out["stereo"] = std::move(stereo);
  out["third_octave"] = std::move(third);
  return out;
}

std::array<double, 29> third_octave_differences(const BandFrames& target, const BandFrames& other, std::size_t frames) {
  std::array<double, 29> out{};
  for (std::size_t b = 0; b < 29; ++b)
    out[b] = round_to(level_or_floor(mean_energy(target, b, frames)) - level_or_floor(mean_energy(other, b, frames)), 1);
  return out;
}

double covered_share_in_bands(const BandFrames& target, const BandFrames& other, std::size_t frames,
                              std::size_t first_band, std::size_t end_band) {
  double total = 0.0, covered = 0.0;
  for (std::size_t b = first_band; b < end_band && b < kBandCount; ++b) {
    const float threshold = static_cast<float>(0.01 * mean_energy(target, b, frames));
    for (std::size_t f = 0; f < frames && f < target.size() && f < other.size(); ++f) {
      const float g = target[f][b];
      if (!(g > threshold)) continue;
      total += g;
      if (other[f][b] > 4.0f * g) covered += g;
    }
  }
  return total > 0.0 ? round_to(covered / total, 2) : 0.0;
}

json compare_spectra(std::span<const float> target, std::span<const float> other, float rate) {
  const std::size_t n = std::min(target.size(), other.size());
  if (n < kFrame) return json{{"note", "too short to compare"}};
  const std::size_t lo = std::max<std::size_t>(1, static_cast<std::size_t>(to_count(81920.0f / rate)));
  const std::size_t hi = std::min<std::size_t>(static_cast<std::size_t>(to_count(614400.0f / rate)), 2048);
  double saa = 0.0, sbb = 0.0, sab = 0.0;
  BandFrames ea, eb;
  band_frames(target.first(n), other.first(n), rate, ea, eb, [&](const auto& a, const auto& b) {
    for (std::size_t k = lo; k <= hi; ++k) {
      saa += a[k].real() * a[k].real() + a[k].imag() * a[k].imag();
      sbb += b[k].real() * b[k].real() + b[k].imag() * b[k].imag();
      sab += a[k].real() * b[k].real() + a[k].imag() * b[k].imag();
    }
  });
  const std::size_t frames = ea.size();
  json bands = json::object();
  for (std::size_t i = 0; i < 7; ++i) {
    const std::size_t b = 29 + i;
    const double diff = level_or_floor(mean_energy(ea, b, frames)) - level_or_floor(mean_energy(eb, b, frames));
    bands[SPECTRUM_BANDS[i].name] = json{{"covered_share", json_number(covered_share_in_bands(ea, eb, frames, b, b + 1))},
                                         {"level_difference_db", r1(diff)}};
  }
  json hz = json::array(), diffs = json::array();
  const std::array<double, 29> d = third_octave_differences(ea, eb, frames);
  for (std::size_t b = 0; b < 29; ++b) {
    hz.push_back(THIRD_OCTAVE_BANDS[b]);
    diffs.push_back(json_number(d[b]));
  }
  json out = json::object();
  out["bands"] = std::move(bands);
  out["covered_share"] = json_number(covered_share_in_bands(ea, eb, frames, 0, 29));
  out["low_end_correlation"] = saa * sbb > 0.0 ? r2(sab / std::sqrt(saa * sbb)) : json(0.0);
  out["note"] =
      "level_difference_db = the target minus the other, band by band; covered_share = share of the target's "
      "energy that sits 6 dB or more under the other in the same band at the same moment (0 = always in the "
      "clear); low_end_correlation below 150 Hz: near 1 = the lows add, below 0 = they cancel (check polarity)";
  out["third_octave"] = json{{"hz", std::move(hz)}, {"level_difference_db", std::move(diffs)}};
  return out;
}

}  // namespace vornell
