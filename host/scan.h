#pragma once
// Plugin scanning: listing plugin files, describing one file in a scan
// helper process (a second start of a helper executable that describes one
// file, writes the result and ends), the architecture check, and the driver
// that keeps plugins.json up to date.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "host/records.h"
#include "plugins/catalogue.h"

namespace vornell {

struct ScanOutcome {
  enum Kind { Found, Crashed, Unavailable } kind = Found;
  std::vector<PluginInfo> plugins;  // Found
  std::string text;                 // Crashed, Unavailable
};

// Start-up hook: with exactly five arguments whose second is
// "--vornell-scan-one" this process is a scan helper and never returns.
void maybe_run_scan_helper(int argc, char** argv);
// The helper's work; argv as above.
Status run_scan_one(const std::vector<std::string>& args);

std::optional<std::string> find_scan_helper(const std::optional<std::string>& helper_override);
ScanOutcome scan_plugin_file(const std::string& helper, const FileRef& file, std::chrono::nanoseconds time_limit);

Result<std::vector<FileRef>> list_plugin_files();
std::string describe_plugin_file(std::string_view format, std::string_view id);
Result<std::vector<PluginInfo>> parse_scan_result(std::string_view bytes);
PluginInfo plugin_info_from_raw(const RawDesc& desc);
bool matches_skip_pattern(const FileRef& file, const std::vector<std::string>& patterns);

// None, or "built for <arch> only; this host is x86_64".
std::optional<std::string> check_plugin_architecture(const FileRef& file);

struct ScanOptions {
  std::vector<std::string> skip_list;
  std::optional<std::string> helper_override;
  std::chrono::nanoseconds timeout = std::chrono::seconds(20);
  bool retry_failed = false;
};

struct ScanProgress {
  uint64_t done = 0;
  uint64_t total = 0;
  std::string file;
};

// The progress a scan publishes, read by whoever shows it.
struct ScanProgressSlot {
  std::mutex mutex;
  std::optional<ScanProgress> progress;
};

Result<std::vector<PluginInfo>> scan_plugins(const std::string& catalogue_path, const ScanOptions& options,
                                             ScanProgressSlot& progress);
Status record_scan_outcome(Cache& cache, const std::string& catalogue_path, const FileRef& file,
                           const ScanOutcome& outcome, uint64_t position, uint64_t total,
                           ScanProgressSlot& progress);
bool needs_scan(const std::map<std::string, FileEntry>& files, const ScanOptions& options, const FileRef& file);

}  // namespace vornell
