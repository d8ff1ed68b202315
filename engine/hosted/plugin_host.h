#pragma once
// The plugin host service the engine sees: the catalogue of scanned
// plugins, the user's skip rules, crash records, scans, and loading a
// plugin in a helper process of its own or inside the program.
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <span>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/hosted/plugin_instance.h"
#include "host/isolate/client.h"
#include "host/scan.h"
#include "plugins/catalogue.h"
#include "plugins/crash_records.h"

namespace vornell {

class Engine;
class BackgroundPlugin;

struct LoadOptions {
  std::string name;  // display name; empty: the catalogue's
  bool isolate = true;
};

// A second, shareable view of the registry for short jobs of other parts of
// the program: the catalogue as on disk and the pre-load check.
class RegistryHandle {
 public:
  RegistryHandle(std::string cache_path, std::vector<std::string> skip_rules, std::shared_ptr<CrashRecords> records)
      : cache_path_(std::move(cache_path)), skip_rules_(std::move(skip_rules)), records_(std::move(records)) {}
  std::vector<CatalogueEntry> catalogue();
  // A reason the plugin must not be opened, or nothing.
  std::optional<std::string> check(const std::string& uid);
  Result<std::unique_ptr<BackgroundPlugin>> open_background(const std::string& uid, double sample_rate,
                                                            uint32_t max_block);

 private:
  std::string cache_path_;
  std::vector<std::string> skip_rules_;
  std::shared_ptr<CrashRecords> records_;
  std::mutex mutex_;
  std::vector<CatalogueEntry> cached_;
  std::optional<int64_t> stamp_;
};

// A plugin opened for a short job of another part of the program, in a
// low-priority helper of its own, rendering offline. Dropping it ends the
// helper.
class BackgroundPlugin {
 public:
  BackgroundPlugin(std::shared_ptr<HelperLink> link, std::string uid, std::shared_ptr<CrashRecords> records)
      : link_(std::move(link)), uid_(std::move(uid)), records_(std::move(records)) {}
  bool is_instrument() const { return link_->info.is_instrument; }
  Status render(std::span<float> left, std::span<float> right, std::span<const MidiEvent> events);
  void reset() { link_->reset(); }
  Result<std::vector<float>> param_values();
  void set_param(uint32_t index, float value) { link_->set_param(index, value); }
  Result<std::vector<uint8_t>> get_state() { return link_->get_state(); }
  Status set_state(const std::vector<uint8_t>& bytes) { return link_->set_state(bytes); }
  Result<Programs> programs() { return link_->programs(); }
  Status set_program(uint32_t index) { return link_->set_program(index); }
  // Fails, and ends the helper, when the plugin opened windows of its own.
  Status check_windows();
  Status open_quiet(const std::string& title) {
    quiet_used_ = true;
    return link_->editor_open_quiet(title);
  }
  const std::shared_ptr<HelperLink>& link() const { return link_; }

 private:
  std::string gone_text();
  std::shared_ptr<HelperLink> link_;
  std::string uid_;
  std::shared_ptr<CrashRecords> records_;
  std::mutex crash_mutex_;
  bool crash_counted_ = false;
  std::atomic<bool> quiet_used_{false};
};

// The text for a window report's "stray" windows, or nothing.
std::optional<std::string> stray_window_error(const nlohmann::json& windows);

class PluginHost {
 public:
  PluginHost(std::string cache_path, std::vector<std::string> skip_rules, std::shared_ptr<CrashRecords> records,
             std::vector<CatalogueEntry> catalogue);
  virtual ~PluginHost() = default;

  std::vector<CatalogueEntry> plugins();
  Result<std::vector<CatalogueEntry>> scan();
  Result<std::vector<CatalogueEntry>> rescan_failed(bool retry_failed, const std::optional<std::string>& filter);
  nlohmann::json scan_status();
  Result<std::shared_ptr<PluginInstance>> load(const std::string& uid, double sample_rate, uint32_t max_block);
  Result<std::shared_ptr<PluginInstance>> load_with(const std::string& uid, double sample_rate, uint32_t max_block,
                                                    const LoadOptions& options);
  std::shared_ptr<RegistryHandle> registry_handle() { return registry_; }
  const std::shared_ptr<CrashRecords>& crash_records() const { return records_; }

 private:
  Result<std::vector<CatalogueEntry>> run_scan(bool retry_failed);

  std::string cache_path_;
  std::vector<std::string> skip_rules_;
  std::shared_ptr<CrashRecords> records_;
  std::shared_ptr<RegistryHandle> registry_;
  std::mutex catalogue_mutex_;
  std::vector<CatalogueEntry> catalogue_;
  ScanProgressSlot progress_;
  bool in_process_allowed_ = true;
};

// One plugin per name and vendor (VST3 first), sorted by lower-case name.
std::vector<CatalogueEntry> build_catalogue(const std::vector<PluginInfo>& plugins);

// The catalogue of the host opened last, read without the engine lock (its
// own lock only): empty when none is open.
std::vector<CatalogueEntry> current_catalogue();
// A scanned plugin by exact uid, else by whole name, else by part of its
// name (letter case ignored for names).
std::optional<CatalogueEntry> find_scanned_plugin(const std::vector<CatalogueEntry>& catalogue,
                                                  const std::string& name);

// plugins.json in the settings folder.
std::string plugins_json_path();
// On the process main thread: starts the shim, builds the service from the
// files beside cache_path and hands it to the engine. The number of known
// plugins, or why hosting is unavailable.
Result<size_t> open_plugin_registry(Engine& engine, const std::string& cache_path);

}  // namespace vornell
