#pragma once
// The plugin helper process: a second start of a helper executable that
// serves one plugin to the host over the helper link and the shared block.
#include <optional>
#include <string>
#include <vector>

namespace vornell {

// Start-up hook after the scan role: a process whose first argument is
// "--vornell-plugin-host" serves one plugin and never returns.
void maybe_run_plugin_helper(int argc, char** argv);
// Returns only on a start-up failure: 2 for bad arguments, 3 otherwise.
int plugin_helper_main(const std::vector<std::string>& args);
// The executable to start as a helper, if any.
std::optional<std::string> find_plugin_helper();

// VORNELL_HELPER_SNAPSHOT_MS: 3000 unless a decimal unsigned number.
unsigned long long snapshot_interval_ms(const char* value);
// FNV-1a, 64 bits.
unsigned long long fnv1a64(const unsigned char* data, unsigned long long size);

}  // namespace vornell
