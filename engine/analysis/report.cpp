#include "engine/analysis/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/analysis/loudness_stats.h"
#include "engine/analysis/spectral.h"

namespace vornell {

using nlohmann::json;

const std::array<SpectrumBand, 7> SPECTRUM_BANDS = {{{"sub_20_60", 20.0f, 60.0f},
                                                      {"bass_60_250", 60.0f, 250.0f},
                                                      {"low_mid_250_500", 250.0f, 500.0f},
                                                      {"mid_500_2k", 500.0f, 2000.0f},
                                                      {"high_mid_2k_5k", 2000.0f, 5000.0f},
                                                      {"presence_5k_10k", 5000.0f, 10000.0f},
                                                      {"air_10k_20k", 10000.0f, 20000.0f}}};

double round_to(double x, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(x * scale) / scale;
}

json json_number(double x) { return std::isfinite(x) ? json(x) : json(nullptr); }

std::string shortest_decimal(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

namespace {

double level_db(double mean_square) { return mean_square <= 1e-12 ? -120.0 : 10.0 * std::log10(mean_square); }
json r1(double x) { return json_number(round_to(x, 1)); }
json r2(double x) { return json_number(round_to(x, 2)); }

struct Resonance {
  float hz;
  float ratio_db;
};

std::vector<Resonance> find_resonances(const std::vector<float>& a, float rate) {
  std::vector<Resonance> found;
  const std::size_t b_lo = static_cast<std::size_t>(to_count(409600.0f / rate));
  const std::size_t b_hi = std::min<std::size_t>(static_cast<std::size_t>(to_count(49152000.0f / rate)), 2049);
  for (std::size_t w = std::max<std::size_t>(b_lo, 1); w < b_hi; ++w) {
    const std::size_t lo = static_cast<std::size_t>(to_count(static_cast<float>(w) / 1.4f));
    const std::size_t hi = std::min<std::size_t>(static_cast<std::size_t>(to_count(static_cast<float>(w) * 1.4f)), 2048);
    float sum = 0.0f;
    for (std::size_t k = lo; k <= hi; ++k) sum += a[k] * a[k];
    const float mean = sum / static_cast<float>(hi - lo + 1);
    if (!(a[w] >= a[w - 1] && a[w] >= a[std::min<std::size_t>(w, 2047) + 1] && mean > 0.0f)) continue;
    const float ratio = 10.0f * std::log10(a[w] * a[w] / mean);
    if (ratio > 9.0f) found.push_back({static_cast<float>(w) * rate * 0.000244140625f, ratio});
  }
  std::stable_sort(found.begin(), found.end(), [](const Resonance& x, const Resonance& y) { return x.ratio_db > y.ratio_db; });
  if (found.size() > 5) found.resize(5);
  return found;
}

json estimate_key(const std::vector<float>& a, float rate) {
  float chroma[12] = {};
  for (std::size_t k = 1; k <= 2048; ++k) {
    const float f = static_cast<float>(k) * rate * 0.000244140625f;
    if (!(f >= 55.0f && f <= 5000.0f)) continue;
    const float note = std::round(12.0f * std::log2(f / 440.0f) + 69.0f);
    int pc = static_cast<int>(note) % 12;
    if (pc < 0) pc += 12;
    chroma[pc] += a[k] * a[k];
  }
  float total = 0.0f;
  for (float c : chroma) total += c;
  if (!(total > 0.0f)) return nullptr;
  static const float kMajor[12] = {6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f, 2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f};
  static const float kMinor[12] = {6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f, 2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f};
  static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  auto pearson = [](const float* x, const float* p) {
    float mx = 0.0f, mp = 0.0f;
    for (int j = 0; j < 12; ++j) {
      mx += x[j];
      mp += p[j];
    }
    mx /= 12.0f;
    mp /= 12.0f;
    float num = 0.0f, sx = 0.0f, sp = 0.0f;
    for (int j = 0; j < 12; ++j) {
      num += (x[j] - mx) * (p[j] - mp);
      sx += (x[j] - mx) * (x[j] - mx);
      sp += (p[j] - mp) * (p[j] - mp);
    }
    const float den = std::sqrt(sx) * std::sqrt(sp);
    return den > 0.0f ? num / den : 0.0f;
  };
  float best = -2.0f;
  int best_tonic = 0;
  bool best_major = true;
  for (int t = 0; t < 12; ++t) {
    float x[12];
    for (int j = 0; j < 12; ++j) x[j] = chroma[(t + j) % 12];
    for (int m = 0; m < 2; ++m) {
      const float r = pearson(x, m == 0 ? kMajor : kMinor);
      if (r > best) {
        best = r;
        best_tonic = t;
        best_major = m == 0;
      }
    }
  }
  return json{{"confidence", r1(best)}, {"key", kNames[best_tonic]}, {"scale", best_major ? "major" : "minor"}};
}

void add_flag(json& flags, const char* id, std::string detail) {
  flags.push_back(json{{"detail", std::move(detail)}, {"id", id}});
}

std::string with_number(std::string_view text, double number) {
  std::string out(text);
  const std::size_t at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, shortest_decimal(number));
  return out;
}

}  // namespace

json analyze_audio(std::span<const float> left, std::span<const float> right, float rate) {
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return json{{"empty", true}, {"note", "nothing to analyze in that range"}};
  left = left.first(n);
  right = right.first(n);
  const double duration = static_cast<double>(n) / static_cast<double>(rate);

  float peak = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::fabs(left[i]) > peak) peak = std::fabs(left[i]);
    if (std::fabs(right[i]) > peak) peak = std::fabs(right[i]);
  }
  if (peak < 0.000001f) return json{{"duration_s", r1(duration)}, {"silent", true}};

  double sum_l2 = 0.0, sum_r2 = 0.0, sum_lr = 0.0, sum_mid = 0.0, sum_side = 0.0;
  std::uint64_t clipped = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double l = left[i], r = right[i];
    sum_l2 += l * l;
    sum_r2 += r * r;
    sum_lr += l * r;
    const double mid = (l + r) * 0.5, side = (l - r) * 0.5;
    sum_mid += mid * mid;
    sum_side += side * side;
    if (std::fabs(left[i]) >= 0.999f) ++clipped;
    if (std::fabs(right[i]) >= 0.999f) ++clipped;
  }
  const double rms_dbfs = level_db((sum_l2 + sum_r2) / (2.0 * static_cast<double>(n)));
  const double peak_dbfs = 20.0 * std::log10(static_cast<double>(peak));
  const double crest = peak_dbfs - rms_dbfs;
  const float tp = std::max(true_peak(left), true_peak(right));
  const LoudnessStats loud = integrated_loudness(left, right, rate);
  const double correlation = sum_l2 * sum_r2 > 0.0 ? sum_lr / std::sqrt(sum_l2 * sum_r2) : 1.0;
  const double width = sum_mid > 0.0 ? std::round(100.0 * std::sqrt(sum_side / sum_mid)) / 100.0 : 0.0;

  std::vector<float> mono(n);
  for (std::size_t i = 0; i < n; ++i) mono[i] = (left[i] + right[i]) * 0.5f;
  const std::size_t chunk = std::max<std::size_t>(static_cast<std::size_t>(to_count(0.05f * rate)), 1);
  std::size_t chunks = 0, silent_chunks = 0;
  std::vector<double> floor_levels;
  for (std::size_t s = 0; s < n; s += chunk) {
    const std::size_t e = std::min(s + chunk, n);
    double ms = 0.0;
    for (std::size_t i = s; i < e; ++i) ms += static_cast<double>(mono[i]) * mono[i];
    const double lv = level_db(ms / static_cast<double>(e - s));
    ++chunks;
    if (lv < -60.0) ++silent_chunks;
    if (lv > -110.0) floor_levels.push_back(lv);
  }
  double noise_floor = -120.0;
  if (floor_levels.size() >= 2) {
    std::sort(floor_levels.begin(), floor_levels.end());
    noise_floor = floor_levels[floor_levels.size() / 10];
  } else if (floor_levels.size() == 1) {
    noise_floor = floor_levels[0];
  }
  const double silence_share = static_cast<double>(silent_chunks) / static_cast<double>(std::max<std::size_t>(chunks, 1));

  json flags = json::array();
  json band_share = json::object();
  double centroid = 0.0;
  json key = nullptr;
  const SpectralFrames sf = stft_magnitudes(mono, 4096, 2048);
  if (!sf.frames.empty()) {
    std::vector<float> a(2049, 0.0f);
    for (const auto& frame : sf.frames)
      for (std::size_t k = 0; k < 2049; ++k) a[k] += frame[k] * frame[k];
    const float frames = static_cast<float>(sf.frames.size());
    for (float& v : a) v = std::sqrt(v / frames);
    double energy = 0.0, weighted = 0.0;
    std::array<double, 7> band{};
    for (std::size_t k = 0; k < 2049; ++k) {
      const double p = static_cast<double>(a[k]) * a[k];
      const float f = static_cast<float>(k) * rate * 0.000244140625f;
      energy += p;
      weighted += p * f;
      for (std::size_t b = 0; b < 7; ++b)
        if (SPECTRUM_BANDS[b].low_hz <= f && f < SPECTRUM_BANDS[b].high_hz) band[b] += p;
    }
    const double e = std::max(energy, 1e-20);
    centroid = std::round(weighted / e);
    std::array<double, 7> share_db{};
    for (std::size_t b = 0; b < 7; ++b) {
      const double share = band[b] / e;
      share_db[b] = share <= 1e-12 ? -120.0 : 10.0 * std::log10(share);
      band_share[SPECTRUM_BANDS[b].name] = r1(share_db[b]);
    }
    const std::vector<Resonance> res = find_resonances(a, rate);
    if (!res.empty()) {
      json list = json::array();
      for (const Resonance& r : res)
        list.push_back(json{{"above_neighbours_db", r1(r.ratio_db)}, {"hz", std::round(r.hz)}});
      band_share["resonances"] = std::move(list);
    }
    const double sub = share_db[0], low_mid = share_db[2], mid = share_db[3], high_mid = share_db[4],
                 presence = share_db[5], air = share_db[6];
    if (low_mid > -9.0 && low_mid > mid + 1.0)
      add_flag(flags, "muddy", with_number("250–500 Hz carries {} dB of the energy, more than the midrange", round_to(low_mid, 1)));
    if (sub > -6.0)
      add_flag(flags, "sub_heavy", with_number("sub band (20–60 Hz) is {} dB of total — consider a high-pass", round_to(sub, 1)));
    if (high_mid > mid && high_mid > -8.0)
      add_flag(flags, "harsh", with_number("2–5 kHz is {} dB of total and louder than the midrange", round_to(high_mid, 1)));
    if (presence > -10.0) add_flag(flags, "sibilant_or_bright", with_number("5–10 kHz is {} dB of total", round_to(presence, 1)));
    if (air < -45.0 && presence < -40.0) add_flag(flags, "dull", "very little energy above 5 kHz");
    key = estimate_key(a, rate);
  }
  if (clipped >= 9) add_flag(flags, "clipping", std::to_string(clipped) + " samples at full scale");
  if (tp > 1.0f) add_flag(flags, "true_peak_over", with_number("inter-sample peak {} dBTP", round_to(20.0 * std::log10(tp), 1)));
  if (noise_floor > -50.0 && silence_share < 0.02 && noise_floor < rms_dbfs - 15.0)
    add_flag(flags, "noisy", with_number("noise floor around {} dBFS and no real silence", round_to(noise_floor, 1)));
  if (correlation < 0.0) add_flag(flags, "phase", with_number("L/R correlation {} — will lose level in mono", round_to(correlation, 1)));
  if (loud.integrated_lufs < -35.0) add_flag(flags, "very_quiet", with_number("{} LUFS", round_to(loud.integrated_lufs, 1)));
  if (crest < 6.0) add_flag(flags, "over_compressed", with_number("crest factor only {} dB", round_to(crest, 1)));

  const std::size_t transients = detect_onsets(mono, rate, 1.0f).size();

  json report = json::object();
  report["clipped_samples"] = clipped;
  report["duration_s"] = r1(duration);
  report["flags"] = std::move(flags);
  report["key_estimate"] = std::move(key);
  report["loudness"] = json{{"crest_db", r1(crest)},
                            {"integrated_lufs", r1(loud.integrated_lufs)},
                            {"loudness_range_lu", r1(loud.loudness_range_lu)},
                            {"peak_dbfs", r1(peak_dbfs)},
                            {"rms_dbfs", r1(rms_dbfs)},
                            {"short_term_max_lufs", r1(loud.short_term_max_lufs)},
                            {"true_peak_dbtp", r1(20.0 * std::log10(static_cast<double>(tp)))}};
  report["noise_floor_dbfs"] = r1(noise_floor);
  report["silence_share"] = r2(silence_share);
  report["spectrum"] = json{{"band_share_db", std::move(band_share)},
                            {"centroid_hz", centroid},
                            {"note", "band_share_db = each band's share of total energy (0 dB would be all of it)"}};
  report["stereo"] = json{{"correlation", r2(correlation)}, {"width", r2(width)}};
  // No beat tracker in this build: the estimate stays empty.
  report["tempo_bpm_estimate"] = nullptr;
  report["tempo_note"] = "from the beat tracker; tempo_detect gives confidence, beats, downbeats and drift";
  report["transients"] = transients;
  return report;
}

}  // namespace vornell
