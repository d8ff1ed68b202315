#pragma once
// Diagnostics go to standard error only, prefixed "vornell: ". Never call
// these from the audio thread.
#include <string_view>

namespace vornell {

void log_line(std::string_view text);

}  // namespace vornell
