#include "host/scan.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <unordered_set>

#include "host/shim/vh.h"
#include "host/sys/process.h"
#include "plugins/plugin_text.h"

namespace vornell {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_helper_capable{false};
std::atomic<uint64_t> g_scan_seq{0};

constexpr const char* host_arch = "x86_64";

std::string arch_text(const std::string& names) {
  return "built for " + names + " only; this host is " + host_arch;
}

// One private folder per scanning process for result files, so no other
// user can guess, plant or read them in the shared temporary folder.
std::optional<std::string> private_result_folder() {
  static std::mutex mutex;
  static std::string folder;
  std::lock_guard<std::mutex> lock(mutex);
  if (!folder.empty() && fs::is_directory(folder)) return folder;
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "vornell-scan-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;  // made with mode 0700
  folder = pattern;
  return folder;
}

Status write_result_file(const std::string& path, const std::string& text) {
  fs::path part = path;
  part.replace_extension("part");
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(part.string(), errno));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail(os_error_text(part.string(), err));
    }
    done += size_t(n);
  }
  if (::close(fd) != 0) return fail(os_error_text(part.string(), errno));
  if (::rename(part.c_str(), path.c_str()) != 0) return fail(os_error_text(path, errno));
  return {};
}


}  // namespace

void maybe_run_scan_helper(int argc, char** argv) {
  g_helper_capable.store(true);
  if (argc != 5 || std::string_view(argv[1]) != "--vornell-scan-one") return;
  std::vector<std::string> args(argv, argv + argc);
  // The helper goes with its group when the program that started it is gone.
  sys::exit_when_parent_ends(sys::open_pidfd(getppid()));
  const Status done = run_scan_one(args);
  if (!done) std::fprintf(stderr, "vornell: %s\n", done.error().c_str());
  sys::exit_now(done ? 0 : 3);
}

Status run_scan_one(const std::vector<std::string>& args) {
  if (vh_init(1) != 0) return fail("the plugin host could not start");
  const std::string text = describe_plugin_file(args[2], args[3]);
  return write_result_file(args[4], text);
}

std::optional<std::string> find_scan_helper(const std::optional<std::string>& helper_override) {
  if (helper_override) return helper_override;
  if (const char* env = std::getenv("VORNELL_SCAN_HELPER")) return std::string(env);
  auto self = sys::running_executable();
  if (!self) return std::nullopt;
  if (auto beside = sys::helper_beside(*self)) return beside;
  if (g_helper_capable.load()) return *self;
  return std::nullopt;
}

ScanOutcome scan_plugin_file(const std::string& helper, const FileRef& file, std::chrono::nanoseconds time_limit) {
  if (auto arch = check_plugin_architecture(file)) return {ScanOutcome::Unavailable, {}, *arch};
  auto folder = private_result_folder();
  if (!folder) return {ScanOutcome::Crashed, {}, "could not make a private folder for scan results"};
  const std::string result_path = *folder + "/vornell-scan-" + std::to_string(getpid()) + "-" +
                                  std::to_string(g_scan_seq.fetch_add(1)) + ".json";
  std::error_code ec;
  fs::remove(result_path, ec);
  auto run = sys::run_watched_in_job(helper, {"--vornell-scan-one", file.format, file.id, result_path}, time_limit);
  if (!run) return {ScanOutcome::Crashed, {}, run.error()};
  const auto bytes = read_file_bytes(result_path);
  fs::remove(result_path, ec);
  fs::path part = result_path;
  fs::remove(part.replace_extension("part"), ec);
  const std::string prefix =
      run->launched.empty() ? "" : "needs licence activation (it launched: " + run->launched + "); ";
  if (run->killed) {
    if (run->activation_seen) return {ScanOutcome::Unavailable, {}, prefix + "activation window closed and scan helper killed"};
    const float seconds = float(std::chrono::duration<double>(time_limit).count());
    char number[64];
    std::snprintf(number, sizeof number, "%.0f", double(seconds));
    return {ScanOutcome::Unavailable, {}, prefix + "no answer within " + number + " s, scan helper killed"};
  }
  if (!bytes) return {ScanOutcome::Crashed, {}, "scan helper " + sys::describe_exit(run->exit)};
  auto plugins = parse_scan_result(*bytes);
  if (!plugins) return {ScanOutcome::Crashed, {}, plugins.error()};
  if (plugins->empty() && !prefix.empty()) return {ScanOutcome::Unavailable, {}, prefix + "no plugin could be opened"};
  return {ScanOutcome::Found, std::move(plugins).value(), {}};
}

