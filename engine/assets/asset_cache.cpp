#include "engine/assets/asset_cache.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vornell {

std::vector<std::string> load_missing_assets(AssetCache& cache, std::span<const AssetSource> sources,
                                             double engine_rate) {
  std::vector<std::string> warnings;
  for (const AssetSource& src : sources) {
    if (cache.count(src.id)) continue;
    auto loaded = load_audio_resampled(src.path, engine_rate);
    if (!loaded) {
      warnings.push_back("missing audio " + src.path.string() + ": " + loaded.error());
      continue;
    }
    cache.emplace(src.id, std::move(loaded->first));
  }
  return warnings;
}

AssetPeaks asset_peaks(const DecodedAudio& audio, uint64_t columns) {
  const uint64_t n = audio.channels.empty() ? 0 : audio.channels.front().size();
  const uint64_t k =
      columns == 0 ? 1 : std::min<uint64_t>({columns, std::max<uint64_t>(n, 1), 20000});
  AssetPeaks peaks;
  peaks.min.assign(k, 0.0f);
  peaks.max.assign(k, 0.0f);
  if (audio.channels.empty()) return peaks;
  for (uint64_t i = 0; i < k; ++i) {
    // n * i stays far inside 64 bits: n is at most a few billion frames and
    // k at most 20000.
    const uint64_t s = n * i / k;
    const uint64_t e = std::min(n, std::max(s + 1, n * (i + 1) / k));
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    bool any = false;
    for (const auto& ch : audio.channels) {
      const uint64_t end = std::min<uint64_t>(e, ch.size());  // never past a short channel
      for (uint64_t f = s; f < end; ++f) {
        const float v = ch[f];
        if (std::isnan(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        any = true;
      }
    }
    if (any) {
      peaks.min[i] = lo;
      peaks.max[i] = hi;
    }
  }
  return peaks;
}

Result<nlohmann::json> asset_peaks_command(const AssetCache& cache, const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("asset") || !args["asset"].is_string()) {
    return fail("missing 'asset'");
  }
  uint64_t bins = 2000;
  // A count of any other type counts as absent.
  if (args.contains("bins") && args["bins"].is_number()) {
    const double v = args["bins"].get<double>();
    if (std::isnan(v) || v <= 0.0) {
      bins = 0;
    } else {
      bins = v >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(v);
    }
  }
  const auto it = cache.find(args["asset"].get<std::string>());
  if (it == cache.end() || !it->second) return fail("no such asset");
  AssetPeaks peaks = asset_peaks(*it->second, bins);
  nlohmann::json out = nlohmann::json::object();
  out["min"] = std::move(peaks.min);
  out["max"] = std::move(peaks.max);
  return out;
}

}  // namespace vornell
