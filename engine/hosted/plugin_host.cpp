#include "engine/hosted/plugin_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/core/paths.h"
#include "engine/hosted/hosted_commands.h"
#include "engine/hosted/hosted_devices.h"
#include "engine/hosted/in_process_plugin.h"
#include "engine/hosted/isolated_plugin.h"
#include "engine/runtime/engine.h"
#include "host/host_plugin.h"
#include "host/isolate/helper.h"
#include "host/main_queue.h"
#include "plugins/plugin_text.h"

namespace vornell {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::optional<int64_t> file_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string beside(const std::string& cache_path, const char* name) {
  return (fs::path(cache_path).parent_path() / name).string();
}

std::mutex g_current_mutex;
std::weak_ptr<PluginHost> g_current;

}  // namespace

std::vector<CatalogueEntry> current_catalogue() {
  std::shared_ptr<PluginHost> host;
  {
    std::lock_guard<std::mutex> lock(g_current_mutex);
    host = g_current.lock();
  }
  return host ? host->plugins() : std::vector<CatalogueEntry>{};
}

std::optional<CatalogueEntry> find_scanned_plugin(const std::vector<CatalogueEntry>& catalogue,
                                                  const std::string& name) {
  for (const auto& e : catalogue)
    if (e.uid == name) return e;
  const std::string lowered = unicode_lower(name);
  for (const auto& e : catalogue)
    if (unicode_lower(e.name) == lowered) return e;
  for (const auto& e : catalogue)
    if (unicode_lower(e.name).find(lowered) != std::string::npos) return e;
  return std::nullopt;
}

std::vector<CatalogueEntry> build_catalogue(const std::vector<PluginInfo>& plugins) {
  std::set<std::pair<std::string, std::string>> vst3;
  for (const auto& p : plugins)
    if (p.format == "VST3") vst3.insert({unicode_lower(p.name), unicode_lower(p.vendor)});
  std::vector<CatalogueEntry> out;
  for (const auto& p : plugins) {
    if (p.format != "VST3" && vst3.count({unicode_lower(p.name), unicode_lower(p.vendor)})) continue;
    out.push_back(catalogue_entry(p));
  }
  std::stable_sort(out.begin(), out.end(), [](const CatalogueEntry& a, const CatalogueEntry& b) {
    return unicode_lower(a.name) < unicode_lower(b.name);
  });
  return out;
}

std::vector<CatalogueEntry> RegistryHandle::catalogue() {
  const auto stamp = file_stamp(cache_path_);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!(stamp_ && stamp && *stamp_ == *stamp)) {
    cached_.clear();
    for (const auto& p : load_scan_cache(cache_path_).plugins) cached_.push_back(catalogue_entry(p));
    stamp_ = stamp;
  }
  return cached_;
}

std::optional<std::string> RegistryHandle::check(const std::string& uid) {
  std::string name, vendor;
  for (const auto& e : catalogue()) {
    if (e.uid == uid) {
      name = e.name;
      vendor = e.vendor;
      break;
    }
  }
  const std::string text = unicode_lower(uid + " " + name + " " + vendor);
  for (const auto& rule : skip_rules_)
    if (text.find(unicode_lower(rule)) != std::string::npos) return "on the user's skip list ('" + rule + "')";
  if (records_->refuses_load(uid)) return std::string("it crashed while loading the last times it was tried");
  return std::nullopt;
}

Result<std::unique_ptr<BackgroundPlugin>> RegistryHandle::open_background(const std::string& uid, double sample_rate,
                                                                          uint32_t max_block) {
  if (auto reason = check(uid)) return fail(*reason);
  SpawnOptions options;
  options.load_timeout = std::chrono::seconds(40);
  options.background = true;
  options.window_watch = [](uint32_t pid) -> std::optional<std::string> {
    if (vh_count_visible_windows(int32_t(pid)) > 0)
      return std::string("it opened a window by itself, most likely a licence or activation prompt");
    return std::nullopt;
  };
  SpawnOutcome started = spawn_plugin_helper(uid, sample_rate, max_block, options);
  if (!started.link) {
    if (started.failure.exit) {
      records_->record_crash(uid, true, started.failure.exit->description);
      return fail("it crashed while loading: its process " + started.failure.exit->description);
    }
    std::string text = started.failure.text;
    if (text.rfind(uid + ": ", 0) == 0) text = text.substr(uid.size() + 2);
    if (text.find("did not answer") != std::string::npos) return fail("it did not finish loading within 40 s");
    return fail(text);
  }
  records_->clear_load_crashes(uid);
  started.link->set_offline(true);
  return std::make_unique<BackgroundPlugin>(started.link, uid, records_);
}