Result<std::vector<FileRef>> list_plugin_files() {
  if (!vh_is_initialised()) return fail("vornell-host: call init() on the main thread before scanning");
  auto list = decode_file_list(take_shim_text(vh_list_plugin_files()));
  if (!list) return fail("bad plugin file list: " + list.error());
  std::vector<FileRef> out;
  std::unordered_set<std::string> keys;
  for (auto& f : *list) {
    if (f.format != "VST3") f.format = "AU";
    if (keys.insert(f.key()).second) out.push_back(std::move(f));
  }
  return out;
}

std::string describe_plugin_file(std::string_view format, std::string_view id) {
  const std::string shim_format = format == "VST3" ? "VST3" : "AudioUnit";
  const std::string file = id.find('\0') == std::string_view::npos ? std::string(id) : std::string();
  return take_shim_text(vh_describe_plugin_file(shim_format.c_str(), file.c_str()));
}

Result<std::vector<PluginInfo>> parse_scan_result(std::string_view bytes) {
  auto descs = decode_descriptions(std::string(bytes));
  if (!descs) return fail("bad scan result: " + descs.error());
  std::vector<PluginInfo> out;
  for (const auto& d : *descs) out.push_back(plugin_info_from_raw(d));
  return out;
}

PluginInfo plugin_info_from_raw(const RawDesc& d) {
  PluginInfo p;
  const bool vst3 = d.format == "VST3";
  if (vst3) {
    char ids[32];
    std::snprintf(ids, sizeof ids, "%08x|%08x", d.unique_id, d.deprecated_uid);
    p.uid = "VST3|" + std::string(ids) + "|" + d.file + "|" + d.name;
  } else {
    p.uid = "AU|" + d.file;
  }
  p.format = vst3 ? "VST3" : "AU";
  p.name = d.name;
  p.vendor = d.vendor;
  p.category = d.category;
  p.version = d.version;
  p.path = d.file;
  p.num_inputs = uint32_t(std::max(0, d.num_inputs));
  p.num_outputs = uint32_t(std::max(0, d.num_outputs));
  p.is_instrument = d.is_instrument;
  return p;
}

