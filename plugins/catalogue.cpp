#include "plugins/catalogue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugins/json_fields.h"
#include "plugins/plugin_text.h"

namespace vornell {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

PluginInfo plugin_from_json(const json& j) {
  PluginInfo p;
  p.uid = jsonf::text(j, "uid");
  p.name = jsonf::text(j, "name");
  p.vendor = jsonf::text(j, "vendor");
  p.format = jsonf::text(j, "format");
  p.category = jsonf::text(j, "category");
  p.is_instrument = jsonf::boolean(j, "is_instrument");
  p.num_inputs = jsonf::u32(j, "num_inputs");
  p.num_outputs = jsonf::u32(j, "num_outputs");
  p.path = jsonf::text(j, "path");
  p.version = jsonf::text(j, "version", false);
  return p;
}

ordered_json plugin_to_json(const PluginInfo& p) {
  ordered_json j;
  j["uid"] = p.uid;
  j["name"] = p.name;
  j["vendor"] = p.vendor;
  j["format"] = p.format;
  j["category"] = p.category;
  j["is_instrument"] = p.is_instrument;
  j["num_inputs"] = p.num_inputs;
  j["num_outputs"] = p.num_outputs;
  j["path"] = p.path;
  j["version"] = p.version;
  return j;
}

Cache cache_from_json(const json& j) {
  Cache c;
  c.version = jsonf::u32(j, "version");
  if (const auto* plugins = jsonf::find(j, "plugins", false)) {
    if (!plugins->is_array()) throw jsonf::RecordError("'plugins' is not an array");
    for (const auto& p : *plugins) c.plugins.push_back(plugin_from_json(p));
  }
  if (const auto* files = jsonf::find(j, "files", false)) {
    if (!files->is_object()) throw jsonf::RecordError("'files' is not an object");
    for (const auto& [key, value] : files->items()) {
      FileEntry e;
      e.stamp = jsonf::i64(value, "stamp");
      e.status = jsonf::text(value, "status");
      e.detail = jsonf::text(value, "detail", false);
      c.files[key] = e;
    }
  }
  return c;
}

// Splits a text into lines at LF, dropping a CR before it.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r' && lf != std::string_view::npos) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::string with_file_name(const std::string& path, const std::string& name) {
  return (fs::path(path).parent_path() / name).string();
}

}  // namespace

std::string os_error_text(const std::string& path, int error) { return path + ": " + std::strerror(error); }

std::optional<std::string> read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

CatalogueEntry catalogue_entry(const PluginInfo& info) {
  return CatalogueEntry{info.uid, info.name, info.vendor, info.format, info.category, info.is_instrument};
}

Cache load_scan_cache(const std::string& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return Cache{};
  try {
    Cache c = cache_from_json(parse_strict_json(*bytes, "files"));
    if (c.version != 1) return Cache{};
    return c;
  } catch (const std::exception&) {
    return Cache{};
  }
}

std::string scan_cache_text(const Cache& cache) {
  ordered_json j;
  j["version"] = cache.version;
  j["plugins"] = ordered_json::array();
  for (const auto& p : cache.plugins) j["plugins"].push_back(plugin_to_json(p));
  j["files"] = ordered_json::object();
  for (const auto& [key, e] : cache.files) {
    ordered_json f;
    f["stamp"] = e.stamp;
    f["status"] = e.status;
    f["detail"] = e.detail;
    j["files"][key] = f;
  }
  return j.dump(2);
}

Status save_scan_cache(const Cache& cache, const std::string& path) {
  const fs::path target(path);
  const fs::path parent = target.parent_path();
  if (!parent.empty() && !parent.filename().empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(parent.string() + ": " + ec.message());
  }
  fs::path tmp = target;
  tmp.replace_extension("tmp" + std::to_string(getpid()));
  const std::string text = scan_cache_text(cache);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(os_error_text(tmp.string(), errno));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(os_error_text(tmp.string(), err));
    }
    done += size_t(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return fail(os_error_text(tmp.string(), errno));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(os_error_text(path, errno));
  return {};
}

std::vector<FailedFile> failed_files(const std::string& path) {
  std::vector<FailedFile> out;
  for (const auto& [key, e] : load_scan_cache(path).files) {
    if (e.status == "ok") continue;
    const size_t bar = key.find('|');
    FailedFile f;
    f.format = bar == std::string::npos ? "" : key.substr(0, bar);
    f.file = bar == std::string::npos ? key : key.substr(bar + 1);
    f.status = e.status;
    f.detail = e.detail;
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<std::string> read_skip_rules(std::string_view text) {
  std::vector<std::string> rules;
  if (valid_utf8(text) != text) return rules;
  for (auto line : split_lines(text)) {
    std::string rule = unicode_trim(line);
    if (rule.empty() || rule[0] == '#') continue;
    rules.push_back(std::move(rule));
  }
  return rules;
}

std::string skip_rules_path(const std::string& catalogue_path) {
  return with_file_name(catalogue_path, "scan-skip.txt");
}

std::string journal_path(const std::string& catalogue_path) { return catalogue_path + ".pedal"; }

std::vector<JournalLine> read_journal(std::string_view text) {
  std::vector<JournalLine> out;
  for (auto line : split_lines(text)) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view number = line.substr(0, tab);
    if (!number.empty() && number[0] == '+') number.remove_prefix(1);
    int64_t stamp = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), stamp);
    if (ec != std::errc() || end != number.data() + number.size() || number.empty() ||
        (line[0] == '+' && !number.empty() && number[0] == '-'))
      stamp = 0;
    out.push_back(JournalLine{stamp, std::string(line.substr(tab + 1))});
  }
  return out;
}

Status write_journal(const std::string& path, int64_t stamp, const std::string& file_key) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail(os_error_text(path, errno));
  out << stamp << '\t' << file_key << '\n';
  out.flush();
  if (!out) return fail(os_error_text(path, errno));
  return {};
}

}  // namespace vornell