std::string BackgroundPlugin::gone_text() {
  const auto exit = link_->exit();
  const std::string how = exit ? exit->description : "ended";
  std::lock_guard<std::mutex> lock(crash_mutex_);
  if (!crash_counted_) {
    crash_counted_ = true;
    records_->record_crash(uid_, false, how);
  }
  return "it crashed: its process " + how;
}

Status BackgroundPlugin::render(std::span<float> left, std::span<float> right, std::span<const MidiEvent> events) {
  VhTransport transport{};
  transport.bpm = 120.0;
  transport.numerator = 4;
  transport.denominator = 4;
  const BlockResult result = run_helper_block(*link_->state->block, link_->state->exchange, left, right, events,
                                              transport, std::chrono::seconds(20));
  if (result == BlockResult::ok || result == BlockResult::unprocessed) return {};
  if (result == BlockResult::late) {
    link_->state->closing.store(true);
    kill_helper_process(*link_->state);
    return fail("it stopped answering while rendering");
  }
  return fail(gone_text());
}

Result<std::vector<float>> BackgroundPlugin::param_values() {
  auto params = link_->params();
  if (!params) return fail(params.error());
  std::stable_sort(params->begin(), params->end(),
                   [](const ParamInfo& a, const ParamInfo& b) { return a.index < b.index; });
  std::vector<float> out;
  for (const auto& p : *params) out.push_back(p.value);
  return out;
}

Status BackgroundPlugin::check_windows() {
  if (link_->gone()) return fail(gone_text());
  std::optional<std::string> text;
  if (quiet_used_.load()) {
    text = stray_window_error(link_->editor_windows());
  } else if (vh_count_visible_windows(int32_t(link_->state->pid())) > 0) {
    text = "it opened a window by itself, most likely a licence or activation prompt";
  }
  if (!text) return {};
  link_->state->closing.store(true);
  kill_helper_process(*link_->state);
  return fail(*text);
}

std::optional<std::string> stray_window_error(const json& windows) {
  if (!windows.is_object()) return std::nullopt;
  auto stray = windows.find("stray");
  if (stray == windows.end() || !stray->is_array() || stray->empty()) return std::nullopt;
  std::string titles;
  for (const auto& w : *stray) {
    if (!w.is_object()) continue;
    auto title = w.find("title");
    if (title == w.end() || !title->is_string() || title->get<std::string>().empty()) continue;
    if (!titles.empty()) titles += ", ";
    titles += "\"" + title->get<std::string>() + "\"";
  }
  std::string text = "it opened a window of its own";
  if (!titles.empty()) text += " (" + titles + ")";
  return text + " (most likely a licence or activation prompt)";
}

PluginHost::PluginHost(std::string cache_path, std::vector<std::string> skip_rules,
                       std::shared_ptr<CrashRecords> records, std::vector<CatalogueEntry> catalogue)
    : cache_path_(std::move(cache_path)),
      skip_rules_(std::move(skip_rules)),
      records_(std::move(records)),
      registry_(std::make_shared<RegistryHandle>(cache_path_, skip_rules_, records_)),
      catalogue_(std::move(catalogue)) {}

std::vector<CatalogueEntry> PluginHost::plugins() {
  std::lock_guard<std::mutex> lock(catalogue_mutex_);
  return catalogue_;
}

Result<std::vector<CatalogueEntry>> PluginHost::run_scan(bool retry_failed) {
  {
    std::lock_guard<std::mutex> lock(progress_.mutex);
    progress_.progress = ScanProgress{};
  }
  ScanOptions options;
  options.skip_list = skip_rules_;
  options.timeout = std::chrono::seconds(20);
  options.retry_failed = retry_failed;
  auto found = scan_plugins(cache_path_, options, progress_);
  {
    std::lock_guard<std::mutex> lock(progress_.mutex);
    progress_.progress.reset();
  }
  if (!found) return fail(found.error());
  auto catalogue = build_catalogue(*found);
  std::lock_guard<std::mutex> lock(catalogue_mutex_);
  catalogue_ = catalogue;
  return catalogue;
}

Result<std::vector<CatalogueEntry>> PluginHost::scan() { return run_scan(false); }

