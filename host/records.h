#pragma once
// The records that cross the shim, decoded from its JSON texts.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace vornell {

struct ParamInfo {
  uint32_t index = 0;
  std::string name;
  float value = 0;
  float default_value = 0;
  std::string text;
  std::string label;
  bool automatable = false;
  bool discrete = false;
  int32_t steps = 0;
};

struct LoadedInfo {
  std::string name;
  std::string vendor;
  bool is_instrument = false;
  uint32_t main_inputs = 0;
  uint32_t main_outputs = 0;
  bool has_editor = false;
  bool accepts_midi = false;
};

struct Programs {
  int32_t current = -1;
  std::vector<std::string> names;
};

struct TextBox {
  std::string text;
  float x = 0, y = 0, w = 0, h = 0;
  float conf = 0;
};

struct EditorShot {
  uint32_t width = 0;
  uint32_t height = 0;
  double points_w = 0;
  double points_h = 0;
  std::string method;
  bool blank = false;
};

// One plugin file as listed; its key (format "|" id) names it throughout a scan.
struct FileRef {
  std::string format;
  std::string id;
  int64_t stamp = 0;
  std::string bundle;
  std::string name;
  std::string key() const { return format + "|" + id; }
};

// One plugin inside a file, as described.
struct RawDesc {
  std::string name;
  std::string format;
  std::string category;
  std::string vendor;
  std::string version;
  std::string file;
  uint32_t unique_id = 0;
  uint32_t deprecated_uid = 0;
  bool is_instrument = false;
  int32_t num_inputs = 0;
  int32_t num_outputs = 0;
};

Result<std::vector<ParamInfo>> decode_params(const std::string& text);
Result<LoadedInfo> decode_loaded_info(const std::string& text);
Result<Programs> decode_programs(const std::string& text);
Result<EditorShot> decode_editor_shot(const nlohmann::json& value);
Result<std::vector<TextBox>> decode_text_boxes(const nlohmann::json& value);
// Both refuse a key given twice in one object.
Result<std::vector<FileRef>> decode_file_list(const std::string& text);
Result<std::vector<RawDesc>> decode_descriptions(const std::string& text);

// Text found in a capture; this build recognises none, so always nullopt.
std::optional<std::vector<TextBox>> read_capture_texts(std::span<const uint8_t> png);

// A text the shim handed out, copied (invalid UTF-8 replaced) and released.
std::string take_shim_text(char* text);

}  // namespace vornell
