#pragma once
// Inside the assets module only: the converter without its fallbacks.
#include <optional>
#include <vector>

namespace vornell::detail {

// The conversion of resample_channels, or nothing where resample_channels
// would return its input unchanged. Throws std::bad_alloc when memory runs out.
std::optional<std::vector<std::vector<float>>> convert_channels(
    const std::vector<std::vector<float>>& channels, double in_rate, double out_rate);

}  // namespace vornell::detail
