#include "panels/devices/generic_panel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "panels/devices/spectrum.h"
#include "panels/text.h"
#include "panels/units.h"
#include "panels/widgets.h"

namespace vornell {

namespace {
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool is_whole_number(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  return v <= 0xffffffffull;
}

// The diagram caption of a kind, empty for none.
std::string_view diagram_caption(std::string_view kind, const DevicePanelView& v) {
  PanelHost& host = v.ctx.host;
  const Plugin& d = v.ctx.device;
  if (kind == "ott") return "GAIN AGAINST LEVEL PER BAND  \xc2\xb7  UP LIFTS QUIET DETAIL, DOWN SQUEEZES PEAKS";
  if (kind == "gater") return "LEVEL OVER ONE BAR";
  if (kind == "pump") {
    const bool keyed = v.state.meters && !d.bypass && v.playing && v.state.meters->value(1) > 0.5f;
    return keyed ? "LEVEL  \xc2\xb7  FOLLOWING THE SIDECHAIN KEY" : "LEVEL OVER ONE BAR";
  }
  if (kind == "shifter")
    return param_value(host, d, "mode") > 0.5
               ? "RING MODULATION: EVERY PARTIAL SPLITS IN TWO  \xc2\xb7  GREY = IN"
               : "EVERY PARTIAL MOVES BY THE SAME HZ  \xc2\xb7  GREY = IN";
  if (kind == "shimmer")
    return param_value(host, d, "freeze") > 0.5 ? "FROZEN: THE TAIL IS HELD"
                                                 : "TAIL DECAY  \xc2\xb7  WHITE = THE PITCHED-UP HALO";
  if (kind == "autowah") return "THE FILTER'S TRAVEL  \xc2\xb7  WHITE = NOW";
  if (kind == "distortion") return "TRANSFER CURVE  \xc2\xb7  WHITE = THE PART THE SIGNAL IS USING";
  return {};
}
}  // namespace

std::string next_enum_label(std::string_view item) {
  const std::size_t blank = item.find(' ');
  if (blank != std::string_view::npos && is_whole_number(item.substr(0, blank))) item.remove_prefix(blank + 1);
  if (std::size_t p = item.find(" ("); p != std::string_view::npos) item = item.substr(0, p);
  if (std::size_t p = item.rfind(" = "); p != std::string_view::npos) item.remove_prefix(p + 3);
  while (item.starts_with("= ")) item.remove_prefix(2);
  return std::string(item);
}

std::vector<std::string> parse_enum_labels(std::string_view help) {
  std::vector<std::string> out;
  if (help.empty()) return out;
  if (std::size_t p = help.find(": "); p != std::string_view::npos) help.remove_prefix(p + 2);
  while (true) {
    const std::size_t p = help.find(", ");
    out.push_back(next_enum_label(help.substr(0, p)));
    if (p == std::string_view::npos) break;
    help.remove_prefix(p + 2);
  }
  return out;
}

std::string generic_knob_label(std::string_view name) {
  for (std::string_view end : {"_ms", "_db", "_hz", "_s"})
    if (name.ends_with(end)) name.remove_suffix(end.size());
  std::string out = upper(name);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

void draw_generic_panel(DevicePanelView& view) {
  DevicePanelCtx& ctx = view.ctx;
  const Plugin& dev = ctx.device;
  const DeviceSpec* spec = find_device_spec(dev.type);
  if (!spec) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Color colour = dev.bypass ? theme::caption : rgb(0xd4, 0x6a, 0x6a);

  // The titled box.
  const ImRect I(view.rect.Min.x + 10, view.rect.Min.y + 10, view.rect.Max.x - 10, view.rect.Max.y - 10);
  if (I.GetWidth() < 20 || I.GetHeight() < 40) return;
  dl->AddRectFilled(I.Min, I.Max, to_im_color(rgb(0x20, 0x23, 0x27)), 4);
  dl->AddRect(I.Min, I.Max, to_im_color(rgb(0x0a, 0x0b, 0x0c)), 4);
  dl->AddRectFilled(ImVec2(I.Min.x + 10, I.Min.y + 10), ImVec2(I.Min.x + 13, I.Min.y + 22),
                    to_im_color(rgb(0xd4, 0x6a, 0x6a)), 1);
  paint_text_at(dl, I.Min.x + 20, I.Min.y + 16, Anchor{Align::min, Align::center}, upper(spec->name), theme::text);
  const ImRect C(I.Min.x + 10, I.Min.y + 30, I.Max.x - 10, I.Max.y - 10);

  layout_text(dl, ImRect(C.Min, ImVec2(C.Max.x, C.Min.y + 30)), spec->about, 11, theme::text_dim);

  std::vector<const ParamSpec*> knobs, enums, bools;
  for (const ParamSpec& row : spec->params) {
    if (row.unit == "enum") enums.push_back(&row);
    else if (row.unit == "bool") bools.push_back(&row);
    else knobs.push_back(&row);
  }
  const float s = C.GetWidth() > 700 ? 46.f : 32.f;
  // Kinds with more knobs than one row holds at a legible width (large
  // tables drawn here until they get panels of their own) wrap onto further
  // rows while those fit; the rest are left out.
  const float min_cell = s + 30;
  const std::size_t per_row = std::max<std::size_t>(std::size_t(C.GetWidth() / min_cell), 1);
  const std::size_t in_row = std::min(std::max<std::size_t>(knobs.size(), 1), per_row);
  const float w = std::min(C.GetWidth() / float(in_row), 70 + s);
  const float pitch = s + 44;
  std::size_t rows = 1;
  for (std::size_t i = 0; i < knobs.size(); ++i) {
    const std::size_t row = i / per_row;
    if (C.Min.y + 42 + float(row) * pitch + s + 30 > C.Max.y && row > 0) break;
    rows = row + 1;
    device_param_knob(ctx, C.Min.x + (float(i % per_row) + 0.5f) * w, C.Min.y + 42 + float(row) * pitch + s / 2, s,
                      knobs[i]->name, generic_knob_label(knobs[i]->name), colour);
  }

  float top = C.Min.y + 42 + float(rows - 1) * pitch + s + 44;
  for (const ParamSpec* row : enums) {
    if (top + 22 > C.Max.y) break;
    paint_text_at(dl, C.Min.x + 2, top + 11, Anchor{Align::min, Align::center}, upper(row->name), theme::caption);
    const double lo = std::max(std::round(row->min), 0.0), hi = std::max(std::round(row->max), lo);
    const std::size_t count = std::size_t(hi - lo) + 1;
    std::vector<std::string> labels = parse_enum_labels(row->help);
    if (labels.size() > count) labels.resize(count);
    const ImRect area(C.Min.x + 78, top, C.Min.x + 78 + std::min(C.GetWidth() - 80, 86.f * float(labels.size())), top + 22);
    const double value = param_value(ctx.host, dev, row->name);
    if (labels.size() == count) {
      const std::size_t current = std::size_t(std::max(std::round(value) - lo, 0.0));
      const ImGuiID id = salt_id(salt_id(salt_id("rack_seg"), dev.id), row->name);
      if (std::optional<size_t> k = param_segments_widget(area, id, labels, current, colour))
        send_fx_set(ctx.host, ctx.track_id, dev, {{std::string(row->name), lo + double(*k)}});
    } else {
      // The help text does not name every value: the number itself.
      const ImRect field(C.Min.x + 78, top, C.Min.x + 148, top + 22);
      dl->AddRectFilled(field.Min, field.Max, to_im_color(theme::entry_fill), 3);
      paint_text_at(dl, field.GetCenter().x, field.GetCenter().y, Anchor{Align::center, Align::center},
                    format_unit_value(value, ""), theme::text);
    }
    top += 28;
  }
  for (std::size_t i = 0; i < bools.size(); ++i) {
    const float x = C.Min.x + 78 + 96 * float(i);
    if (top + 22 > C.Max.y || x + 90 > C.Max.x) break;
    const bool on = param_value(ctx.host, dev, bools[i]->name) > 0.5;
    const ImGuiID id = salt_id(salt_id(salt_id("rack_tog"), dev.id), bools[i]->name);
    if (param_toggle_widget(ImRect(x, top, x + 90, top + 22), id, upper(bools[i]->name), on, colour).clicked)
      send_fx_set(ctx.host, ctx.track_id, dev, {{std::string(bools[i]->name), on ? 0.0 : 1.0}});
  }

  const float t = top + 34;
  if (C.Max.y - t > 70) {
    const ImRect V(C.Min.x, t, C.Max.x, C.Max.y);
    dl->AddRectFilled(V.Min, V.Max, to_im_color(rgb(0x0d, 0x0e, 0x10)), 4);
    const std::string_view caption = diagram_caption(dev.type, view);
    if (!caption.empty())
      paint_text_at(dl, V.Min.x + 8, V.Min.y + 10, Anchor{Align::min, Align::center}, caption, theme::caption);
    paint_box_frame(dl, V);
  }
}

}  // namespace vornell
