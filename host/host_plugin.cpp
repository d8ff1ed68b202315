#include "host/host_plugin.h"

#include <algorithm>
#include <cstdlib>

#include "host/main_queue.h"

namespace vornell {

using nlohmann::json;

namespace {

// Hexadecimal 32-bit id: an optional "+", digits 0-9 a-f A-F, at most FFFFFFFF.
std::optional<uint32_t> parse_hex_id(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * 16 + uint64_t(digit);
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return uint32_t(value);
}

uint32_t limit_block(uint32_t block) { return std::clamp<uint32_t>(block, 1, 1048576); }

// A NUL-terminated copy; a NUL inside is refused with its position.
Result<std::string> c_text(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos)
    return fail("nul byte found in provided data at position: " + std::to_string(nul));
  return std::string(text);
}

std::string nul_to_space(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\0', ' ');
  return out;
}

std::vector<uint8_t> take_shim_bytes(uint8_t* data, size_t size) {
  if (data == nullptr) return {};
  std::vector<uint8_t> out(data, data + size);
  vh_free_string(data);
  return out;
}

}  // namespace

std::optional<PluginUid> parse_plugin_uid(std::string_view uid) {
  PluginUid out;
  if (uid.substr(0, 3) == "AU|") {
    out.format = "AudioUnit";
    out.file = std::string(uid.substr(3));
    return out;
  }
  std::string_view fields[5];
  std::string_view rest = uid;
  for (int i = 0; i < 4; ++i) {
    const size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    fields[i] = rest.substr(0, bar);
    rest.remove_prefix(bar + 1);
  }
  fields[4] = rest;
  if (fields[0] != "VST3") return std::nullopt;
  auto id = parse_hex_id(fields[1]);
  auto old_id = parse_hex_id(fields[2]);
  if (!id || !old_id) return std::nullopt;
  out.format = "VST3";
  out.unique_id = *id;
  out.deprecated_id = *old_id;
  out.file = std::string(fields[3]);
  out.name = std::string(fields[4]);
  return out;
}

Result<json> check_driver_reply(const std::string& text) {
  json value;
  try {
    value = json::parse(text);
  } catch (const std::exception& e) {
    return fail(std::string("bad reply from the window driver: ") + e.what());
  }
  if (value.is_object()) {
    auto ok = value.find("ok");
    if (ok != value.end() && ok->is_boolean() && !ok->get<bool>()) {
      auto error = value.find("error");
      if (error != value.end() && error->is_string()) return fail(error->get<std::string>());
      return fail("the window driver refused");
    }
  }
  return value;
}

Result<std::shared_ptr<HostPlugin>> host_load_plugin(std::string_view uid, double sample_rate,
                                                     uint32_t largest_block) {
  const auto parsed = parse_plugin_uid(uid);
  if (!parsed) return fail("vornell-host: not a plugin uid: " + std::string(uid));
  if (!vh_is_initialised()) return fail("vornell-host: call init() on the main thread first");
  auto file = c_text(parsed->file);
  if (!file) return std::move(file).take_error();
  auto name = c_text(parsed->name);
  if (!name) return std::move(name).take_error();
  const int32_t block = int32_t(limit_block(largest_block));
  std::string error;
  VhPlugin* handle = run_on_main([&] {
    char* error_text = nullptr;
    VhPlugin* h = vh_create_plugin(parsed->format.c_str(), file->c_str(), name->c_str(),
                                   int32_t(parsed->unique_id), int32_t(parsed->deprecated_id), sample_rate,
                                   block, &error_text);
    error = take_shim_text(error_text);
    return h;
  });
  if (handle == nullptr) return fail(std::string(uid) + ": " + error);
  auto plugin = std::make_shared<HostPlugin>(handle);
  const std::string facts = run_on_main([&] { return take_shim_text(vh_plugin_info(handle)); });
  auto info = decode_loaded_info(facts);
  if (!info) return fail(std::string(uid) + ": bad plugin info: " + info.error());
  plugin->info = std::move(info).value();
  return plugin;
}

HostPlugin::~HostPlugin() { vh_destroy_plugin(handle); }

std::vector<ParamInfo> HostPlugin::params() const {
  auto list = decode_params(run_on_main([&] { return take_shim_text(vh_params_json(handle)); }));
  return list.ok() ? std::move(list).value() : std::vector<ParamInfo>{};
}

Programs HostPlugin::programs() const {
  auto p = decode_programs(run_on_main([&] { return take_shim_text(vh_programs_json(handle)); }));
  return p.ok() ? std::move(p).value() : Programs{0, {}};
}

Status HostPlugin::set_program(uint32_t index) const {
  const int32_t limited = int32_t(std::min<uint32_t>(index, 2147483647u));
  const int answer = run_on_main([&] { return vh_set_program(handle, limited); });
  if (answer != 0) return fail(info.name + ": no program " + std::to_string(index));
  return {};
}

std::vector<uint8_t> HostPlugin::get_state() const {
  return run_on_main([&] {
    uint8_t* data = nullptr;
    size_t size = 0;
    const int answer = vh_get_state(handle, &data, &size);
    auto bytes = take_shim_bytes(data, size);
    return answer == 0 ? bytes : std::vector<uint8_t>{};
  });
}

void HostPlugin::set_state(std::span<const uint8_t> bytes) const {
  run_on_main([&] { (void)vh_set_state(handle, bytes.data(), bytes.size()); });
}

void HostPlugin::prepare(double sample_rate, uint32_t largest_block) const {
  const int32_t block = int32_t(limit_block(largest_block));
  run_on_main([&] { (void)vh_prepare(handle, sample_rate, block); });
}

Status HostPlugin::open_editor(std::string_view title) const {
  const std::string text = nul_to_space(title);
  if (run_on_main([&] { return vh_open_editor(handle, text.c_str()); }) != 0)
    return fail(info.name + ": could not open the editor");
  return {};
}

void HostPlugin::hide_editor() const {
  run_on_main([&] { vh_hide_editor(handle); });
}

bool HostPlugin::is_editor_open() const {
  return run_on_main([&] { return vh_is_editor_open(handle); });
}

Status HostPlugin::open_quiet_editor(std::string_view title) const {
  const std::string text = nul_to_space(title);
  if (run_on_main([&] { return vh_open_quiet_editor(handle, text.c_str()); }) != 0)
    return fail(info.name + ": could not open the editor");
  return {};
}

void HostPlugin::close_quiet_editor() const {
  run_on_main([&] { vh_close_quiet_editor(handle); });
}

Result<EditorPicture> HostPlugin::capture_editor(double scale) const {
  std::vector<uint8_t> png;
  const std::string text = run_on_main([&] {
    uint8_t* data = nullptr;
    size_t size = 0;
    std::string answer = take_shim_text(vh_editor_snapshot(handle, scale, &data, &size));
    png = take_shim_bytes(data, size);
    return answer;
  });
  auto reply = check_driver_reply(text);
  if (!reply) return std::move(reply).take_error();
  auto shot = decode_editor_shot(*reply);
  if (!shot) return std::move(shot).take_error();
  return EditorPicture{std::move(shot).value(), std::move(png)};
}

Result<json> HostPlugin::editor_gesture(const json& gesture) const {
  auto text = c_text(gesture.dump());
  if (!text) return std::move(text).take_error();
  return check_driver_reply(run_on_main([&] { return take_shim_text(vh_editor_gesture(handle, text->c_str())); }));
}

json HostPlugin::editor_window_state() const {
  const std::string text = run_on_main([&] { return take_shim_text(vh_editor_window_state(handle)); });
  try {
    return json::parse(text);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace vornell
