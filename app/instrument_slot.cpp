#include "app/instrument_slot.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/app_actions.h"
#include "app/hints.h"
#include "app/notices.h"
#include "panels/fonts.h"
#include "panels/text.h"

namespace vornell {

namespace {

constexpr Color kIdleText = rgb(110, 117, 127);
constexpr Color kHotText = rgb(217, 220, 225);
constexpr Color kText = rgb(195, 199, 205);
constexpr Color kStopped = rgb(224, 106, 94);
constexpr Color kDark = rgb(10, 11, 12);

std::string caps_text(std::string_view action) {
  std::string out;
  for (const std::string& c : action_keycaps(action)) out += (out.empty() ? "" : "+") + c;
  return out;
}

void hover_card(const char* title, const char* body, const std::string& caps) {
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(title);
  if (body) {
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 22);
    ImGui::TextDisabled("%s", body);
    ImGui::PopTextWrapPos();
  }
  if (!caps.empty()) ImGui::TextDisabled("%s", caps.c_str());
  ImGui::EndTooltip();
}

}  // namespace

SlotLook instrument_slot_look(const ScreenRect& r, const SlotState& s) {
  SlotLook l;
  const float w = r.width();
  l.right = w >= 92 ? r.x1 - 20 : r.x1;
  l.open_button = w >= 92 && s.has_instrument;
  l.power = s.has_instrument;
  const bool hot = s.hovered || s.picker_here;
  l.fill = hot ? rgb(54, 59, 66) : rgb(18, 19, 21);
  l.border = s.picker_here ? color_with_alpha(rgb(227, 165, 69), 0.8f) : kDark;
  l.chevron = hot ? kHotText : kIdleText;
  if (!s.has_instrument) {
    l.label = "No instrument";
    l.label_color = kIdleText;
  } else if (s.stopped) {
    l.label = s.name + " (stopped)";
    l.label_color = kStopped;
  } else {
    l.label = s.name;
    l.label_color = s.bypass ? kIdleText : hot ? kHotText : kText;
  }
  l.label_points = r.height() < 18 ? 10.5f : 11.0f;
  l.dot = s.bypass ? kDark : s.stopped ? kStopped : s.external ? rgb(79, 179, 200) : rgb(88, 185, 138);
  l.ring = s.has_instrument && (s.bypass || s.power_hovered);
  return l;
}

void draw_instrument_slot(App& app, const ScreenRect& r, const Track& track, std::string_view tag) {
  ImGui::PushID("inst_slot");
  ImGui::PushID(tag.data(), tag.data() + tag.size());
  ImGui::PushID(track.id.c_str());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  std::optional<Plugin> inst = track.instrument;
  SlotState st;
  st.has_instrument = inst.has_value();
  if (inst) {
    st.name = inst->name;
    st.bypass = inst->bypass;
    st.external = inst->kind == PluginKind::external;
    st.stopped = st.external && app.acts.stopped_plugins.count(inst->id);
  }
  st.picker_here = app.acts.picker && !app.acts.picker->effects && app.acts.picker->target == track.id;
  const float right_guess = r.width() >= 92 ? r.x1 - 20 : r.x1;
  const float cy = (r.y0 + r.y1) / 2;

  // Main area.
  ImGui::SetCursorScreenPos(ImVec2(r.x0 + 16, r.y0));
  ImGui::InvisibleButton("main", ImVec2(std::max(right_guess - r.x0 - 16, 1.0f), std::max(r.height(), 1.0f)),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  st.hovered = ImGui::IsItemHovered();
  const bool main_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  const bool main_double = st.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  if (st.hovered)
    hover_card("Instrument",
               "Click to choose another instrument, sound or plugin for this track. Double-click opens its window.",
               caps_text("pick_instrument"));
  bool power_clicked = false;
  if (inst) {
    ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
    ImGui::InvisibleButton("power", ImVec2(16, std::max(r.height(), 1.0f)));
    st.power_hovered = ImGui::IsItemHovered();
    power_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    if (st.power_hovered) hover_card(st.bypass ? "Turn the instrument on" : "Turn the instrument off", nullptr, {});
  }
  const SlotLook l = instrument_slot_look(r, st);

  dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), to_im_color(l.fill), 3);
  dl->AddRect(ImVec2(r.x0 + 0.5f, r.y0 + 0.5f), ImVec2(r.x1 - 0.5f, r.y1 - 0.5f), to_im_color(l.border), 3);
  if (l.power) {
    dl->AddCircleFilled(ImVec2(r.x0 + 8, cy), 3.4f, to_im_color(l.dot));
    if (l.ring)
      dl->AddCircle(ImVec2(r.x0 + 8, cy), 3.4f, to_im_color(st.power_hovered ? kHotText : kIdleText), 0, 1);
  }
  layout_text(dl, ImRect(r.x0 + 16, r.y0, l.right - 13, r.y1), l.label, l.label_points, l.label_color);
  dl->AddTriangleFilled(ImVec2(l.right - 11, cy - 2), ImVec2(l.right - 3, cy - 2), ImVec2(l.right - 7, cy + 3),
                        to_im_color(l.chevron));

  bool open_clicked = false;
  if (l.open_button) {
    ImGui::SetCursorScreenPos(ImVec2(l.right, r.y0));
    ImGui::InvisibleButton("open", ImVec2(r.x1 - l.right, std::max(r.height(), 1.0f)));
    const bool hovered = ImGui::IsItemHovered();
    open_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    dl->AddLine(ImVec2(l.right, r.y0), ImVec2(l.right, r.y1), to_im_color(kDark));
    // The window glyph: a small frame with a title bar.
    const Color c = st.stopped ? kStopped : hovered ? kHotText : kIdleText;
    const ImVec2 a(l.right + 5, cy - 4), b(r.x1 - 5, cy + 4);
    dl->AddRect(a, b, to_im_color(c));
    dl->AddLine(ImVec2(a.x, a.y + 2), ImVec2(b.x, a.y + 2), to_im_color(c));
    if (hovered) {
      if (st.stopped) hover_card("Reload the plugin", "It stopped. Reloading starts it again with its last settings.", {});
      else if (st.external) hover_card("Open the plugin window", nullptr, caps_text("open_instrument"));
      else hover_card("Open in a window", "The device's panel in a larger floating window.", caps_text("open_instrument"));
    }
  }
  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();

  if (power_clicked && inst) {
    app.send_command("fx_set", {{"target", track.id}, {"plugin", inst->id}, {"bypass", !inst->bypass}}, note_failure);
  } else if (main_double) {
    app.acts.picker.reset();
    if (inst) open_plugin_editor(app, track.id, *inst);
  } else if (main_clicked) {
    if (st.picker_here) app.acts.picker.reset();
    else open_picker(app, false, track.id, std::nullopt, r);
  } else if (open_clicked && inst) {
    if (st.stopped) app.send_command_threaded("fx_reload", {{"target", track.id}, {"plugin", inst->id}}, note_failure);
    else open_plugin_editor(app, track.id, *inst);
  }
}

}  // namespace vornell
