#include "app/status_strip.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

#include "app/actions.h"
#include "app/app_actions.h"
#include "app/app.h"
#include "app/layout.h"
#include "app/transport_buttons.h"
#include "panels/fonts.h"
#include "panels/small_widgets.h"
#include "panels/text.h"

namespace vornell {

using nlohmann::json;

namespace {

ImU32 col(Color c) { return to_im_color(c); }

double number_or_zero(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
}

// An action's label with the key caps of its first binding.
std::string hover_with_shortcut(std::string_view id) {
  const AppAction* a = find_action(id);
  if (!a) return std::string(id);
  std::string text(a->label);
  if (!a->bindings.empty()) text += "  (" + shortcut_text(a->bindings.front()) + ")";
  return text;
}

}  // namespace

std::string device_status_text(const json& status) {
  const json* current = nullptr;
  if (status.is_object()) {
    auto it = status.find("current");
    if (it != status.end() && it->is_object()) current = &*it;
  }
  if (!current) return "No audio device";
  auto out = current->find("output");
  if (out == current->end() || !out->is_string() || out->get<std::string>().empty()) return "No audio device";
  uint64_t buffer = 0;
  if (auto b = current->find("buffer_size"); b != current->end() && b->is_number_integer() && b->get<int64_t>() >= 0)
    buffer = b->get<uint64_t>();
  char text[512];
  std::snprintf(text, sizeof text, "%s  \xc2\xb7  %.1f kHz  \xc2\xb7  %llu smp  \xc2\xb7  %.1f ms",
                out->get<std::string>().c_str(), number_or_zero(*current, "sample_rate") / 1000.0,
                static_cast<unsigned long long>(buffer),
                number_or_zero(*current, "input_latency_ms") + number_or_zero(*current, "output_latency_ms"));
  return text;
}

std::optional<std::string> plugin_latency_text(uint64_t samples, double sample_rate) {
  if (samples == 0) return std::nullopt;
  char text[128];
  std::snprintf(text, sizeof text, "Plugin latency %.1f ms (%llu smp)  \xc2\xb7",
                static_cast<double>(samples) / std::max(sample_rate, 1.0) * 1000.0,
                static_cast<unsigned long long>(samples));
  return text;
}

void store_midi_inputs(App& app, CommandResult r) {
  // A failed answer keeps the names known so far.
  if (!r.ok()) return;
  const json& v = r.value();
  auto it = v.is_object() ? v.find("inputs") : v.end();
  if (it == v.end() || !it->is_array()) return;
  app.ui.midi_input_names.clear();
  for (const json& e : *it) {
    if (e.is_string()) app.ui.midi_input_names.push_back(e.get<std::string>());
    else if (e.is_object() && e.contains("name") && e["name"].is_string())
      app.ui.midi_input_names.push_back(e["name"].get<std::string>());
  }
}

void send_device_lists(App& app) {
  app.ui.device_lists_pending = true;
  app.send_command_threaded("audio_devices", json::object(), [](App& a, CommandResult r) {
    a.ui.device_lists_pending = false;
    if (r.ok()) a.ui.audio_device_status = r.value();
    else a.show_notice(r.error(), true);
  });
  app.send_command_threaded("midi_devices", json::object(), store_midi_inputs);
}

void request_device_lists(App& app) {
  if (app.ui.device_lists_pending) return;
  send_device_lists(app);
}

void draw_status_strip(App& app, const Box& region) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float cy = (region.y0 + region.y1) / 2;
  float x = region.x0 + 10;
  ImFont* font = proportional_font(11.0f);

  if (app.notice && app.frame_time - app.notice->shown_at < kNoticeSeconds) {
    const Color c = app.notice->is_error ? rgb(224, 106, 94) : bar_color::green;
    dl->AddCircleFilled(ImVec2(x + 3, cy), 3.0f, col(c));
    const float room = std::max(region.x1 - 420 - (x + 12), 1.0f);
    TextLayout t = layout_one_row(font, pt(11.0f), app.notice->text, room);
    paint_layout(dl, t, ImVec2(x + 12, cy - t.height / 2), app.notice->is_error ? c : bar_color::secondary);
  } else if (x < region.x1) {
    const char* ids[3] = {"sounds", "palette", "shortcuts"};
    const char* symbols[3] = {"\xe2\x99\xaa", "\xe2\x8c\x98", "?"};
    for (int i = 0; i < 3; ++i) {
      const float bx = x - 4 + 24.0f * i;
      const ImRect r(ImVec2(bx, region.y0 + 2), ImVec2(bx + 22, region.y1 - 2));
      std::string id = std::string("strip_") + ids[i];
      if (icon_btn(r, id, symbols[i], i == 0 && app.sounds, bar_color::amber, hover_with_shortcut(ids[i])).clicked)
        run_app_action(app, ids[i]);
    }
    x += 72;
    if (!app.ui.news_seen) {
      const ImRect r(ImVec2(x, region.y0 + 3), ImVec2(x + 78, region.y1 - 3));
      if (chip(r, "news", "What's new", app.ui.news_open, bar_color::amber).clicked) app.ui.news_open = !app.ui.news_open;
      x += 84;
    }
    dl->AddLine(ImVec2(x + 6.5f, region.y0 + 5), ImVec2(x + 6.5f, region.y1 - 5), col(rgb(44, 48, 53)));
  }

  if (app.ui.audio_device_status) {
    const std::string text = device_status_text(*app.ui.audio_device_status);
    TextLayout t = layout_lines(proportional_font(10.5f), pt(10.5f), text, 0);
    paint_layout(dl, t, ImVec2(region.x1 - 10 - t.width, cy - t.height / 2), bar_color::secondary);
  }
}

}  // namespace vornell
