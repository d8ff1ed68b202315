#include "panels/param.h"

#include <cfloat>
#include <cmath>

#include "panels/text.h"
#include "panels/units.h"

namespace vornell {

using nlohmann::json;

std::string midi_map_description(const MidiMap& map) {
  std::string text = "CC " + std::to_string(map.cc);
  if (map.ch != 0) text += " \xC2\xB7 ch " + std::to_string(map.ch);
  if (map.port) text += " \xC2\xB7 " + *map.port;
  return text;
}

MidiLearnInfo midi_learn_state(PanelHost& host, std::string_view track, std::optional<std::string_view> device,
                               std::string_view param) {
  MidiLearnInfo info;
  const std::optional<MidiLearnTarget>& target = host.midi_learn_target();
  auto same_device = [&](const std::optional<std::string>& d) {
    return d.has_value() == device.has_value() && (!d || *d == *device);
  };
  info.learning = target && target->track == track && same_device(target->device) && target->param == param;
  for (const MidiMap& m : host.project().midi_map) {
    if (m.track == track && same_device(m.plugin) && m.param == param) {
      info.description = midi_map_description(m);
      break;
    }
  }
  return info;
}

std::vector<MidiLearnEntry> midi_learn_entries(const std::optional<MidiLearnInfo>& state, bool offer_reset) {
  using Kind = MidiLearnEntry::Kind;
  std::vector<MidiLearnEntry> entries;
  if (state && state->learning) {
    entries.push_back({Kind::hint, "Move a knob or fader on your controller\xE2\x80\xA6", std::nullopt, {}});
    entries.push_back({Kind::button, "Cancel MIDI Learn", MidiLearnAction::CancelLearn, {}});
  } else if (state) {
    entries.push_back({Kind::button, state->description ? "MIDI Learn again" : "MIDI Learn", MidiLearnAction::Learn,
                       "Then move a knob, fader or button on your MIDI controller"});
    if (state->description)
      entries.push_back({Kind::button, "Forget MIDI (" + *state->description + ")", MidiLearnAction::Forget, {}});
  }
  if (offer_reset) {
    if (state) entries.push_back({Kind::separator, {}, std::nullopt, {}});
    entries.push_back({Kind::button, "Reset to default", MidiLearnAction::Reset, {}});
  }
  return entries;
}

std::optional<MidiLearnAction> midi_learn_button(const std::optional<MidiLearnInfo>& state, bool offer_reset) {
  std::optional<MidiLearnAction> action;
  int n = 0;
  for (const MidiLearnEntry& e : midi_learn_entries(state, offer_reset)) {
    ImGui::PushID(n++);
    switch (e.kind) {
      case MidiLearnEntry::Kind::hint:
        ImGui::PushStyleColor(ImGuiCol_Text, to_im_color(theme::text_dim));
        ImGui::TextUnformatted(e.text.c_str());
        ImGui::PopStyleColor();
        break;
      case MidiLearnEntry::Kind::separator:
        ImGui::Separator();
        break;
      case MidiLearnEntry::Kind::button: {
        // The label is shown whole; the entry's place is its id.
        const ImVec2 size = ImGui::CalcTextSize(e.text.c_str());
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (ImGui::InvisibleButton("##entry", ImVec2(size.x + 2 * pad.x, size.y + 2 * pad.y))) action = e.action;
        const bool hovered = ImGui::IsItemHovered();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(at, ImGui::GetItemRectMax(),
                          ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_ButtonActive
                                             : hovered             ? ImGuiCol_ButtonHovered
                                                                   : ImGuiCol_Button),
                          ImGui::GetStyle().FrameRounding);
        dl->AddText(ImVec2(at.x + pad.x, at.y + pad.y), ImGui::GetColorU32(ImGuiCol_Text), e.text.c_str());
        if (hovered && !e.tooltip.empty()) ImGui::SetTooltip("%s", e.tooltip.c_str());
        break;
      }
    }
    ImGui::PopID();
  }
  if (action) ImGui::CloseCurrentPopup();
  return action;
}

bool own_menu_open(const Response& response) {
  return ImGui::GetStateStorage()->GetBool(salt_id(response.id, "own_menu"), false);
}

const ParamSpec* device_param_spec(const Plugin& device, std::string_view name) {
  const DeviceSpec* spec = find_device_spec(device.type);
  return spec ? find_param_spec(*spec, name) : nullptr;
}

double stored_param_value(const Plugin& device, std::string_view name) {
  auto it = device.params.find(std::string(name));
  if (it != device.params.end()) return it->second;
  if (const ParamSpec* row = device_param_spec(device, name)) return row->default_value;
  return 0.0;
}

double param_value(PanelHost& host, const Plugin& device, std::string_view name) {
  const PendingParams& pending = host.pending_params();
  if (auto it = pending.find(name); it != pending.end()) return it->second.value;
  return stored_param_value(device, name);
}

void send_fx_set(PanelHost& host, std::string_view track, const Plugin& device, const json& params,
                 std::optional<std::string> gesture) {
  PendingParams& pending = host.pending_params();
  for (auto it = params.begin(); it != params.end(); ++it)
    if (it->is_number()) pending[it.key()] = PendingValue{it->get<double>(), host.frame_time()};
  json args = {{"target", std::string(track)}, {"plugin", device.id}, {"params", params}};
  if (gesture) args["gesture"] = *gesture;
  host.send_command("fx_set", std::move(args));
}

