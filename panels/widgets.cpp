#include "panels/widgets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "panels/fonts.h"
#include "panels/text.h"

namespace vornell {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

std::function<void()>& frame_request() {
  static std::function<void()> request;
  return request;
}

ImU32 col(Color c) { return to_im_color(c); }

// Channel-wise a + (b - a) * t in double precision, rounded half away from
// zero and clamped; opaque.
Color mix_exact(Color a, Color b, double t) {
  auto ch = [t](uint8_t x, uint8_t y) {
    double v = std::round(x + (static_cast<double>(y) - x) * t);
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
  };
  return rgb(ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b));
}

// A text centred on a point, in the proportional face at `points`.
void paint_centred(ImDrawList* dl, ImVec2 centre, std::string_view text, float points, Color color) {
  float size = pt(points);
  TextLayout layout = layout_lines(proportional_font(points), size, text, 0);
  paint_layout(dl, layout, anchored_corner(centre, Anchor{Align::center, Align::center}, ImVec2(layout.width, size)),
               color);
}

// A one-point stroke lying inside the rectangle.
void inner_border(ImDrawList* dl, const ImRect& r, Color c, float rounding) {
  float half = pt(0.5f);
  dl->AddRect(ImVec2(r.Min.x + half, r.Min.y + half), ImVec2(r.Max.x - half, r.Max.y - half), col(c), pt(rounding), 0,
              pt(1.0f));
}

// --- the drag record in the window's state storage ---

constexpr int kRecordTag = 0x4B440000;  // marks our record; the low bits hold the phase
constexpr int kRecordMask = 0x7FFF0000;

ImGuiID field_key(ImGuiID base, int field) { return ImHashData(&field, sizeof field, base); }

void put_u64(ImGuiStorage* s, ImGuiID base, int field, uint64_t bits) {
  s->SetInt(field_key(base, field), static_cast<int>(static_cast<uint32_t>(bits)));
  s->SetInt(field_key(base, field + 1), static_cast<int>(static_cast<uint32_t>(bits >> 32)));
}
uint64_t get_u64(ImGuiStorage* s, ImGuiID base, int field) {
  uint64_t lo = static_cast<uint32_t>(s->GetInt(field_key(base, field)));
  uint64_t hi = static_cast<uint32_t>(s->GetInt(field_key(base, field + 1)));
  return lo | (hi << 32);
}
void put_f64(ImGuiStorage* s, ImGuiID base, int field, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  put_u64(s, base, field, bits);
}
double get_f64(ImGuiStorage* s, ImGuiID base, int field) {
  uint64_t bits = get_u64(s, base, field);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

DragState load_drag_state(ImGuiStorage* s, ImGuiID key) {
  DragState st;
  int tag = s->GetInt(key, 0);
  if ((tag & kRecordMask) != kRecordTag) return st;  // missing or someone else's
  int phase = tag & 0xFFFF;
  if (phase > static_cast<int>(DragPhase::settling)) return st;
  st.phase = static_cast<DragPhase>(phase);
  st.released_at = get_f64(s, key, 1);
  st.start = get_f64(s, key, 3);
  st.current = get_f64(s, key, 5);
  st.gesture = get_u64(s, key, 7);
  st.last_sent = get_f64(s, key, 9);
  st.last_sent_at = get_f64(s, key, 11);
  return st;
}

void store_drag_state(ImGuiStorage* s, ImGuiID key, const DragState& st) {
  s->SetInt(key, kRecordTag | static_cast<int>(st.phase));
  put_f64(s, key, 1, st.released_at);
  put_f64(s, key, 3, st.start);
  put_f64(s, key, 5, st.current);
  put_u64(s, key, 7, st.gesture);
  put_f64(s, key, 9, st.last_sent);
  put_f64(s, key, 11, st.last_sent_at);
}

std::optional<size_t> dropdown_with_id(const ImRect& rect, ImGuiID id, std::span<const std::string> choices,
                                       size_t current);

}  // namespace

float pt(float points) { return points * current_fonts().pixels_per_point; }