Result<std::vector<CatalogueEntry>> PluginHost::rescan_failed(bool retry_failed,
                                                              const std::optional<std::string>& filter) {
  if (!filter || filter->empty()) return run_scan(retry_failed);
  const auto text = read_file_bytes(cache_path_);
  json root = text ? json::parse(*text, nullptr, false) : json(json::value_t::discarded);
  if (!text || root.is_discarded()) return fail("there is no scan to retry from yet");
  if (!root.is_object() || !root.contains("files") || !root["files"].is_object())
    return fail("the scan cache has no file list");
  const std::string wanted = unicode_lower(*filter);
  std::vector<std::string> selected;
  for (const auto& [key, entry] : root["files"].items()) {
    const bool clean = entry.is_object() && entry.contains("status") && entry["status"] == "ok";
    if (!clean && unicode_lower(key).find(wanted) != std::string::npos) selected.push_back(key);
  }
  if (selected.empty()) return fail("no failed plugin file matches '" + *filter + "'");
  for (const auto& key : selected) root["files"].erase(key);
  // Written beside the file and renamed over it, so a failed write never
  // leaves a half-written catalogue.
  const std::string part = cache_path_ + ".retry.part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << root.dump();
    if (!out.flush()) return fail(os_error_text(part, errno));
  }
  if (::rename(part.c_str(), cache_path_.c_str()) != 0) return fail(os_error_text(cache_path_, errno));
  return run_scan(retry_failed);
}

json PluginHost::scan_status() {
  json out = json::object();
  struct stat st {};
  if (::stat(cache_path_.c_str(), &st) == 0 && st.st_mtim.tv_sec >= 0) out["scanned_at"] = int64_t(st.st_mtim.tv_sec);
  else out["scanned_at"] = nullptr;
  json failed = json::array();
  for (const auto& f : failed_files(cache_path_))
    failed.push_back(json{{"format", f.format}, {"file", f.file}, {"status", f.status}, {"detail", f.detail}});
  out["failed"] = failed;
  out["skip_rules"] = skip_rules_.size();
  std::lock_guard<std::mutex> lock(progress_.mutex);
  out["scanning"] = progress_.progress.has_value();
  out["progress"] = progress_.progress ? json{{"done", progress_.progress->done},
                                              {"total", progress_.progress->total},
                                              {"file", progress_.progress->file}}
                                       : json(nullptr);
  return out;
}

Result<std::shared_ptr<PluginInstance>> PluginHost::load(const std::string& uid, double sample_rate,
                                                         uint32_t max_block) {
  return load_with(uid, sample_rate, max_block, LoadOptions{});
}

Result<std::shared_ptr<PluginInstance>> PluginHost::load_with(const std::string& uid, double sample_rate,
                                                              uint32_t max_block, const LoadOptions& options) {
  bool isolated = options.isolate || !in_process_allowed_;
  if (isolated) {
    const char* setting = std::getenv("VORNELL_ISOLATE");
    if (setting != nullptr && std::string(setting) == "0") isolated = false;
  }
  if (isolated && !find_plugin_helper()) isolated = false;
  if (isolated) {
    std::string name;
    bool instrument = false;
    {
      std::lock_guard<std::mutex> lock(catalogue_mutex_);
      for (const auto& e : catalogue_) {
        if (e.uid == uid) {
          name = e.name;
          instrument = e.is_instrument;
          break;
        }
      }
    }
    const std::string shown = !options.name.empty() ? options.name : !name.empty() ? name : "Plugin";
    auto loaded = load_isolated(uid, shown, instrument, sample_rate, max_block, records_);
    if (!loaded) return fail(loaded.error());
    return std::shared_ptr<PluginInstance>(*loaded);
  }
  if (!in_process_allowed_) return fail("plugins cannot be loaded here: no helper process available");
  auto plugin = host_load_plugin(uid, sample_rate, max_block);
  if (!plugin) return fail(plugin.error());
  return std::shared_ptr<PluginInstance>(std::make_shared<InProcessPlugin>(*plugin));
}

std::string plugins_json_path() { return (settings_dir() / "plugins.json").string(); }

Result<size_t> open_plugin_registry(Engine& engine, const std::string& cache_path) {
  if (vh_init(1) != 0) return fail("vornell-host: init() must be called on the process main thread");
  std::error_code ec;
  fs::create_directories(fs::path(cache_path).parent_path(), ec);
  std::vector<std::string> rules;
  if (auto text = read_file_bytes(skip_rules_path(cache_path)); text && valid_utf8(*text) == *text) rules = read_skip_rules(*text);
  auto catalogue = build_catalogue(load_scan_cache(cache_path).plugins);
  // Whoever waits for the engine lock on the main thread keeps serving the
  // plugin work queued for it.
  set_lock_hook(engine, [] {
    if (vh_is_main_thread()) drain_main_jobs();
  });
  auto records = CrashRecords::load(beside(cache_path, "plugin-crashes.json"));
  const size_t count = catalogue.size();
  auto host = std::make_shared<PluginHost>(cache_path, std::move(rules), std::move(records), std::move(catalogue));
  {
    std::lock_guard<std::mutex> lock(g_current_mutex);
    g_current = host;
  }
  set_plugin_host(engine, std::move(host));
  install_hosted_params_source();
  install_latency_watch();
  return count;
}

}  // namespace vornell
