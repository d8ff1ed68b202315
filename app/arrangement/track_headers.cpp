#include "app/arrangement/track_headers.h"

#include <algorithm>
#include <set>

#include "app/assist_text.h"

namespace vornell {

namespace {
constexpr Color kBusGrey = rgb(0x9a, 0xa0, 0xa9);
constexpr Color kHeaderFill = rgb(0x20, 0x23, 0x27);

size_t utf8_chars(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}
}  // namespace

HeaderLayout header_layout(Box r, TrackKind kind, bool inserts_hidden, float take_reserve) {
  using namespace header_size;
  HeaderLayout h;
  const float L = r.x0, T = r.y0, R = r.x1, B = r.y1, H = r.height();
  const bool bus = kind == TrackKind::bus;
  const float cluster = bus ? 69.0f : 115.0f;
  h.cluster_left = R - 20 - cluster;
  const float e = std::clamp((H - kTallFrom) / 16.0f, 0.0f, 1.0f);
  const float mid = (T + B) / 2;
  if (inserts_hidden) {
    h.mode = HeaderMode::hidden;
    h.row1 = H >= kShortBelow ? T + 8 : mid - 9;
    if (H >= kShortBelow) h.row2 = T + 36;
  } else if (H >= kTallFrom) {
    h.mode = HeaderMode::tall;
    h.row1 = T + 5 + 3 * e;
    h.row2 = T + 26 + 10 * e;
    const float row_left = L + 13, row_right = std::max(L + 31, R - 23);
    const float y = T + 47 + 13 * e;
    h.insert_row = Box{row_left, y, std::max(row_left, row_right - std::max(take_reserve, 0.0f)), y + 16};
  } else if (H >= kShortBelow) {
    h.mode = HeaderMode::medium;
    h.row1 = T + 8;
    h.row2 = T + 36;
    const float y = std::min(T + 37, B - 18);
    h.fx_badge = Box{R - 63, y, R - 23, y + 16};
  } else {
    h.mode = HeaderMode::short_;
    h.row1 = mid - 9;
    h.fx_badge = Box{h.cluster_left - 46, mid - 8, h.cluster_left - 6, mid + 8};
  }
  const float BX = h.cluster_left;
  const float name_right = h.mode == HeaderMode::short_ ? BX - 52 : BX - 6;
  h.name = Box{L + 30, h.row1, name_right, h.row1 + 18};
  h.automation_button = Box{BX, h.row1, BX + kChipW, h.row1 + kChipH};
  static const struct {
    const char *label, *key, *hover;
    Color color;
  } kChips[] = {{"M", "mute", "Mute", rgb(0xc9, 0x7a, 0x3a)},
                {"S", "solo", "Solo", rgb(0xd9, 0xb8, 0x3c)},
                {"R", "armed", "Record arm", rgb(0xdc, 0x4a, 0x41)},
                {"I", "monitor", "Input monitor", rgb(0x4f, 0xb3, 0xc8)}};
  float x = BX + kChipStep;
  for (size_t i = 0; i < (bus ? 2u : 4u); ++i, x += kChipStep)
    h.chips.push_back({kChips[i].label, kChips[i].key, kChips[i].hover, kChips[i].color,
                       Box{x, h.row1, x + kChipW, h.row1 + kChipH}});
  h.meter_left = Box{R - 15, T + 5, R - 10.5f, B - 5};
  h.meter_right = Box{R - 9.5f, T + 5, R - 5, B - 5};
  if (h.row2) {
    const float y2 = *h.row2;
    h.volume_bar = Box{L + 13, y2, L + 97, y2 + 18};
    h.volume_text_x = L + 103;
    h.pan_knob = Box{L + 135, y2 - 1, L + 155, y2 + 19};
    const float xr = h.mode == HeaderMode::medium ? R - 69 : R - 23;
    h.kind_item = Box{L + 163, y2, std::max(L + 163, xr), y2 + 18};
  }
  return h;
}

MidiChipPlace place_midi_chip(const Box& name_area, std::string_view label) {
  MidiChipPlace p{std::nullopt, name_area};
  const float w = std::clamp(6.0f * float(utf8_chars(label)) + 12.0f, 28.0f, 70.0f);
  if (name_area.x1 - name_area.x0 - w - 4 >= 40) {
    p.chip = Box{name_area.x1 - w, name_area.y0, name_area.x1, name_area.y1};
    p.name.x1 = name_area.x1 - w - 4;
  }
  return p;
}

Color header_background(bool multi_selected, bool selected) {
  if (multi_selected) return rgb(0x3a, 0x34, 0x29);
  if (selected) return rgb(0x2b, 0x2f, 0x35);
  return kHeaderFill;
}

Color header_lane_color(std::string_view hex, TrackKind kind) {
  Color c = color_from_hex(hex);
  return kind == TrackKind::bus ? mix_color(c, kBusGrey, 0.35f) : c;
}

Color header_strip_color(std::string_view hex, TrackKind kind, bool muted) {
  Color c = header_lane_color(hex, kind);
  return muted ? mix_color(c, kHeaderFill, 0.6f) : c;
}

size_t bus_input_count(const std::vector<Track>& tracks, std::string_view bus_id) {
  size_t n = 0;
  for (const Track& t : tracks) {
    if (t.id == bus_id) continue;
    bool feeds = t.output == bus_id;
    for (const TrackSend& s : t.sends) feeds = feeds || s.bus == bus_id;
    n += feeds ? 1 : 0;
  }
  return n;
}

std::optional<std::string> committed_track_name(const std::string& current, const std::string& text) {
  const std::string name(trim_unicode(text));
  if (name.empty() || name == current) return std::nullopt;
  return name;
}

std::string audio_input_text(const std::vector<uint64_t>& input) {
  if (input.size() == 1) return "In " + std::to_string(input[0] + 1);
  if (input.size() == 2) return "In " + std::to_string(input[0] + 1) + "+" + std::to_string(input[1] + 1);
  return "No input";
}

size_t shown_lane_count(const Automation& automation) {
  return size_t(std::count_if(automation.lanes.begin(), automation.lanes.end(), [](const Lane& l) { return l.shown; }));
}

ColumnPlan plan_header_column(const Project& project, const std::vector<float>& offsets, float rows_top,
                              float column_bottom, float scroll_y, float track_h, float left) {
  ColumnPlan plan;
  const size_t n = project.tracks.size();
  auto offset = [&](size_t i) { return offsets.empty() ? 0.0f : offsets[std::min(i, offsets.size() - 1)]; };
  const float column_top = rows_top;
  for (size_t i = 0; i < n; ++i) {
    ColumnRow row;
    row.index = i;
    row.row_top = rows_top + offset(i) - scroll_y;
    row.shown_lanes = shown_lane_count(project.tracks[i].automation);
    row.lanes_top = rows_top + offset(i + 1) - scroll_y - header_size::kLaneHeight * float(row.shown_lanes);
    row.visible = !(row.row_top > column_bottom) && !(row.row_top + track_h < column_top);
    plan.rows.push_back(row);
  }
  plan.add_top = rows_top + offset(n) - scroll_y;
  if (n == 0) plan.add_top = rows_top - scroll_y;
  if (shown_lane_count(project.master.automation) > 0) {
    plan.master_header = Box{left, plan.add_top + 44, left + header_size::kColumn, plan.add_top + 66};
    plan.master_lanes_top = plan.add_top + 66;
  }
  plan.add_row_visible = plan.add_top < column_bottom;
  return plan;
}

std::vector<AddButton> add_row_buttons(float left, float add_top) {
  static const struct {
    const char* action;
    int icon;
  } kButtons[] = {{"new_audio", 14}, {"new_instrument", 15}, {"new_drums", 16}, {"new_bus", 17}, {"record_now", 34}};
  std::vector<AddButton> out;
  float x = left + 46;
  for (size_t i = 0; i < 5; ++i) {
    if (i == 4) x += 8;  // record_now stands apart
    out.push_back({kButtons[i].action, kButtons[i].icon, Box{x, add_top + 7, x + 32, add_top + 33}});
    x += 36;
  }
  return out;
}

namespace {
std::vector<std::string> current_group(const TrackSelectionState& now, const std::vector<std::string>& ids) {
  std::vector<std::string> g;
  if (!now.selected) return g;
  if (std::find(now.group.begin(), now.group.end(), *now.selected) == now.group.end()) return g;
  for (const std::string& id : now.group)
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) g.push_back(id);
  return g;
}
}  // namespace

