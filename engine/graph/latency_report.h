#pragma once
// The delay-compensation report of `latency_get`, and the comparison the
// latency watcher makes between the graph in use and what plugins say now.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/graph/compensation.h"

namespace vornell {

struct Project;

// The answer of `latency_get` for the project the summary was built from.
nlohmann::json pdc_report(const Project& project, const PdcSummary& summary);

// True when the graph was built with a different latency for this device
// (devices the graph does not use never count). Both sides are clamped.
bool latency_differs(const PdcSummary& summary, const std::string& device_id, std::uint64_t reported);

}  // namespace vornell
