#include "app/midi_ui.h"

#include <array>
#include <set>
#include <vector>

#include "app/assist_text.h"
#include "engine/runtime/lookups.h"

namespace vornell {

namespace {

using json = nlohmann::json;

constexpr std::string_view kDot = " \xC2\xB7 ";

// How a value is named in a reader error.
std::string unexpected(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_unsigned:
    case json::value_t::number_integer:
      return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case json::value_t::string:
      return "string " + v.dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Error type_error(const json& v, std::string_view expected) {
  return fail("invalid type: " + unexpected(v) + ", expected " + std::string(expected));
}

Result<std::optional<std::string>> read_optional_text(const json& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return type_error(v, "a string");
  return std::optional<std::string>(v.get<std::string>());
}

Result<std::string> read_text(const json& v) {
  if (!v.is_string()) return type_error(v, "a string");
  return v.get<std::string>();
}

Result<uint8_t> read_u8(const json& v) {
  if (v.is_number_unsigned() || v.is_number_integer()) {
    if (v.is_number_integer() && v.get<int64_t>() < 0) return fail("invalid value: integer `" + v.dump() + "`, expected u8");
    if (v.get<uint64_t>() > 255) return fail("invalid value: integer `" + v.dump() + "`, expected u8");
    return static_cast<uint8_t>(v.get<uint64_t>());
  }
  return type_error(v, "u8");
}

Result<double> read_f64(const json& v) {
  if (!v.is_number()) return type_error(v, "f64");
  return v.get<double>();
}

Result<bool> read_bool(const json& v) {
  if (!v.is_boolean()) return type_error(v, "a boolean");
  return v.get<bool>();
}

constexpr std::array<std::string_view, 10> kFields = {"port", "ch",    "cc",  "track", "plugin",
                                                      "param", "min", "max", "stepped", "log"};

// Reads field `index` (the order of kFields) into the mapping.
std::optional<Error> read_field(MidiMap& m, size_t index, const json& v) {
  auto set = [](auto r, auto& target) -> std::optional<Error> {
    if (!r) return std::move(r).take_error();
    target = std::move(*r);
    return std::nullopt;
  };
  switch (index) {
    case 0: return set(read_optional_text(v), m.port);
    case 1: return set(read_u8(v), m.ch);
    case 2: return set(read_u8(v), m.cc);
    case 3: return set(read_text(v), m.track);
    case 4: return set(read_optional_text(v), m.plugin);
    case 5: return set(read_text(v), m.param);
    case 6: return set(read_f64(v), m.min);
    case 7: return set(read_f64(v), m.max);
    case 8: return set(read_bool(v), m.stepped);
    default: return set(read_bool(v), m.log);
  }
}

// Rejects a key given twice in the mapping object itself; values of keys the
// reader skips are not looked into. Builds nothing.
class DuplicateKeyCheck : public nlohmann::json_sax<json> {
 public:
  std::optional<std::string> duplicate;
  std::optional<std::string> error;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    ++depth_;
    return true;
  }
  bool key(string_t& val) override {
    if (depth_ == 1 && !top_is_array_ && !keys_.insert(val).second) {
      duplicate = val;
      return false;
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) top_is_array_ = true;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  int depth_ = 0;
  bool top_is_array_ = false;
  std::set<std::string> keys_;
};

}  // namespace

Result<MidiMap> midi_map_from_json(json value) {
  MidiMap m;
  if (value.is_object()) {
    std::array<bool, kFields.size()> seen{};
    for (auto it = value.begin(); it != value.end(); ++it) {
      for (size_t i = 0; i < kFields.size(); ++i) {
        if (it.key() != kFields[i]) continue;
        seen[i] = true;
        if (auto e = read_field(m, i, it.value())) return std::move(*e);
      }
    }
    for (size_t required : {2u, 3u, 5u, 6u, 7u})
      if (!seen[required]) return fail("missing field `" + std::string(kFields[required]) + "`");
    return m;
  }
  if (value.is_array()) {
    const size_t n = value.size();
    if (n < 8 || n > kFields.size())
      return fail("invalid length " + std::to_string(n) + ", expected struct MidiMap with 8 to 10 elements");
    for (size_t i = 0; i < n; ++i)
      if (auto e = read_field(m, i, value[i])) return std::move(*e);
    return m;
  }
  return type_error(value, "struct MidiMap");
}

Result<MidiMap> midi_map_from_text(std::string_view text) {
  DuplicateKeyCheck check;
  if (!json::sax_parse(text, &check)) {
    if (check.duplicate) return fail("duplicate field `" + *check.duplicate + "`");
    return fail(check.error.value_or("the mapping is not valid JSON"));
  }
  return midi_map_from_json(json::parse(text));
}

std::string describe_midi_map_target(const Project& project, const MidiMap& map) {
  std::string track_part;
  if (map.track == "master") {
    track_part = "Master";
  } else if (const Track* t = project.find_track(map.track)) {
    track_part = t->name;
  } else {
    track_part = "a deleted track";
  }
  std::string param;
  if (map.param == "volume") param = "Volume";
  else if (map.param == "pan") param = "Pan";
  else if (map.param == "mute") param = "Mute";
  else if (map.param == "solo") param = "Solo";
  else if (map.param == "arm") param = "Record arm";
  else {
    param = map.param;
    for (char& c : param)
      if (c == '_') c = ' ';
  }
  if (!map.plugin) return param + ", " + track_part;
  std::string device = "a removed plugin";
  for (const Plugin* p : all_plugins(project)) {
    if (p->id == *map.plugin) {
      device = p->name;
      break;
    }
  }
  return param + ", " + device + " on " + track_part;
}

std::string describe_midi_map_control(const MidiMap& map) {
  std::string out = "CC " + std::to_string(map.cc);
  if (map.ch != 0) out += std::string(kDot) + "ch " + std::to_string(map.ch);
  if (map.port) out += std::string(kDot) + *map.port;
  return out;
}

std::string midi_input_label(const Track& track) {
  if (track.midi_in) {
    std::string_view name = trim_unicode(*track.midi_in);
    static constexpr std::array<std::string_view, 11> kMakers = {
        "Arturia ", "Native Instruments ", "Akai ", "AKAI ", "Novation ", "Roland ",
        "Korg ",    "KORG ",               "Yamaha ", "M-Audio ", "Nektar "};
    for (std::string_view prefix : kMakers)
      if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
    if (!name.empty()) {
      std::string out(name);
      if (track.midi_ch != 0) out += std::string(kDot) + std::to_string(track.midi_ch);
      return out;
    }
  }
  if (track.midi_ch != 0) return "Ch " + std::to_string(track.midi_ch);
  return "All";
}

}  // namespace vornell