TrackSelectionState select_track_click(const TrackSelectionState& now, const std::vector<std::string>& ids,
                                       const std::string& clicked, bool shift, bool command) {
  std::vector<std::string> g = current_group(now, ids);
  auto index_of = [&](const std::string& id) -> std::optional<size_t> {
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return std::nullopt;
    return size_t(it - ids.begin());
  };
  std::optional<size_t> a = now.selected ? index_of(*now.selected) : std::nullopt;
  std::optional<size_t> b = index_of(clicked);
  if (shift && a && b) {
    std::vector<std::string> next = command ? g : std::vector<std::string>{};
    for (size_t i = std::min(*a, *b); i <= std::max(*a, *b); ++i)
      if (std::find(next.begin(), next.end(), ids[i]) == next.end()) next.push_back(ids[i]);
    return {now.selected, next};
  }
  if (command) {
    auto it = std::find(g.begin(), g.end(), clicked);
    if (it != g.end()) {
      g.erase(it);
      return {g.empty() ? clicked : g.back(), g};
    }
    g.push_back(clicked);
    return {clicked, g};
  }
  return {clicked, {clicked}};
}

bool is_multi_selected(const TrackSelectionState& now, const std::vector<std::string>& ids, std::string_view id) {
  std::vector<std::string> g = current_group(now, ids);
  return std::find(g.begin(), g.end(), id) != g.end();
}

}  // namespace vornell

namespace vornell {

std::optional<InsertDropCommand> insert_drop_command(const std::string& source_track, const std::string& insert_id,
                                                     size_t source_index, const InsertDropTarget& target,
                                                     size_t len, bool alt) {
  if (target.track_id == source_track && !alt) {
    const size_t d = target.chip_index.value_or(len);
    if (d == source_index) return std::nullopt;
    const size_t index = std::min(d, len == 0 ? size_t(0) : len - 1);
    if (index == source_index) return std::nullopt;
    return InsertDropCommand{"fx_move", {{"target", source_track}, {"plugin", insert_id}, {"index", index}}};
  }
  nlohmann::json args{
      {"from_target", source_track}, {"plugin", insert_id}, {"to_target", target.track_id}, {"move", !alt}};
  if (target.chip_index) args["index"] = *target.chip_index;
  return InsertDropCommand{"fx_copy", args};
}

std::string insert_drag_label(const std::string& name, bool other, const std::string& dest, bool alt) {
  if (alt) return other ? "Copy " + name + " to " + dest : "Copy " + name;
  return other ? "Move " + name + " to " + dest : name;
}

}  // namespace vornell
