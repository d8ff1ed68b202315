#include "app/describe.h"

#include "app/assist_text.h"

namespace vornell {

namespace {

using json = nlohmann::json;

std::string spaced(std::string key) {
  for (char& c : key)
    if (c == '_') c = ' ';
  return key;
}

std::string strip_all(std::string s, std::string_view suffix) {
  while (s.ends_with(suffix)) s.resize(s.size() - suffix.size());
  return s;
}

std::string_view unit_of(const std::string& k) {
  if (k.size() < 3) return "";
  if (k.ends_with("_db") || k.ends_with("gain")) return " dB";
  if (k.ends_with("_ms")) return " ms";
  if (k.find("freq") != std::string::npos || k.ends_with("_hz") || k == "high_cut" || k == "low_cut") return " Hz";
  return "";
}

}  // namespace

std::vector<std::string> input_channel_numbers(const json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const json& e : list) {
    if (e.is_number_unsigned()) out.push_back(std::to_string(e.get<uint64_t>() + 1));
    else if (e.is_number_integer() && e.get<int64_t>() >= 0) out.push_back(std::to_string(e.get<int64_t>() + 1));
  }
  return out;
}

std::vector<std::string> brief_param_entries(const json& object, size_t count) {
  std::vector<std::string> out;
  if (!object.is_object()) return out;
  for (auto it = object.begin(); it != object.end() && out.size() < count; ++it) {
    const json& v = it.value();
    out.push_back(it.key() + " " + (v.is_array() || v.is_object() ? std::string("\xE2\x80\xA6") : value_text(v, 2)));
  }
  return out;
}

std::vector<std::string> param_entries_with_units(const json& object, size_t count) {
  std::vector<std::string> out;
  if (!object.is_object()) return out;
  for (auto it = object.begin(); it != object.end() && out.size() < count; ++it) {
    const std::string& k = it.key();
    const json& v = it.value();
    if ((k.size() >= 3 && k.ends_with("_on")) || k == "ping_pong") {
      bool on = (v.is_number() && v.get<double>() > 0.5) || (v.is_boolean() && v.get<bool>());
      out.push_back(spaced(strip_all(k, "_on")) + (on ? " on" : " off"));
      continue;
    }
    out.push_back(spaced(strip_all(strip_all(k, "_db"), "_ms")) + " " + value_text(v, 2) + std::string(unit_of(k)));
  }
  return out;
}

namespace {

// Every entry as "key with spaces" and the value's text.
std::vector<std::string> arg_entries(const json& object, std::string (*value)(const json&)) {
  std::vector<std::string> out;
  if (!object.is_object()) return out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(spaced(it.key()) + " " + value(it.value()));
  return out;
}

}  // namespace

std::vector<std::string> rounded_arg_entries(const json& object) {
  return arg_entries(object, [](const json& v) {
    if (!v.is_array()) return value_text(v, 1);
    std::string text;
    for (size_t i = 0; i < v.size(); ++i) text += (i ? "/" : "") + value_text(v[i], 0);
    return text;
  });
}

std::vector<std::string> switch_arg_entries(const json& object) {
  return arg_entries(object, [](const json& v) {
    return v.is_boolean() ? std::string(v.get<bool>() ? "on" : "off") : value_text(v, 2);
  });
}

std::vector<const Plugin*> track_device_refs(const Track& track) {
  std::vector<const Plugin*> out;
  for (const Plugin& p : track.chain) out.push_back(&p);
  if (track.instrument) out.push_back(&*track.instrument);
  return out;
}

}  // namespace vornell