Response interact(const ImRect& rect, ImGuiID id, Sense sense) {
  ImGuiContext& g = *GImGui;
  Response r;
  r.id = id;
  r.rect = rect;
  const bool was_active = g.ActiveIdPreviousFrame == id;
  if (!ImGui::ItemAdd(rect, id)) {
    // Not drawn this frame: a drag it held is dropped without an end.
    if (g.ActiveId == id) ImGui::ClearActiveID();
    return r;
  }
  if (sense == Sense::hover) {
    r.hovered = ImGui::ItemHoverable(rect, id);
    return r;
  }
  // The toolkit drops an active control that nothing keeps alive.
  if (g.ActiveId == id) ImGui::KeepAliveID(id);
  bool hovered = false, held = false;
  r.clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
  r.hovered = hovered;
  const ImGuiIO& io = ImGui::GetIO();
  r.double_clicked = hovered && io.MouseDoubleClicked[0];
  // Reported on release, like the primary click, so a menu it opens is not
  // closed again by the press that opened it.
  r.secondary_clicked = ImGui::ItemHoverable(rect, id) && io.MouseReleased[1];
  if (sense == Sense::click_and_drag) {
    const bool active = g.ActiveId == id;
    r.drag_started = held && !was_active;
    r.dragged = held && active;
    r.drag_stopped = was_active && !active;
  }
  return r;
}

ImGuiID salt_id(std::string_view text) { return ImGui::GetID(text.data(), text.data() + text.size()); }

ImGuiID salt_id(std::string_view text, uint64_t number) {
  return ImHashData(&number, sizeof number, salt_id(text));
}

ImGuiID salt_id(ImGuiID parent, std::string_view text) { return ImHashStr(text.data(), text.size(), parent); }

void set_frame_request(std::function<void()> request) { frame_request() = std::move(request); }

void request_next_frame() {
  if (frame_request()) frame_request()();
}

KnobDrag knob_drag_widget(const Response& response, double value, DragMapping mapping) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = salt_id(response.id, "drag_state");
  DragState st = load_drag_state(storage, key);
  const ImGuiIO& io = ImGui::GetIO();
  DragInput in;
  in.started = response.drag_started;
  in.dragged = response.dragged;
  in.stopped = response.drag_stopped;
  if (ImGui::IsMousePosValid(&io.MousePos)) in.pointer = DragPoint{io.MousePos.x, io.MousePos.y};
  if (ImGui::IsMousePosValid(&io.MouseClickedPos[0]))
    in.origin = DragPoint{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
  in.fine = io.KeyShift;
  KnobDrag result = drag_step(st, in, ImGui::GetTime(), value, mapping);
  store_drag_state(storage, key, st);
  if (result.redraw) request_next_frame();
  return result;
}

// --- knob look ---

KnobGeometry knob_geometry(float size) {
  KnobGeometry k;
  k.stroke = std::clamp(0.075f * size, 2.0f, 3.5f);
  k.arc_radius = size / 2 - k.stroke / 2 - 0.5f;
  k.body_radius = k.arc_radius - k.stroke / 2 - 2.5f;
  k.pointer_from = 0.34f * k.body_radius;
  k.pointer_to = k.body_radius - 1.5f;
  k.pointer_width = std::clamp(0.05f * size, 1.5f, 2.2f);
  return k;
}

float knob_angle(float position) { return 3 * kPi / 4 + std::clamp(position, 0.0f, 1.0f) * 3 * kPi / 2; }

std::optional<int> value_arc_segments(float lo, float hi) {
  if (!(hi - lo > 0.015f)) return std::nullopt;
  return std::max(2, static_cast<int>(std::ceil((hi - lo) / 0.09f)));
}

