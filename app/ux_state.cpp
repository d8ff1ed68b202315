#include "app/ux_state.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/state_files.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"

namespace vornell {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kTabNames[] = {"mixer", "editor", "plugins", "reference"};
constexpr double kSaveDelay = 1.2;

json number_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

std::optional<double> number_at(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<bool> bool_at(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

float clamp_size(std::optional<double> stored, float current, float lo, float hi) {
  double v = stored.value_or(current);
  if (std::isnan(v)) v = lo;
  return static_cast<float>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

// A key whose project folder is gone can never be applied again.
bool layout_key_gone(const std::string& key) {
  if (key == "untitled") return false;
  std::error_code ec;
  return !fs::is_directory(key, ec);
}

void touch_order(std::vector<std::string>& order, const std::string& key) {
  std::erase(order, key);
  order.push_back(key);
}

}  // namespace

UxState read_ux_state(const fs::path& path) {
  UxState state;
  std::optional<json> file = read_state_file(path);
  if (!file) return state;
  const json& doc = *file;
  if (auto v = bool_at(doc, "audition")) state.audition = *v;
  if (auto v = bool_at(doc, "sounds_open")) state.sounds_open = *v;
  if (auto it = doc.find("news_seen"); it != doc.end() && it->is_string()) state.news_seen = *it == kNewsId;
  if (auto it = doc.find("recent"); it != doc.end() && it->is_array()) {
    for (const json& e : *it)
      if (e.is_string()) state.recent.push_back(e.get<std::string>());
  }
  if (auto it = doc.find("layouts"); it != doc.end() && it->is_object()) {
    state.layouts = *it;
    for (auto& [key, value] : it->items()) state.layout_order.push_back(key);
  }
  prune_layouts(state.layouts, state.layout_order);
  return state;
}

std::string ux_state_text(const UxState& state) {
  // nlohmann's object keeps its keys sorted by byte, which is the order the
  // file promises.
  json doc = json::object();
  doc["audition"] = state.audition;
  doc["layouts"] = state.layouts.is_object() ? state.layouts : json::object();
  doc["news_seen"] = state.news_seen ? kNewsId : "";
  doc["recent"] = state.recent;
  doc["sounds_open"] = state.sounds_open;
  return doc.dump();
}

std::string layout_key_of(const std::optional<std::string>& project_path) {
  return project_path ? *project_path : std::string("untitled");
}

void prune_layouts(json& layouts, std::vector<std::string>& order, size_t cap) {
  if (!layouts.is_object()) layouts = json::object();
  // Keys the order does not know count as the oldest.
  std::vector<std::string> known;
  for (auto& [key, value] : layouts.items())
    if (std::find(order.begin(), order.end(), key) == order.end()) known.push_back(key);
  for (const std::string& k : order)
    if (layouts.contains(k) && std::find(known.begin(), known.end(), k) == known.end()) known.push_back(k);
  order.clear();
  for (const std::string& k : known) {
    if (layout_key_gone(k)) layouts.erase(k);
    else order.push_back(k);
  }
  while (order.size() > cap) {
    layouts.erase(order.front());
    order.erase(order.begin());
  }
}

void save_ux_state(App& app) {
  LayoutState& ui = app.ui;
  if (!ui.ux_path) return;
  prune_layouts(ui.layouts, ui.layout_order);
  UxState state;
  state.audition = ui.audition;
  state.layouts = ui.layouts;
  state.news_seen = ui.news_seen;
  state.recent = ui.picker_recent;
  state.sounds_open = app.sounds;
  Status written = write_state_file(*ui.ux_path, ux_state_text(state));
  if (!written.ok()) log_line("ux.json was not written: " + written.error());
}

void load_ux_state(App& app, const fs::path& path) {
  UxState state = read_ux_state(path);
  LayoutState& ui = app.ui;
  ui.ux_path = path;
  ui.audition = state.audition;
  ui.layouts = std::move(state.layouts);
  ui.layout_order = std::move(state.layout_order);
  ui.news_seen = state.news_seen;
  ui.picker_recent = std::move(state.recent);
  app.sounds = state.sounds_open;
}

void load_state_files(App& app, const fs::path& folder) {
  load_ux_state(app, folder / "ux.json");
  app.sounds_path = folder / "sounds.json";
  if (auto prefs = read_state_file(*app.sounds_path)) app.sound_prefs = read_sound_prefs(*prefs);
  app.preset_root = folder / "presets";
}

json current_ui_layout(const App& app) {
  const LayoutState& ui = app.ui;
  json o = json::object();
  o["left_w"] = number_or_null(app.left_w);
  o["right_w"] = number_or_null(app.right_w);
  o["lower_h"] = number_or_null(app.lower_h);
  o["insp_w"] = number_or_null(app.insp_w);
  o["rail"] = app.rail;
  o["lower_full"] = app.lower_full;
  o["lower_collapsed"] = app.lower_collapsed;
  o["tab"] = kTabNames[std::min<uint8_t>(app.tab, 3)];
  o["sounds"] = app.sounds;
  o["assistant"] = app.assistant;
  o["inspector"] = app.inspector;
  o["track_h"] = number_or_null(app.track_h);
  o["pps"] = number_or_null(app.pps);
  o["scroll_x"] = number_or_null(app.scroll_x);
  o["mix_narrow"] = ui.mix_narrow;
  o["mix_inserts"] = ui.mix_inserts;
  o["mix_sends"] = ui.mix_sends;
  o["mix_io"] = ui.mix_io;
  o["hdr_inserts"] = !ui.header_inserts_hidden;
  return o;
}

void apply_ui_layout(App& app, const json& s) {
  LayoutState& ui = app.ui;
  app.left_w = clamp_size(number_at(s, "left_w"), app.left_w, 280, 520);
  app.right_w = clamp_size(number_at(s, "right_w"), app.right_w, 300, 640);
  app.lower_h = clamp_size(number_at(s, "lower_h"), app.lower_h, 210, INFINITY);
  app.insp_w = clamp_size(number_at(s, "insp_w"), app.insp_w, 450, 620);
  if (auto v = bool_at(s, "rail")) app.rail = *v;
  app.lower_full = bool_at(s, "lower_full").value_or(false);
  if (auto v = bool_at(s, "lower_collapsed")) app.lower_collapsed = *v;
  if (auto it = s.find("tab"); it != s.end() && it->is_string()) {
    for (uint8_t i = 0; i < 4; ++i)
      if (*it == kTabNames[i]) app.tab = i;
  }
  if (auto v = bool_at(s, "sounds")) app.sounds = *v;
  if (auto v = bool_at(s, "assistant")) app.assistant = *v;
  if (auto v = bool_at(s, "inspector")) app.inspector = *v;
  app.track_h = clamp_size(number_at(s, "track_h"), app.track_h, 30, 160);
  if (auto pps = number_at(s, "pps")) {
    app.pps = std::isnan(*pps) ? 3.0 : std::clamp(*pps, 3.0, 4000.0);
    double scroll = number_at(s, "scroll_x").value_or(0.0);
    app.scroll_x = std::isfinite(scroll) ? std::max(scroll, 0.0) : 0.0;
    app.fit_pending = false;
  }
  if (auto v = bool_at(s, "mix_narrow")) ui.mix_narrow = *v;
  ui.mix_inserts = bool_at(s, "mix_inserts").value_or(true);
  ui.mix_sends = bool_at(s, "mix_sends").value_or(true);
  ui.mix_io = bool_at(s, "mix_io").value_or(true);
  ui.header_inserts_hidden = !bool_at(s, "hdr_inserts").value_or(true);
}

void mark_layout_changed(App& app) {
  app.ui.layout_dirty = true;
  app.ui.layout_dirty_since = app.frame_time;
}

void layout_persistence_step(App& app, bool pointer_held) {
  LayoutState& ui = app.ui;
  const std::string key = layout_key_of(app.snapshot()->path);
  if (!ui.layout_key || *ui.layout_key != key) {
    ui.layout_key = key;
    if (ui.ux_path) {
      auto it = ui.layouts.find(key);
      if (it != ui.layouts.end() && it->is_object()) apply_ui_layout(app, *it);
    }
    ui.saved_layout = current_ui_layout(app);
    return;
  }
  json current = current_ui_layout(app);
  if (current != ui.saved_layout && !ui.layout_dirty) mark_layout_changed(app);
  if (ui.layout_dirty && app.frame_time - ui.layout_dirty_since > kSaveDelay && !pointer_held) {
    ui.layout_dirty = false;
    ui.saved_layout = current;
    if (ui.ux_path) {
      ui.layouts[key] = std::move(current);
      touch_order(ui.layout_order, key);
      save_ux_state(app);
    }
  }
}

}  // namespace vornell
