#pragma once
// Small records stored beside the project document (settings, preset files,
// the plugin-preset store's index, device states) that share the document's
// JSON rules. Their readers and writers are declared in
// engine/model/document.h.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornell {

// One entry of settings.json's `recent` list.
struct Recent {
  std::string path;
  std::string name;
  std::uint64_t opened = 0;  // whole seconds since 1970
  bool operator==(const Recent&) const = default;
};

// A user preset of a built-in device (one preset file).
struct UserPreset {
  std::string name;
  std::string type;
  std::string category;
  std::string about;
  std::vector<std::string> tags;
  std::map<std::string, double> params;
  std::optional<std::string> state;
  bool operator==(const UserPreset&) const = default;
};

// The fields of one row of a built-in device kind's parameter table, as the
// parameter description writes them. (The device catalogue owns the table;
// it hands each row over in this form.)
struct ParamRow {
  std::string_view name;
  std::string_view unit;
  std::string_view help;
  double min = 0;
  double max = 0;
  double default_value = 0;  // key "default"
};

// Plugin-window browse records: positions as fractions of the window.
struct Pt {
  float x = 0;
  float y = 0;
  bool operator==(const Pt&) const = default;
};

struct Rect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  bool operator==(const Rect&) const = default;
};

struct Recipe {
  std::string plugin;
  std::string version;
  std::optional<Pt> open;
  std::optional<Rect> list;
  std::optional<Pt> search;
  std::optional<Pt> next;
  std::optional<Pt> prev;
  std::optional<Rect> name;
  float page_lines = -6;
  bool double_click = false;
  std::string source;  // "locator", "assistant", "imported"
  std::uint64_t at = 0;
  bool operator==(const Recipe&) const = default;
};

// A sound descriptor measured by listening to a preset.
struct Desc {
  float brightness = 0;
  float centroid_hz = 0;
  float attack_ms = 0;
  float sustain = 0;
  float low_end = 0;
  float width = 0;
  float movement = 0;
  float noisiness = 0;
  float pitched = 0;
  float loudness_db = 0;
  float tail_s = 0;
  bool operator==(const Desc&) const = default;
};

// One cut of the Chop sampler (its record; mapped here because SliceSource
// carries a list of them).
struct Slice {
  double s = 0;
  double e = 0;
  std::optional<std::int64_t> pitch;
  float gain_db = 0;
  float tune = 0;
  bool rev = false;
  std::string name;
  bool operator==(const Slice&) const = default;
};

// The sliced-audio state of the Chop sampler and the Delvin crate device.
struct SliceSource {
  std::optional<std::string> source;
  std::string from;
  std::string how;
  std::vector<Slice> slices;
  bool operator==(const SliceSource&) const = default;
};

}  // namespace vornell
