#pragma once
// How often each isolated plugin's helper crashed, and how often in a row
// while loading: kept in plugin-crashes.json beside plugins.json.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vornell {

struct CrashEntry {
  uint32_t crashes = 0;
  uint32_t load_crashes_in_a_row = 0;
  uint64_t last = 0;
  std::string last_detail;
};

class CrashRecords {
 public:
  // A missing or damaged file gives no records.
  static std::shared_ptr<CrashRecords> load(const std::string& path);

  void record_crash(const std::string& uid, bool during_load, const std::string& detail);
  void clear_load_crashes(const std::string& uid);
  CrashEntry entry(const std::string& uid);
  // Two load crashes in a row switch a plugin off until the user reloads it.
  bool refuses_load(const std::string& uid);

 private:
  void save();  // lock held
  std::string path_;
  std::mutex mutex_;
  std::map<std::string, CrashEntry> entries_;
};

// VORNELL_ISOLATE_BUDGET read once: the share of a block's time an isolated
// plugin gets, 0.05 to 0.95, 0.5 when unset, unreadable or not a number.
double isolate_budget();
double parse_isolate_budget(const char* value);

}  // namespace vornell
