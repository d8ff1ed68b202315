#pragma once
// The engine's decoded audio of the open project's assets, and the waveform
// overview the user interface draws from it.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/decoded_audio.h"
#include "engine/core/result.h"

namespace vornell {

// Asset id (such as "ast_k3m9qz") to the asset's audio at the engine rate.
// Lives under the engine lock; readers copy the shared pointer and may keep
// using the audio after the lock is released.
using AssetCache = std::unordered_map<std::string, SharedAudio>;

// One project asset to load: its record id and the file that holds it.
struct AssetSource {
  std::string id;
  std::filesystem::path path;
};

// Loads, one after another through load_audio_resampled at engine_rate, every
// source whose id is not in the cache yet. A load that fails leaves the asset
// out of the cache and yields the warning "missing audio <path>: <reason>";
// the warnings come back in source order.
std::vector<std::string> load_missing_assets(AssetCache& cache, std::span<const AssetSource> sources,
                                             double engine_rate);

// The minimum and the maximum of each column, over all channels.
struct AssetPeaks {
  std::vector<float> min;
  std::vector<float> max;
};

// Waveform overview in `columns` columns: 1 when 0 is asked, otherwise at most
// 20000 and never more than the frames. Values that are not numbers are
// skipped; an empty column reads 0. One pass over the frames; cannot fail.
AssetPeaks asset_peaks(const DecodedAudio& audio, uint64_t columns);

// Handler of the command `asset_peaks`: args {"asset": id (required),
// "bins": number (default 2000, also when not a number; negative counts as
// 0, fractions cut off)}.
// Returns {"min": [...], "max": [...]} or "no such asset". Call it with the
// engine lock held (it reads the cache) or on a copy of the cache.
Result<nlohmann::json> asset_peaks_command(const AssetCache& cache, const nlohmann::json& args);

}  // namespace vornell