void paint_knob(ImDrawList* dl, float x, float y, float size, float v, float o, Color accent, bool active) {
  const float ppp = current_fonts().pixels_per_point;
  const KnobGeometry k = knob_geometry(size / ppp);
  const float w = k.stroke * ppp, r = k.arc_radius * ppp, R = k.body_radius * ppp;
  ImVec2 points[64];
  auto arc = [&](float a0, float a1, int n, float width, Color c) {
    n = std::min(n, 63);
    for (int i = 0; i <= n; ++i) {
      float a = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(n);
      points[i] = ImVec2(x + r * std::cos(a), y + r * std::sin(a));
    }
    dl->AddPolyline(points, n + 1, col(c), 0, width);
  };
  const float start = knob_angle(0), stop = knob_angle(1);
  arc(start, stop, 53, w, rgb(0x0b, 0x0c, 0x0e));
  arc(start, stop, 53, w - ppp, rgb(0x2b, 0x2f, 0x35));
  const float origin = knob_angle(o);
  float lo = origin, hi = origin;
  if (!std::isnan(v)) lo = knob_angle(std::min(v, o)), hi = knob_angle(std::max(v, o));
  if (auto n = value_arc_segments(lo, hi)) {
    arc(lo, hi, *n, w - ppp, active ? mix_color(accent, theme::white, 0.18f) : accent);
  } else {
    ImVec2 dir(std::cos(origin), std::sin(origin));
    dl->AddLine(ImVec2(x + dir.x * (r - w / 2), y + dir.y * (r - w / 2)),
                ImVec2(x + dir.x * (r + w / 2), y + dir.y * (r + w / 2)),
                col(mix_color(accent, theme::widget_idle, 0.3f)), 1.5f * ppp);
  }
  dl->AddCircleFilled(ImVec2(x, y + ppp), R + 0.5f * ppp, col(Color{0, 0, 0, 120}), 48);
  dl->AddCircleFilled(ImVec2(x, y), R, col(active ? rgb(0x41, 0x46, 0x4e) : rgb(0x34, 0x38, 0x3f)), 48);
  dl->AddCircle(ImVec2(x, y), R - 0.5f * ppp, col(rgb(0x4a, 0x4f, 0x58)), 48, ppp);
  dl->AddCircleFilled(ImVec2(x, y), R - 3 * ppp, col(active ? rgb(0x30, 0x34, 0x3a) : rgb(0x27, 0x2a, 0x2f)), 48);
  // A value that is not a number leaves the pointer out.
  if (!std::isnan(v)) {
    const float a = knob_angle(v);
    ImVec2 dir(std::cos(a), std::sin(a));
    dl->AddLine(ImVec2(x + dir.x * k.pointer_from * ppp, y + dir.y * k.pointer_from * ppp),
                ImVec2(x + dir.x * k.pointer_to * ppp, y + dir.y * k.pointer_to * ppp),
                col(active ? theme::white : theme::text), k.pointer_width * ppp);
  }
}

// --- MIDI-learn highlight ---

int highlight_pulse_alpha(double t) {
  double a = (std::fabs(std::sin(4 * t)) * 0.4 + 0.45) * 255;
  return static_cast<int>(std::clamp(a, 0.0, 255.0));
}

void paint_highlight_pulse(ImDrawList* dl, const ImRect& rect) {
  const int alpha = highlight_pulse_alpha(ImGui::GetTime());
  // A 1.5-point stroke outside the grown rectangle: its middle runs 0.75
  // points further out.
  const float grow = pt(4.0f + 0.75f);
  dl->AddRect(ImVec2(rect.Min.x - grow, rect.Min.y - grow), ImVec2(rect.Max.x + grow, rect.Max.y + grow),
              col(color_with_alpha(rgb(92, 214, 255), alpha / 255.0f)), pt(6.0f + 0.75f), 0, pt(1.5f));
  request_next_frame();
}

// --- hosted-plugin parameter rows ---

KnobDrag param_slider_bar(const ImRect& rect, ImGuiID id, double value, double default_value, Color color) {
  Response r = interact(rect, id, Sense::click_and_drag);
  const double width = rect.GetWidth();
  auto mapping = [width](double start, DragPoint p, DragPoint o, bool fine) {
    return slider_bar_value(start, p, o, fine, width);
  };
  KnobDrag d = knob_drag_widget(r, value, mapping);
  if (r.double_clicked && std::fabs(value - default_value) > 1e-9) d.end = default_value;

  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool lit = r.hovered || d.active;
  const float L = rect.Min.x, R = rect.Max.x, cy = rect.GetCenter().y;
  const float fx = L + static_cast<float>(d.shown) * (R - L);
  dl->AddRectFilled(ImVec2(L, cy - pt(2)), ImVec2(R, cy + pt(2)), col(rgb(10, 11, 12)), pt(2));
  dl->AddRectFilled(ImVec2(L, cy - pt(2)), ImVec2(fx, cy + pt(2)),
                    col(lit ? color : mix_exact(color, theme::widget_idle, 0.35)), pt(2));
  dl->AddRectFilled(ImVec2(fx - pt(1.5f), cy - pt(5)), ImVec2(fx + pt(1.5f), cy + pt(5)),
                    col(lit ? theme::white : theme::text), pt(1));
  return d;
}

std::string plugin_param_value_text(const PluginParamEntry& e, double shown) {
  if (!e.text.empty()) return e.text + " " + e.unit;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3f", shown);
  return buf;
}

