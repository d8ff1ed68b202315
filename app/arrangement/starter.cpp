#include "app/arrangement/starter.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/actions.h"
#include "app/app.h"
#include "app/app_actions.h"
#include "app/arrangement/arrangement.h"
#include "app/arrangement/paint.h"
#include "app/imports.h"
#include "panels/small_widgets.h"
#include "panels/widgets.h"

namespace vornell {

namespace ap = arrange_paint;

const std::array<StarterCard, 5>& starter_cards() {
  static const std::array<StarterCard, 5> cards = {{
      {"record_now", "Record", "Count in a bar and roll", rgb(0xdc, 0x4a, 0x41)},
      {"new_instrument", "Instrument", "Keys, bass, pads, leads", theme::accent},
      {"new_drums", "Drums", "A kit with a beat to edit", theme::accent},
      {"drop", "Drop a file", "Or click to choose audio", theme::accent},
      {"sounds", "Browse sounds", "Kits, presets, chains, loops", theme::accent},
  }};
  return cards;
}

bool starter_shown(size_t tracks, float lane_width) { return tracks == 0 && lane_width >= 300; }

StarterLayout starter_layout(const Box& lanes) {
  StarterLayout l;
  const float h = lanes.height();
  l.compact = h < 330;
  const float mid = (lanes.y0 + lanes.y1) / 2;
  l.y0 = l.compact ? lanes.y0 + 22 : std::max(mid - 150, lanes.y0 + 26);
  l.xc = (lanes.x0 + lanes.x1) / 2;
  l.card_w = std::clamp((lanes.width() - 48 - 40) / 5, 104.0f, 172.0f);
  const float row_w = 5 * l.card_w + 40;
  const float top = l.y0 + (l.compact ? 30 : 58);
  const float ch = l.compact ? 86 : 112;
  for (size_t i = 0; i < 5; ++i) {
    const float x = l.xc - row_w / 2 + static_cast<float>(i) * (l.card_w + 10);
    l.cards[i] = Box{x, top, x + l.card_w, top + ch};
  }
  l.backdrop = Box{lanes.x0, l.y0 - 36, lanes.x1, std::min(lanes.y1, l.y0 + 300)};
  const float w = std::min(row_w, 620.0f);
  const float yp = top + ch + 22;
  l.prompt = Box{l.xc - w / 2, yp, l.xc + w / 2, yp + 34};
  return l;
}

namespace {

void ask(App& app) {
  std::string text = app.arrange.assistant_input;
  const auto b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return;
  const auto e = text.find_last_not_of(" \t\r\n");
  text = text.substr(b, e - b + 1);
  app.arrange.assistant_input.clear();
  app.assistant = true;
  app.send_command("assistant_ask", nlohmann::json{{"text", text}}, default_reply_callback);
}

void choose_audio(App& app) {
  if (app.arrange.dialogs_suppressed) return;
  auto chosen = pick_file(app, "Add audio", "Audio", {"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a"});
  if (!chosen.ok()) {
    app.show_notice(chosen.error(), true);
    return;
  }
  if (*chosen) import_audio_files(app, {**chosen}, std::nullopt, 0.0);
}

}  // namespace

void draw_starter_panel(App& app, const ArrangeFrame& f) {
  const Box& lanes = f.areas.lanes;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const StarterLayout l = starter_layout(lanes);
  dl->PushClipRect(ImVec2(lanes.x0, lanes.y0), ImVec2(lanes.x1, lanes.y1), true);
  ap::fill(dl, l.backdrop, rgb(0x12, 0x13, 0x15));
  ap::text(dl, l.xc, l.y0, Anchor{Align::center, Align::center}, 26, "Get the idea down", theme::text);
  if (!l.compact)
    ap::text(dl, l.xc, l.y0 + 30, Anchor{Align::center, Align::center}, 12,
             "Pick a way in. Every step can be undone, and the assistant can take any of them for you.",
             theme::text_dim);
  for (size_t i = 0; i < 5; ++i) {
    const StarterCard& card = starter_cards()[i];
    const Box& b = l.cards[i];
    const Response resp = interact(ImRect(ImVec2(b.x0, b.y0), ImVec2(b.x1, b.y1)),
                                   salt_id(salt_id("starter"), card.action), Sense::click);
    const float ha = resp.hovered ? 1.0f : 0.0f;
    const Color fill = rgb(static_cast<uint8_t>(std::lround(32 + 10 * ha)), static_cast<uint8_t>(std::lround(35 + 11 * ha)),
                           static_cast<uint8_t>(std::lround(39 + 12 * ha)));
    ap::fill(dl, b, fill, 5);
    dl->AddRect(ImVec2(b.x0, b.y0), ImVec2(b.x1, b.y1), ap::im(mix_color(theme::outline_quiet, card.accent, 0.25f + 0.5f * ha)),
                5);
    const Color icon = i == 0 ? card.accent : mix_color(theme::text_dim, theme::accent, 0.5f + 0.5f * ha);
    dl->AddCircleFilled(ImVec2(b.x0 + 12 + 13, b.y0 + 12 + 13), 6, ap::im(icon));
    const float title_y = b.y0 + (l.compact ? 48 : 58);
    ap::text(dl, b.x0 + 14, title_y, Anchor{Align::min, Align::center}, 14, card.title, theme::text);
    const float sub_y = b.y0 + (l.compact ? 58 : 70);
    layout_text(dl, ImRect(ImVec2(b.x0 + 14, sub_y), ImVec2(b.x1 - 8, sub_y + 18)), card.subtitle, 11, theme::text_dim);
    if (card.action != "drop") {
      if (const AppAction* a = find_action(card.action); a && !a->bindings.empty()) {
        float x = b.x1 - 10;
        const auto caps = shortcut_keycaps(a->bindings.front());
        for (auto it = caps.rbegin(); it != caps.rend(); ++it) {
          const float w = ap::text_width(9.5f, *it) + 8;
          const Box cap{x - w, b.y0 + 24 - 8, x, b.y0 + 24 + 8};
          ap::fill(dl, cap, theme::widget_idle, 3);
          ap::text(dl, (cap.x0 + cap.x1) / 2, b.y0 + 24, Anchor{Align::center, Align::center}, 9.5f, *it, theme::text_dim);
          x -= w + 3;
        }
      }
    }
    if (resp.clicked) {
      if (card.action == "drop") choose_audio(app);
      else run_app_action(app, card.action);
    }
  }
  // The assistant prompt.
  const Box& p = l.prompt;
  ap::fill(dl, p, rgb(0x12, 0x13, 0x15), 5);
  dl->AddRect(ImVec2(p.x0, p.y0), ImVec2(p.x1, p.y1), ap::im(theme::outline_quiet), 5);
  dl->AddCircleFilled(ImVec2(p.x0 + 8 + 9, (p.y0 + p.y1) / 2), 5, ap::im(theme::accent));
  ImGui::SetCursorScreenPos(ImVec2(p.x0 + 34, p.y0 + 7));
  ImGui::PushItemWidth(std::max(10.0f, p.width() - 34 - 74));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, ap::im(theme::caption));
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s", app.arrange.assistant_input.c_str());
  const bool enter = ImGui::InputTextWithHint(
      "##starter_prompt",
      "Or tell the assistant what you're making: \"sad piano ballad at 72\", \"boom bap in F minor\"", buf, sizeof buf,
      ImGuiInputTextFlags_EnterReturnsTrue);
  app.arrange.assistant_input = buf;
  ImGui::PopStyleColor(2);
  ImGui::PopItemWidth();
  const bool asked = chip(ImRect(ImVec2(p.x1 - 68, p.y0 + 4), ImVec2(p.x1 - 4, p.y1 - 4)), "starter_send", "Ask", true,
                          theme::accent)
                         .clicked;
  if (enter || asked) ask(app);
  ap::text(dl, l.xc, p.y0 + 54, Anchor{Align::center, Align::center}, 11,
           "Tempo and key are at the top. Set them now or let the first recording decide.", theme::caption);
  dl->PopClipRect();
}

}  // namespace vornell
