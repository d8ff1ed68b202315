#pragma once
// The waveform peaks of the project's assets, asked of the engine once per
// asset on a worker and kept by asset id; painting never decodes audio.
#include <memory>
#include <string>

#include "app/arrangement/arrange_state.h"

namespace vornell {

class App;

// Columns asked for an asset: 400 per second, 2000 .. 20000 (4000 without a
// known duration).
uint64_t peak_columns_for(double duration);

// The cached peaks of the asset, or none while they are being fetched (the
// first call asks; a pending request is not repeated within 2 s).
std::shared_ptr<const PeakLevels> request_asset_peaks(App& app, const std::string& asset_id);

}  // namespace vornell