void plugin_param_rows(size_t first, size_t end, std::span<const PluginParamEntry> entries, std::string_view plugin_id,
                       std::optional<PluginParamEdit>& edit) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  end = std::min(end, entries.size());
  for (size_t i = first; i < end; ++i) {
    const PluginParamEntry& e = entries[i];
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(std::max(w, 0.0f), pt(20)));
    const float x0 = at.x, y0 = at.y, x1 = at.x + w, y1 = at.y + pt(20);
    layout_text(dl, ImRect(x0, y0, x0 + 0.42f * w, y1), e.name, 11, theme::text);

    ImGuiID id = salt_id("ext");
    id = ImHashStr(plugin_id.data(), plugin_id.size(), id);
    const uint64_t index = i;
    id = ImHashData(&index, sizeof index, id);
    id = ImHashStr(e.name.data(), e.name.size(), id);
    KnobDrag d = param_slider_bar(ImRect(x0 + 0.44f * w, y0, x1 - pt(96), y1), id, e.value, e.default_value,
                                  rgb(0x4f, 0xb3, 0xc8));
    if (d.end || d.send) edit = PluginParamEdit{e.name, d.end ? *d.end : *d.send, gesture_text(d.gesture)};
    layout_text(dl, ImRect(x1 - pt(90), y0, x1 - pt(8), y1), plugin_param_value_text(e, d.shown), 10.5f,
                theme::text_dim);
  }
}

// --- drop-down ---

std::string_view dropdown_text(std::span<const std::string> choices, size_t current) {
  return current < choices.size() ? std::string_view(choices[current]) : std::string_view("\xE2\x80\x94");
}

