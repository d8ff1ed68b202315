#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "app/app.h"
#include "app/arrangement/arrange_edit.h"
#include "app/arrangement/meter_picker.h"
#include "app/arrangement/paint.h"
#include "panels/small_widgets.h"
#include "panels/text.h"
#include "panels/widgets.h"

namespace vornell {

namespace ap = arrange_paint;

bool meter_picker(App& app, const std::string& key, std::pair<uint32_t, uint32_t> current,
                  const std::vector<MeterPickerOption>& options) {
  ImGui::PushID(("meter_picker" + key).c_str());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGuiStorage* store = ImGui::GetStateStorage();
  const ImGuiID tgt = ImGui::GetID("tgt");
  size_t chosen = chosen_meter_option(size_t(store->GetInt(tgt, 0)), options.size());
  auto& [text, kept_error] = app.arrange_edit.meter_pickers[key];
  bool applied = false;
  std::optional<std::string> new_error;
  constexpr float kWidth = 236;
  ImGui::Dummy(ImVec2(kWidth, 0));
  if (options.size() > 1) {
    draw_caption("APPLY FROM");
    std::vector<float> widths;
    for (const MeterPickerOption& o : options) widths.push_back(ap::text_width(10.5f, o.label));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    float x = at.x, y = at.y;
    for (size_t i = 0; i < options.size(); ++i) {
      const float w = widths[i] + 16;
      if (x + w > at.x + kWidth && x > at.x) x = at.x, y += 23;
      Response r = interact(ImRect(x, y, x + w, y + 20), ImGui::GetID(("opt" + std::to_string(i)).c_str()), Sense::click);
      paint_chip(dl, r.rect, options[i].label, i == chosen, r.hovered, theme::accent);
      if (r.clicked) chosen = i;
      x += w + 3;
    }
    store->SetInt(tgt, int(chosen));
    ImGui::SetCursorScreenPos(ImVec2(at.x, y + 20 + 4));
  }
  const uint64_t bar = options.empty() ? 1 : options[chosen].bar;
  draw_caption("METER");
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const auto& meters = common_meters();
    for (size_t i = 0; i < meters.size(); ++i) {
      const float x = at.x + float(i % 4) * (54 + 3), y = at.y + float(i / 4) * (21 + 3);
      const std::string label = std::to_string(meters[i].first) + "/" + std::to_string(meters[i].second);
      Response r = interact(ImRect(x, y, x + 54, y + 21), ImGui::GetID(("grid" + label).c_str()), Sense::click);
      paint_chip(dl, r.rect, label, meters[i] == current, r.hovered, theme::accent);
      if (r.clicked) {
        app.send_command("meter_set", {{"bar", bar}, {"sig", {meters[i].first, meters[i].second}}});
        applied = true;
      }
    }
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 3 * 21 + 2 * 3 + 5));
  }
  // The custom row.
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ap::text(dl, at.x, at.y + 10, Anchor{Align::min, Align::center}, 10.5f, "Custom", theme::text_dim);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 50, at.y));
    ImGui::PushItemWidth(70);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", text.c_str());
    if (ImGui::InputTextWithHint("##custom", "17/8", buf, sizeof buf)) text = buf;
    const bool entered = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter));
    ImGui::PopItemWidth();
    Response set = interact(ImRect(at.x + 126, at.y, at.x + 166, at.y + 20), ImGui::GetID("set"), Sense::click);
    paint_chip(dl, set.rect, "Set", false, set.hovered, theme::accent);
    if (set.clicked || entered) {
      CustomMeterOutcome o = apply_custom_meter(text, int64_t(bar));
      if (o.kind == CustomMeterOutcome::send) {
        app.send_command("meter_set", o.args);
        applied = true;
        text.clear();
      } else if (o.kind == CustomMeterOutcome::refuse) {
        new_error = o.error;
      }
    }
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 24));
  }
  if (new_error) kept_error = *new_error;
  else if (applied) kept_error.clear();
  if (!kept_error.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ap::im(rgb(0xdc, 0x4a, 0x41))));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWidth);
    ImGui::TextUnformatted(kept_error.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ap::im(theme::caption)));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWidth);
  ImGui::TextUnformatted("Any meter: 1 to 32 beats of a 1, 2, 4, 8, 16 or 32 note.");
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  if (applied) app.arrange.tempo_lane_mode = visibility_after_meter(app.arrange.tempo_lane_mode, bar);
  ImGui::PopID();
  return applied;
}

}  // namespace vornell