bool matches_skip_pattern(const FileRef& file, const std::vector<std::string>& patterns) {
  const std::string haystack = unicode_lower(file.id + "\n" + file.bundle + "\n" + file.name);
  for (const auto& pattern : patterns) {
    const std::string needle = unicode_lower(unicode_trim(pattern));
    if (!needle.empty() && haystack.find(needle) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> check_plugin_architecture(const FileRef& file) {
  if (file.format != "VST3" || file.bundle.empty()) return std::nullopt;
  std::error_code ec;
  if (fs::is_directory(file.bundle, ec)) {
    std::vector<std::string> archs;
    fs::directory_iterator it(fs::path(file.bundle) / "Contents", ec);
    if (ec) return std::nullopt;
    const std::string suffix = "-linux";
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::nullopt;
      const std::string name = it->path().filename().string();
      if (!it->is_directory(ec) || name.size() <= suffix.size() ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      archs.push_back(name.substr(0, name.size() - suffix.size()));
    }
    if (archs.empty()) return std::nullopt;
    if (std::find(archs.begin(), archs.end(), host_arch) != archs.end()) return std::nullopt;
    std::string names;
    for (const auto& a : archs) names += (names.empty() ? "" : "/") + a;
    return arch_text(names);
  }
  std::FILE* f = std::fopen(file.bundle.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  unsigned char head[4096];
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (n < 20 || head[0] != 0x7F || head[1] != 'E' || head[2] != 'L' || head[3] != 'F') return std::nullopt;
  const bool big_endian = head[5] == 2;
  const unsigned machine = big_endian ? (unsigned(head[18]) << 8 | head[19]) : (unsigned(head[19]) << 8 | head[18]);
  switch (machine) {
    case 0x3E: return std::nullopt;
    case 0x03: return arch_text("x86 (32-bit)");
    case 0xB7: return arch_text("arm64");
    default: return arch_text("another CPU");
  }
}

bool needs_scan(const std::map<std::string, FileEntry>& files, const ScanOptions& options, const FileRef& file) {
  auto it = files.find(file.key());
  if (it == files.end() || it->second.stamp != file.stamp) return true;
  return options.retry_failed && it->second.status != "ok";
}

Status record_scan_outcome(Cache& cache, const std::string& catalogue_path, const FileRef& file,
                           const ScanOutcome& outcome, uint64_t position, uint64_t total,
                           ScanProgressSlot& progress) {
  const std::string key = file.key();
  std::erase_if(cache.plugins, [&](const PluginInfo& p) { return p.file_key() == key; });
  FileEntry entry{file.stamp, "ok", ""};
  if (outcome.kind == ScanOutcome::Crashed) {
    entry.status = "crashed";
    entry.detail = outcome.text;
  } else if (outcome.kind == ScanOutcome::Unavailable) {
    entry.status = "unavailable";
    entry.detail = outcome.text;
  } else if (outcome.plugins.empty()) {
    entry.status = "unavailable";
    entry.detail = "no plugin could be opened (not licensed / activated, or not built for this CPU)";
  } else {
    for (PluginInfo p : outcome.plugins) {
      if (p.format == "AU") {
        p.path = file.id;
        p.uid = "AU|" + file.id;
      }
      cache.plugins.push_back(std::move(p));
    }
  }
  cache.files[key] = entry;
  if (auto saved = save_scan_cache(cache, catalogue_path); !saved) return saved;
  std::lock_guard<std::mutex> lock(progress.mutex);
  progress.progress = ScanProgress{position, total, file.id};
  return {};
}

Result<std::vector<PluginInfo>> scan_plugins(const std::string& catalogue_path, const ScanOptions& options,
                                             ScanProgressSlot& progress) {
  Cache cache = load_scan_cache(catalogue_path);
  const std::string journal = journal_path(catalogue_path);
  if (auto text = read_file_bytes(journal)) {
    for (const auto& line : read_journal(*text)) {
      std::erase_if(cache.plugins, [&](const PluginInfo& p) { return p.file_key() == line.file_key; });
      cache.files[line.file_key] = FileEntry{line.stamp, "crashed", "host process died while scanning this plugin"};
    }
    if (auto saved = save_scan_cache(cache, catalogue_path); !saved) return std::move(saved).take_error();
    std::error_code ec;
    fs::remove(journal, ec);
  }
  auto listed = list_plugin_files();
  if (!listed) return std::move(listed).take_error();
  std::unordered_set<std::string> listed_keys, skipped_keys;
  for (const auto& f : *listed) {
    listed_keys.insert(f.key());
    if (matches_skip_pattern(f, options.skip_list)) skipped_keys.insert(f.key());
  }
  std::erase_if(cache.files, [&](const auto& entry) { return !listed_keys.count(entry.first); });
  std::erase_if(cache.plugins, [&](const PluginInfo& p) { return !listed_keys.count(p.file_key()); });
  std::vector<FileRef> queue;
  for (const auto& f : *listed)
    if (!skipped_keys.count(f.key()) && needs_scan(cache.files, options, f)) queue.push_back(f);
  const uint64_t total = queue.size();
  const auto helper = find_scan_helper(options.helper_override);
  if (!helper && !queue.empty() && !vh_is_main_thread())
    return fail("vornell-host: no scan helper available, and an in-process scan must run on the main thread");
  uint64_t position = 0;
  for (const auto& file : queue) {
    ++position;
    ScanOutcome outcome;
    if (helper) {
      outcome = scan_plugin_file(*helper, file, options.timeout);
    } else {
      if (auto written = write_journal(journal, file.stamp, file.key()); !written)
        return std::move(written).take_error();
      if (auto arch = check_plugin_architecture(file)) {
        outcome = {ScanOutcome::Unavailable, {}, *arch};
      } else {
        auto plugins = parse_scan_result(describe_plugin_file(file.format, file.id));
        outcome = plugins ? ScanOutcome{ScanOutcome::Found, std::move(plugins).value(), {}}
                          : ScanOutcome{ScanOutcome::Crashed, {}, plugins.error()};
      }
      std::error_code ec;
      fs::remove(journal, ec);
    }
    if (auto recorded = record_scan_outcome(cache, catalogue_path, file, outcome, position, total, progress);
        !recorded)
      return std::move(recorded).take_error();
  }
  std::vector<PluginInfo> sorted;
  {
    std::vector<std::string> names;
    for (const auto& p : cache.plugins) names.push_back(unicode_lower(p.name));
    std::vector<size_t> order(cache.plugins.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const auto& pa = cache.plugins[a];
      const auto& pb = cache.plugins[b];
      return std::tie(names[a], pa.format, pa.uid) < std::tie(names[b], pb.format, pb.uid);
    });
    for (size_t i : order) sorted.push_back(cache.plugins[i]);
  }
  cache.plugins = std::move(sorted);
  if (auto saved = save_scan_cache(cache, catalogue_path); !saved) return std::move(saved).take_error();
  std::vector<PluginInfo> out;
  for (const auto& p : cache.plugins)
    if (!skipped_keys.count(p.file_key())) out.push_back(p);
  return out;
}

}  // namespace vornell