namespace {

std::optional<size_t> dropdown_with_id(const ImRect& rect, ImGuiID id, std::span<const std::string> choices,
                                       size_t current) {
  Response r = interact(rect, id, Sense::click);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(rect.Min, rect.Max, col(r.hovered ? theme::widget_hovered : theme::widget_idle), pt(3));
  inner_border(dl, rect, rgb(10, 11, 12), 3);
  layout_text(dl, ImRect(rect.Min.x + pt(7), rect.Min.y, rect.Max.x - pt(14), rect.Max.y),
              dropdown_text(choices, current), 11, theme::text);
  const float cx = rect.Max.x - pt(9), cy = rect.GetCenter().y;
  dl->AddTriangleFilled(ImVec2(cx - pt(3), cy - pt(1.5f)), ImVec2(cx + pt(3), cy - pt(1.5f)), ImVec2(cx, cy + pt(2.5f)),
                        col(theme::text_dim));

  const ImGuiID popup = salt_id(id, "dropdown_list");
  if (r.clicked) {
    ImGuiContext& g = *GImGui;
    int level = -1;
    for (int n = 0; n < g.OpenPopupStack.Size; ++n)
      if (g.OpenPopupStack[n].PopupId == popup) level = n;
    if (level >= 0) ImGui::ClosePopupToLevel(level, true);
    else ImGui::OpenPopupEx(popup);
  }
  std::optional<size_t> chosen;
  ImGui::SetNextWindowPos(rect.GetBL());
  ImGui::SetNextWindowSizeConstraints(ImVec2(rect.GetWidth(), 0), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
    for (size_t i = 0; i < choices.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      // The text is drawn as given: no part of it is read as an id.
      const char* text = choices[i].data();
      const char* text_end = text + choices[i].size();
      if (ImGui::Selectable("##choice", i == current, 0, ImVec2(ImGui::CalcTextSize(text, text_end).x, 0))) chosen = i;
      ImGui::GetWindowDrawList()->AddText(ImGui::GetItemRectMin(), ImGui::GetColorU32(ImGuiCol_Text), text, text_end);
      ImGui::PopID();
    }
    const int escape = ImGui::GetKeyIndex(ImGuiKey_Escape);
    if (escape >= 0 && ImGui::IsKeyPressed(escape, false)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  return chosen;
}

}  // namespace

std::optional<size_t> choice_dropdown(const ImRect& rect, std::string_view salt, std::span<const std::string> choices,
                                      size_t current) {
  return dropdown_with_id(rect, salt_id(salt), choices, current);
}

std::optional<size_t> choice_dropdown(const ImRect& rect, std::string_view salt, uint64_t number,
                                      std::span<const std::string> choices, size_t current) {
  return dropdown_with_id(rect, salt_id(salt, number), choices, current);
}

std::optional<size_t> choice_dropdown(const ImRect& rect, std::string_view salt, uint32_t number,
                                      std::span<const std::string> choices, size_t current) {
  return dropdown_with_id(rect, ImHashData(&number, sizeof number, salt_id(salt)), choices, current);
}

// --- toggle and segmented chooser ---

namespace {
constexpr Color kFillOff = rgb(42, 46, 51);
constexpr Color kFillOffHovered = rgb(54, 59, 66);
constexpr Color kBorderOff = rgb(10, 11, 12);
constexpr Color kTextOffHovered = rgb(217, 220, 225);
constexpr Color kTextOff = rgb(154, 160, 169);
constexpr Color kChooserGround = rgb(18, 19, 21);
}  // namespace

ToggleColors toggle_colors(Color accent) {
  return ToggleColors{mix_exact(kFillOff, accent, 0.3), mix_exact(kBorderOff, accent, 0.65),
                      mix_exact(accent, theme::white, 0.35)};
}

float toggle_font_size(float height) { return std::clamp(0.56f * height, 9.0f, 11.0f); }

Response param_toggle_widget(const ImRect& rect, ImGuiID id, std::string_view label, bool on, Color accent) {
  Response r = interact(rect, id, Sense::click);
  const ToggleColors c = toggle_colors(accent);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(rect.Min, rect.Max, col(on ? c.fill_on : r.hovered ? kFillOffHovered : kFillOff), pt(3));
  inner_border(dl, rect, on ? c.border_on : kBorderOff, 3);
  paint_centred(dl, rect.GetCenter(), label, toggle_font_size(rect.GetHeight() / pt(1)),
                on ? c.text_on : r.hovered ? kTextOffHovered : kTextOff);
  return r;
}

ImRect segment_rect(const ImRect& rect, size_t i, size_t n) {
  const float w = rect.GetWidth() / static_cast<float>(std::max<size_t>(n, 1));
  return ImRect(rect.Min.x + static_cast<float>(i) * w, rect.Min.y, rect.Min.x + static_cast<float>(i + 1) * w,
                rect.Max.y);
}

std::optional<size_t> param_segments_widget(const ImRect& rect, ImGuiID id, std::span<const std::string> options,
                                            size_t current, Color accent) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ToggleColors c = toggle_colors(accent);
  const float font = toggle_font_size(rect.GetHeight() / pt(1));
  dl->AddRectFilled(rect.Min, rect.Max, col(kChooserGround), pt(3));
  std::optional<size_t> chosen;
  const ImRect clip = dl->_ClipRectStack.Size ? ImRect(dl->_ClipRectStack.back()) : rect;
  for (size_t i = 0; i < options.size(); ++i) {
    const ImRect seg = segment_rect(rect, i, options.size());
    ImRect hit = seg;
    hit.ClipWithFull(clip);
    const uint64_t index = i;
    Response r = interact(hit, ImHashData(&index, sizeof index, id), Sense::click);
    ImRect inner = seg;
    inner.Expand(-pt(1));
    Color text = kTextOff;
    if (i == current) {
      dl->AddRectFilled(inner.Min, inner.Max, col(c.fill_on), pt(2));
      inner_border(dl, inner, c.border_on, 2);
      text = c.text_on;
    } else if (r.hovered) {
      dl->AddRectFilled(inner.Min, inner.Max, col(kFillOff), pt(2));
      text = kTextOffHovered;
    }
    paint_centred(dl, ImVec2(seg.GetCenter().x, rect.GetCenter().y), options[i], font, text);
    if (r.clicked && i != current) chosen = i;
  }
  inner_border(dl, rect, kBorderOff, 3);
  return chosen;
}

void paint_curve_gradient_fill(ImDrawList* dl, std::span<const ImVec2> points, float base, Color at_curve,
                               Color at_base) {
  if (points.size() < 2) return;
  const ImU32 top = to_im_color(at_curve), bottom = to_im_color(at_base);
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  const int quads = int(points.size()) - 1;
  dl->PrimReserve(quads * 6, quads * 4);
  for (int i = 0; i < quads; ++i) {
    const ImVec2 a = points[i], b = points[i + 1];
    const ImDrawIdx idx = ImDrawIdx(dl->_VtxCurrentIdx);
    dl->PrimWriteVtx(a, uv, top);
    dl->PrimWriteVtx(b, uv, top);
    dl->PrimWriteVtx(ImVec2(b.x, base), uv, bottom);
    dl->PrimWriteVtx(ImVec2(a.x, base), uv, bottom);
    dl->PrimWriteIdx(idx);
    dl->PrimWriteIdx(ImDrawIdx(idx + 1));
    dl->PrimWriteIdx(ImDrawIdx(idx + 2));
    dl->PrimWriteIdx(idx);
    dl->PrimWriteIdx(ImDrawIdx(idx + 2));
    dl->PrimWriteIdx(ImDrawIdx(idx + 3));
  }
}

}  // namespace vornell
