#include "host/records.h"

#include "host/shim/vh.h"
#include "plugins/json_fields.h"
#include "plugins/plugin_text.h"

namespace vornell {

using nlohmann::json;

namespace {

// Runs a decoder over parsed JSON; any reader or record failure becomes the
// error sentence.
template <class T, class F>
Result<T> decode(F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

ParamInfo param_from(const json& j) {
  ParamInfo p;
  p.index = jsonf::u32(j, "index");
  p.name = jsonf::text(j, "name");
  p.value = float(jsonf::number(j, "value"));
  p.default_value = float(jsonf::number(j, "default"));
  p.text = jsonf::text(j, "text");
  p.label = jsonf::text(j, "label");
  p.automatable = jsonf::boolean(j, "automatable", false);
  p.discrete = jsonf::boolean(j, "discrete", false);
  p.steps = jsonf::i32(j, "steps", false);
  return p;
}

const json& array_of(const json& j) {
  if (!j.is_array()) throw jsonf::RecordError("expected an array");
  return j;
}

}  // namespace

std::string take_shim_text(char* text) {
  if (text == nullptr) return {};
  std::string out = valid_utf8(text);
  vh_free_string(text);
  return out;
}

Result<std::vector<ParamInfo>> decode_params(const std::string& text) {
  return decode<std::vector<ParamInfo>>([&] {
    std::vector<ParamInfo> out;
    const json list = json::parse(text);
    for (const auto& p : array_of(list)) out.push_back(param_from(p));
    return out;
  });
}

Result<LoadedInfo> decode_loaded_info(const std::string& text) {
  return decode<LoadedInfo>([&] {
    const json j = json::parse(text);
    LoadedInfo i;
    i.name = jsonf::text(j, "name");
    i.vendor = jsonf::text(j, "vendor");
    i.is_instrument = jsonf::boolean(j, "is_instrument");
    i.main_inputs = jsonf::u32(j, "main_inputs");
    i.main_outputs = jsonf::u32(j, "main_outputs");
    i.has_editor = jsonf::boolean(j, "has_editor");
    i.accepts_midi = jsonf::boolean(j, "accepts_midi");
    return i;
  });
}

Result<Programs> decode_programs(const std::string& text) {
  return decode<Programs>([&] {
    const json j = json::parse(text);
    Programs p;
    p.current = jsonf::i32(j, "current", false, -1);
    if (const auto* names = jsonf::find(j, "names", false)) {
      for (const auto& n : array_of(*names)) {
        if (!n.is_string()) throw jsonf::RecordError("'names' holds a value that is not a string");
        p.names.push_back(n.get<std::string>());
      }
    }
    return p;
  });
}

Result<EditorShot> decode_editor_shot(const json& j) {
  return decode<EditorShot>([&] {
    EditorShot s;
    s.width = jsonf::u32(j, "width");
    s.height = jsonf::u32(j, "height");
    s.points_w = jsonf::number(j, "points_w");
    s.points_h = jsonf::number(j, "points_h");
    s.method = jsonf::text(j, "method");
    s.blank = jsonf::boolean(j, "blank");
    return s;
  });
}

Result<std::vector<TextBox>> decode_text_boxes(const json& value) {
  return decode<std::vector<TextBox>>([&] {
    std::vector<TextBox> out;
    for (const auto& b : array_of(value)) {
      TextBox t;
      t.text = jsonf::text(b, "text");
      t.x = float(jsonf::number(b, "x"));
      t.y = float(jsonf::number(b, "y"));
      t.w = float(jsonf::number(b, "w"));
      t.h = float(jsonf::number(b, "h"));
      t.conf = float(jsonf::number(b, "conf", false));
      out.push_back(std::move(t));
    }
    return out;
  });
}

Result<std::vector<FileRef>> decode_file_list(const std::string& text) {
  return decode<std::vector<FileRef>>([&] {
    std::vector<FileRef> out;
    const json list = parse_strict_json(text);
    for (const auto& f : array_of(list)) {
      FileRef r;
      r.format = jsonf::text(f, "format");
      r.id = jsonf::text(f, "id");
      r.stamp = jsonf::i64(f, "stamp");
      r.bundle = jsonf::text(f, "bundle", false);
      r.name = jsonf::text(f, "name", false);
      out.push_back(std::move(r));
    }
    return out;
  });
}

Result<std::vector<RawDesc>> decode_descriptions(const std::string& text) {
  return decode<std::vector<RawDesc>>([&] {
    std::vector<RawDesc> out;
    const json list = parse_strict_json(text);
    for (const auto& d : array_of(list)) {
      RawDesc r;
      r.name = jsonf::text(d, "name");
      r.format = jsonf::text(d, "format");
      r.category = jsonf::text(d, "category");
      r.vendor = jsonf::text(d, "vendor");
      r.version = jsonf::text(d, "version");
      r.file = jsonf::text(d, "file");
      r.unique_id = jsonf::u32(d, "unique_id");
      r.deprecated_uid = jsonf::u32(d, "deprecated_uid");
      r.is_instrument = jsonf::boolean(d, "is_instrument");
      r.num_inputs = jsonf::i32(d, "num_inputs");
      r.num_outputs = jsonf::i32(d, "num_outputs");
      out.push_back(std::move(r));
    }
    return out;
  });
}

std::optional<std::vector<TextBox>> read_capture_texts(std::span<const uint8_t> png) {
  const std::string text = take_shim_text(vh_null_json(png.data(), png.size()));
  try {
    const json j = json::parse(text);
    if (j.is_null()) return std::nullopt;
    auto boxes = decode_text_boxes(j);
    if (!boxes.ok()) return std::nullopt;
    return std::move(boxes).value();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vornell
