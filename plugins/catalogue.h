#pragma once
// plugins.json: every plugin that scanning found and the outcome for every
// listed plugin file; the user's skip rules (scan-skip.txt) and the journal
// of an in-process scan.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace vornell {

struct PluginInfo {
  std::string uid;
  std::string name;
  std::string vendor;
  std::string format;  // "VST3" or "AU"
  std::string category;
  bool is_instrument = false;
  uint32_t num_inputs = 0;
  uint32_t num_outputs = 0;
  std::string path;
  std::string version;

  // format "|" path: the file the plugin belongs to.
  std::string file_key() const { return format + "|" + path; }
  bool operator==(const PluginInfo&) const = default;
};

struct FileEntry {
  int64_t stamp = 0;
  std::string status;  // "ok", "crashed" or "unavailable"
  std::string detail;
  bool operator==(const FileEntry&) const = default;
};

struct Cache {
  uint32_t version = 1;
  std::vector<PluginInfo> plugins;
  std::map<std::string, FileEntry> files;  // file key -> outcome
};

struct CatalogueEntry {
  std::string uid, name, vendor, format, category;
  bool is_instrument = false;
};
CatalogueEntry catalogue_entry(const PluginInfo& info);

struct FailedFile {
  std::string format, file, status, detail;
};

// Never fails: a missing, damaged or foreign file gives the empty catalogue.
Cache load_scan_cache(const std::string& path);
// Written beside the target under a temporary name, then renamed over it.
Status save_scan_cache(const Cache& cache, const std::string& path);
// The exact text save_scan_cache writes.
std::string scan_cache_text(const Cache& cache);
std::vector<FailedFile> failed_files(const std::string& path);

std::vector<std::string> read_skip_rules(std::string_view text);
// plugins.json's companions in the same folder.
std::string skip_rules_path(const std::string& catalogue_path);
std::string journal_path(const std::string& catalogue_path);

struct JournalLine {
  int64_t stamp = 0;
  std::string file_key;
};
std::vector<JournalLine> read_journal(std::string_view text);
Status write_journal(const std::string& path, int64_t stamp, const std::string& file_key);

// Whole-file read; nullopt when it cannot be read.
std::optional<std::string> read_file_bytes(const std::string& path);
// "<path>: <system message>" for the last failed system call.
std::string os_error_text(const std::string& path, int error);

}  // namespace vornell