void device_param_action(DevicePanelCtx& ctx, std::string_view name, uint8_t action) {
  PanelHost& host = ctx.host;
  switch (action) {
    case static_cast<uint8_t>(MidiLearnAction::CancelLearn):
      host.midi_learn_target().reset();
      host.send_command("midi_learn", {{"on", false}});
      return;
    case static_cast<uint8_t>(MidiLearnAction::Forget):
      host.send_command("midi_map_remove",
                        {{"track", ctx.track_id}, {"plugin", ctx.device.id}, {"param", std::string(name)}});
      return;
    case static_cast<uint8_t>(MidiLearnAction::Reset):
      if (const ParamSpec* row = device_param_spec(ctx.device, name))
        send_fx_set(host, ctx.track_id, ctx.device, {{std::string(name), row->default_value}});
      return;
    default:
      host.midi_learn_target() = MidiLearnTarget{ctx.track_id, ctx.device.id, std::string(name)};
      host.send_command("midi_learn",
                        {{"on", true}, {"track", ctx.track_id}, {"plugin", ctx.device.id}, {"param", std::string(name)}});
      return;
  }
}

double device_knob_interaction(DevicePanelCtx& ctx, const Response& response, std::string_view name,
                               KnobTravel travel) {
  PanelHost& host = ctx.host;
  const MidiLearnInfo learn = midi_learn_state(host, ctx.track_id, ctx.device.id, name);
  if (learn.learning) paint_highlight_pulse(ImGui::GetWindowDrawList(), response.rect);

  if (!own_menu_open(response)) {
    const ImGuiID menu = salt_id(response.id, "param_menu");
    if (response.secondary_clicked) ImGui::OpenPopupEx(menu);
    if (ImGui::BeginPopupEx(menu, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                      ImGuiWindowFlags_NoSavedSettings)) {
      std::optional<MidiLearnAction> action = midi_learn_button(learn, true);
      ImGui::EndPopup();
      if (action) device_param_action(ctx, name, static_cast<uint8_t>(*action));
    }
  }

  const double stored = stored_param_value(ctx.device, name);
  const ParamSpec* row = device_param_spec(ctx.device, name);
  KnobDrag drag;
  if (row) {
    const ParamUnit unit = unit_from_text(row->unit);
    auto mapping = [row, unit, travel](double start, DragPoint p, DragPoint o, bool fine) {
      return bound_knob_value(*row, unit, start, p, o, fine, travel);
    };
    drag = knob_drag_widget(response, stored, mapping);
  } else {
    // Outside the catalogue there is no range to travel: one unit per
    // standard travel, in plain steps, unbounded.
    auto mapping = [travel](double start, DragPoint p, DragPoint o, bool fine) {
      double dy = p.y - o.y;
      return snap_param_value(start - dy / (fine ? travel.fine : travel.normal), ParamUnit::Plain);
    };
    drag = knob_drag_widget(response, stored, mapping);
  }

  return apply_param_drag(ctx, name, drag, stored);
}

double apply_param_drag(DevicePanelCtx& ctx, std::string_view name, const KnobDrag& drag, double stored) {
  PanelHost& host = ctx.host;
  if (drag.active || std::fabs(drag.shown - stored) > 1e-9)
    host.pending_params()[std::string(name)] = PendingValue{drag.shown, host.frame_time()};
  if (drag.end || drag.send) {
    const double v = drag.end ? *drag.end : *drag.send;
    send_fx_set(host, ctx.track_id, ctx.device, {{std::string(name), v}}, gesture_text(drag.gesture));
  }
  return drag.active ? param_value(host, ctx.device, name) : drag.shown;
}

void device_param_knob(DevicePanelCtx& ctx, float x, float y, float diameter, std::string_view name,
                       std::string_view caption, Color accent) {
  const ParamSpec* row = device_param_spec(ctx.device, name);
  if (!row) return;
  const float d = pt(diameter);
  const ImRect rect(x - d / 2, y - d / 2, x + d / 2, y + d / 2);
  ImGuiID id = salt_id(ImGui::GetID("param_knob"), ctx.device.id);
  id = salt_id(id, name);
  const Response r = interact(rect, id, Sense::click_and_drag);
  const double value = device_knob_interaction(ctx, r, name, KnobTravel{});
  if (r.double_clicked && std::fabs(value - row->default_value) > 1e-9)
    send_fx_set(ctx.host, ctx.track_id, ctx.device, {{std::string(name), row->default_value}});

  const Color colour = ctx.device.bypass ? theme::caption : accent;
  const double origin = row->min < 0 && row->max > 0 ? param_normalized(*row, 0.0) : 0.0;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  paint_knob(dl, x, y, d, static_cast<float>(param_normalized(*row, value)), static_cast<float>(origin), colour,
             r.hovered || r.dragged);
  ImRect cap = paint_text_at(dl, x, y + d / 2 + pt(3), Anchor{Align::center, Align::min}, caption, theme::caption);
  paint_text_at(dl, x, cap.Max.y + pt(2), Anchor{Align::center, Align::min}, format_unit_value(value, row->unit),
                theme::text_dim);
}

}  // namespace vornell
