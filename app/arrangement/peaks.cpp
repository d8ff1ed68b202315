#include "app/arrangement/peaks.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/arrangement/clip_paint.h"

namespace vornell {

uint64_t peak_columns_for(double duration) {
  if (!(duration > 0) || !std::isfinite(duration)) return 4000;
  return static_cast<uint64_t>(std::clamp(std::ceil(duration * 400.0), 2000.0, 20000.0));
}

std::shared_ptr<const PeakLevels> request_asset_peaks(App& app, const std::string& asset_id) {
  auto& cache = app.arrange.peak_cache;
  auto it = cache.find(asset_id);
  if (it != cache.end()) {
    if (it->second.data || app.frame_time - it->second.requested_at < 2.0) return it->second.data;
  }
  double duration = 0;
  const Project& p = *app.snapshot();
  if (auto a = p.assets.find(asset_id); a != p.assets.end()) duration = a->second.duration;
  cache[asset_id].requested_at = app.frame_time;
  app.send_command_threaded(
      "asset_peaks", nlohmann::json{{"asset", asset_id}, {"bins", peak_columns_for(duration)}},
      [asset_id](App& a, CommandResult r) {
        // A failed request is asked again later (the asset may still be loading).
        if (!r.ok() || !r->is_object()) return;
        PeakData d;
        try {
          d.min = (*r).value("min", std::vector<float>{});
          d.max = (*r).value("max", std::vector<float>{});
        } catch (const std::exception&) {
          return;
        }
        a.arrange.peak_cache[asset_id].data = build_peak_levels(std::move(d));
      });
  return nullptr;
}

}  // namespace vornell
