#include "plugins/crash_records.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace vornell {

namespace {

using json = nlohmann::json;

std::optional<std::map<std::string, CrashEntry>> parse_records(const std::string& text) {
  std::map<std::string, CrashEntry> out;
  // A key given twice makes the file unreadable.
  bool duplicate = false;
  json root;
  try {
    std::vector<std::set<std::string>> seen;
    root = json::parse(text, [&](int, json::parse_event_t event, json& value) {
      if (event == json::parse_event_t::object_start) seen.emplace_back();
      else if (event == json::parse_event_t::object_end) seen.pop_back();
      else if (event == json::parse_event_t::key && !seen.empty() && !seen.back().insert(value.get<std::string>()).second)
        duplicate = true;
      return true;
    });
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (duplicate || !root.is_object()) return std::nullopt;
  for (const auto& [uid, value] : root.items()) {
    if (!value.is_object()) return std::nullopt;
    CrashEntry e;
    for (const auto& [key, field] : value.items()) {
      if (key == "crashes" || key == "load_crashes_in_a_row") {
        if (!field.is_number_unsigned() || field.get<uint64_t>() > UINT32_MAX) return std::nullopt;
        (key == "crashes" ? e.crashes : e.load_crashes_in_a_row) = uint32_t(field.get<uint64_t>());
      } else if (key == "last") {
        if (!field.is_number_unsigned()) return std::nullopt;
        e.last = field.get<uint64_t>();
      } else if (key == "last_detail") {
        if (!field.is_string()) return std::nullopt;
        e.last_detail = field.get<std::string>();
      }
    }
    out[uid] = e;
  }
  return out;
}

}  // namespace

std::shared_ptr<CrashRecords> CrashRecords::load(const std::string& path) {
  auto records = std::make_shared<CrashRecords>();
  records->path_ = path;
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    if (auto parsed = parse_records(text.str())) records->entries_ = std::move(*parsed);
  }
  return records;
}

void CrashRecords::save() {
  // Uids in byte order (the map's), each entry's fields in their own order.
  std::string text = "{";
  bool first = true;
  for (const auto& [uid, e] : entries_) {
    text += first ? "\n" : ",\n";
    first = false;
    text += "  " + json(uid).dump() + ": {\n";
    text += "    \"crashes\": " + std::to_string(e.crashes) + ",\n";
    text += "    \"load_crashes_in_a_row\": " + std::to_string(e.load_crashes_in_a_row) + ",\n";
    text += "    \"last\": " + std::to_string(e.last) + ",\n";
    text += "    \"last_detail\": " + json(e.last_detail).dump() + "\n  }";
  }
  text += first ? "}" : "\n}";
  std::filesystem::path part = path_;
  part.replace_extension("part");
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << text;
    if (!out.flush()) return;
  }
  std::error_code ec;
  std::filesystem::rename(part, path_, ec);
}

void CrashRecords::record_crash(const std::string& uid, bool during_load, const std::string& detail) {
  std::lock_guard<std::mutex> lock(mutex_);
  CrashEntry& e = entries_[uid];
  ++e.crashes;
  if (during_load) ++e.load_crashes_in_a_row;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  e.last = uint64_t(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count()));
  e.last_detail = detail;
  save();
}

void CrashRecords::clear_load_crashes(const std::string& uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(uid);
  if (it == entries_.end() || it->second.load_crashes_in_a_row == 0) return;
  it->second.load_crashes_in_a_row = 0;
  save();
}

CrashEntry CrashRecords::entry(const std::string& uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(uid);
  return it == entries_.end() ? CrashEntry{} : it->second;
}

bool CrashRecords::refuses_load(const std::string& uid) { return entry(uid).load_crashes_in_a_row >= 2; }

double parse_isolate_budget(const char* value) {
  if (value == nullptr || *value == '\0') return 0.5;
  char* end = nullptr;
  const double v = std::strtod(value, &end);
  // No white space trimmed: a leading space already fails here.
  if (end == value || *end != '\0' || std::isspace(static_cast<unsigned char>(*value))) return 0.5;
  // A value that is not a number would give no deadline at all.
  if (std::isnan(v)) return 0.5;
  return std::min(std::max(v, 0.05), 0.95);
}

double isolate_budget() {
  static const double budget = parse_isolate_budget(std::getenv("VORNELL_ISOLATE_BUDGET"));
  return budget;
}

}  // namespace vornell
