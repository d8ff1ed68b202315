#include "app/inspector/inspector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/app_actions.h"
#include "app/frame_status.h"
#include "app/inspector/inspector_math.h"
#include "app/instrument_slot.h"
#include "app/panel_host.h"
#include "app/snapshot_lookups.h"
#include "engine/graph/graph.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/engine.h"
#include "panels/devices/dispatch.h"
#include "panels/fonts.h"
#include "panels/small_widgets.h"
#include "panels/text.h"

namespace vornell {

namespace {
using json = nlohmann::json;

constexpr Color kFrame = rgb(0x19, 0x1b, 0x1e);
constexpr Color kLine = rgb(0x0a, 0x0b, 0x0c);
constexpr Color kTitleBar = rgb(0x20, 0x23, 0x27);
constexpr Color kText = rgb(0xd9, 0xdc, 0xe1);
constexpr Color kSecondary = rgb(0x9a, 0xa0, 0xa9);
constexpr Color kDim = rgb(0x6e, 0x75, 0x7f);
constexpr Color kRed = rgb(0xe0, 0x6a, 0x5e);
constexpr Color kAmber = rgb(0xe3, 0xa5, 0x45);
constexpr Color kGreen = rgb(0x58, 0xb9, 0x8a);

void fill(ImDrawList* dl, const ImRect& r, Color c, float rounding = 0) {
  dl->AddRectFilled(r.Min, r.Max, to_im_color(c), rounding);
}

// A line of text at `size` points with its left edge at x, centred on y;
// returns its right edge.
float text_left(ImDrawList* dl, float x, float y, std::string_view text, float size, Color c) {
  TextLayout l = layout_lines(proportional_font(size), pt(size), text, 0);
  paint_layout(dl, l, ImVec2(x, y - l.height / 2), c);
  return x + l.width;
}
void text_centred(ImDrawList* dl, float x, float y, std::string_view text, float size, Color c) {
  TextLayout l = layout_lines(proportional_font(size), pt(size), text, 0);
  paint_layout(dl, l, ImVec2(x - l.width / 2, y - l.height / 2), c);
}
float text_width(std::string_view text, float size) {
  return layout_lines(proportional_font(size), pt(size), text, 0).width;
}

const Track* find_track(const Project& p, std::string_view id) {
  for (const Track& t : p.tracks)
    if (t.id == id) return &t;
  return nullptr;
}

// The chain of an owner key, copied for the frame.
std::vector<Plugin> owner_chain(const Project& p, const std::string& owner) {
  if (const Track* t = find_track(p, owner)) return t->chain;
  if (owner == "master") return p.master.chain;
  return {};
}

ScreenRect screen_rect(const ImRect& r) { return ScreenRect{r.Min.x, r.Min.y, r.Max.x, r.Max.y}; }

// --- chain header ---

void draw_device_chip(App& app, const ImRect& r, const std::string& owner, const Plugin& device) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImGuiID id = salt_id(salt_id(salt_id("chip"), owner), device.id);
  const Response dot = interact(ImRect(r.Min.x, r.Min.y, r.Min.x + 14, r.Max.y), salt_id(id, "byp"), Sense::click);
  const Response label = interact(ImRect(r.Min.x + 14, r.Min.y, r.Max.x, r.Max.y), id, Sense::click);
  const bool selected = app.selection.device && app.selection.device->second == device.id;
  fill(dl, r, selected ? rgb(0x48, 0x41, 0x36) : label.hovered ? rgb(0x36, 0x3b, 0x42) : rgb(0x2a, 0x2e, 0x33), 3);
  if (selected) dl->AddRect(r.Min, r.Max, to_im_color(Color{0xb6, 0x84, 0x37, 0xcc}), 3);
  const ImVec2 c(r.Min.x + 7, r.GetCenter().y);
  if (device.bypass) {
    dl->AddCircleFilled(c, 3, to_im_color(kLine));
    dl->AddCircle(c, 3, to_im_color(kDim));
  } else {
    dl->AddCircleFilled(c, 3, to_im_color(device.kind == PluginKind::external ? rgb(0x4f, 0xb3, 0xc8) : kGreen));
  }
  layout_text(dl, ImRect(r.Min.x + 14, r.Min.y, r.Max.x - 3, r.Max.y), device.name, 10.5f,
              device.bypass ? kDim : kText);
  if (dot.hovered) ImGui::SetTooltip("%s", device.bypass ? "Enable" : "Bypass");
  if (dot.clicked)
    app.send_command("fx_set", json{{"target", owner}, {"plugin", device.id}, {"bypass", !device.bypass}});
  if (label.hovered)
    ImGui::SetTooltip("%s  \xc2\xb7  click to edit, double-click for its window, right-click for more",
                      device.name.c_str());
  if (label.double_clicked) open_plugin_editor(app, owner, device);
  else if (label.clicked) select_device(app, owner, device.id);
}

void draw_chain_header(App& app, const ImRect& R, const std::string& owner) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Project& p = *app.snapshot();
  const Track* track = find_track(p, owner);
  const float M = R.Min.y + 17, A = R.Max.x - 34;
  fill(dl, ImRect(R.Min.x + 1, R.Min.y, R.Max.x, R.Min.y + 34), kFrame);
  dl->AddLine(ImVec2(R.Min.x + 1, R.Min.y + 33.5f), ImVec2(R.Max.x, R.Min.y + 33.5f), to_im_color(kLine));

  Color swatch = kSecondary;
  std::string name = "Master";
  if (track) {
    swatch = color_from_hex(track->color);
    if (track->kind == TrackKind::bus) swatch = bus_swatch_color(swatch);
    name = track->name;
  }
  fill(dl, ImRect(R.Min.x + 11, M - 7, R.Min.x + 14, M + 7), swatch, 1);
  const float w = std::min(text_width(name, 12), 86.f);
  layout_text(dl, ImRect(R.Min.x + 19, R.Min.y, R.Min.x + 19 + w, R.Min.y + 34), name, 12, kText);
  float x = R.Min.x + 29 + w;

  if (track && track->kind == TrackKind::instrument) {
    const float slot_w = track->midi_fx ? 74 : 62;
    const ImRect midi(x, M - 10, x + slot_w, M + 10);
    if (track->midi_fx) {
      draw_device_chip(app, midi, owner, *track->midi_fx);
    } else if (chip(midi, "chain_chords", "+ Chords", false, kAmber,
                    "Current: play full chords from single keys, through this track's instrument")
                   .clicked) {
      const std::string id = track->id;
      app.send_command("current_set", json{{"track", id}}, [id](App& a, CommandResult r) {
        if (!r.ok()) return default_reply_callback(a, std::move(r));
        if (r->is_object() && r->contains("plugin") && (*r)["plugin"].is_string())
          select_device(a, id, (*r)["plugin"].get<std::string>());
      });
    }
    const float x2 = midi.Max.x + 6;
    const float iw = std::clamp(A - x2, 60.f, 150.f);
    draw_instrument_slot(app, ScreenRect{x2, M - 10, x2 + iw, M + 10}, *track, "insp");
    x = x2 + iw + 6;
  }

  const std::vector<Plugin> chain = owner_chain(p, owner);
  const ChainChips chips = chain_chip_layout(x, A, chain.size());
  for (std::size_t i = 0; i < chips.shown; ++i) {
    const float cx = chips.x_of(i);
    draw_device_chip(app, ImRect(cx, M - 10, cx + chips.width, M + 10), owner, chain[i]);
  }
  if (chips.overflow) {
    const float ox = chips.shown == 0 ? x : chips.x_of(chips.shown);
    const std::string more = "+" + std::to_string(chips.hidden);
    const ImRect r(ox, M - 10, ox + 30, M + 10);
    if (chip(r, "chain_more", more, false, kAmber).clicked) ImGui::OpenPopup("chain_more_menu");
    ImGui::SetNextWindowPos(ImVec2(r.Min.x, r.Max.y + 2));
    ImGui::SetNextWindowSizeConstraints(ImVec2(200, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("chain_more_menu")) {
      for (std::size_t i = chips.shown; i < chain.size(); ++i) {
        ImGui::PushID(int(i));
        if (ImGui::Selectable(chain[i].name.c_str())) {
          select_device(app, owner, chain[i].id);
          ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
      }
      ImGui::EndPopup();
    }
  }
  const ImRect add(A, M - 10, A + 26, M + 10);
  const Response r = icon_btn(add, "chain_add", "+", false, kAmber,
                              "Add Effect\xe2\x80\xa6\nAdd an effect to the selected track: built-in devices, presets, "
                              "chains and installed plugins.");
  dl->AddRect(add.Min, add.Max, to_im_color(kLine), 3);
  if (r.clicked) open_picker(app, true, owner, std::nullopt, screen_rect(add));
}

// --- hosted plugins ---

void request_params(App& app, InspectorState& st, const std::string& owner, const Plugin& device) {
  const uint64_t generation = app.snapshot_generation();
  auto it = st.param_cache.find(device.id);
  const bool fresh =
      it != st.param_cache.end() && it->second.generation == generation && app.frame_time - it->second.fetched_at <= 1.0;
  // One request at a time for the whole window.
  if (fresh || st.params_request) return;
  st.params_request = device.id;
  const std::string id = device.id;
  app.send_command("fx_params", json{{"target", owner}, {"plugin", id}}, [id, generation](App& a, CommandResult r) {
    InspectorState& s = inspector_state(a);
    s.params_request.reset();
    s.param_cache[id] = ParamCacheEntry{generation, a.frame_time, parse_fx_params_reply(r)};
  });
}

// The runtime status as the engine last answered: asked again with each new
// snapshot or after a second, one request at a time for the whole window.
// None until the engine has answered once.
const StatusCacheEntry* hosted_status(App& app, InspectorState& st, const std::string& owner, const Plugin& device) {
  const uint64_t generation = app.snapshot_generation();
  auto it = st.status_cache.find(device.id);
  const bool fresh =
      it != st.status_cache.end() && it->second.generation == generation && app.frame_time - it->second.fetched_at <= 1.0;
  if (!fresh && !st.status_request) {
    st.status_request = device.id;
    const std::string id = device.id;
    app.send_command("fx_status", json{{"target", owner}, {"plugin", id}}, [id, generation](App& a, CommandResult r) {
      InspectorState& s = inspector_state(a);
      s.status_request.reset();
      s.status_cache[id] = StatusCacheEntry{generation, a.frame_time, parse_fx_status_reply(r, id)};
    });
  }
  it = st.status_cache.find(device.id);
  return it != st.status_cache.end() ? &it->second : nullptr;
}

void draw_not_running_card(App& app, const ImRect& C, const ImRect& R, const std::string& owner, const Plugin& device,
                           const HostedStatus& status) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const CardBox b = hosted_card_box(C.Min.x, C.Min.y, C.Max.x, C.Max.y, R.Max.y);
  const ImRect card(b.left, b.top, b.right, b.bottom);
  fill(dl, card, kTitleBar, 4);
  dl->AddRect(card.Min, card.Max, to_im_color(rgb(0x8a, 0x4a, 0x45)), 4);
  dl->AddCircleFilled(ImVec2(b.left + 20, b.top + 20), 4, to_im_color(kRed));
  text_left(dl, b.left + 32, b.top + 20, device.name + " \xc2\xb7 " + std::string(hosted_state_word(status.state)), 13,
            kText);
  const std::string message = status.message.empty() ? device.name + " is not running." : status.message;
  TextLayout wrapped = layout_lines(proportional_font(11), pt(11), message, 0);
  float message_h = wrapped.height;
  {
    // Wrap to the card's inner width at word boundaries.
    const float width = b.right - b.left - 32;
    std::string line, out;
    std::string word;
    auto flush_word = [&] {
      const std::string trial = line.empty() ? word : line + " " + word;
      if (!line.empty() && text_width(trial, 11) > width) {
        out += line + "\n";
        line = word;
      } else {
        line = trial;
      }
      word.clear();
    };
    for (char c : message) {
      if (c == ' ') flush_word();
      else word += c;
    }
    flush_word();
    out += line;
    wrapped = layout_lines(proportional_font(11), pt(11), out, 0);
    paint_layout(dl, wrapped, ImVec2(b.left + 16, b.top + 34), kSecondary);
    message_h = wrapped.height;
  }
  text_left(dl, b.left + 16, b.top + 34 + message_h + 10,
            status.state == HostedStatus::switched_off || status.state == HostedStatus::needs_host
                ? "The rest of the session is unaffected; this slot passes audio through."
                : "The session keeps playing; this slot passes audio through until it is reloaded.",
            10.5f, kDim);
  const bool busy = app.link && app.link->pending_count() > 0;
  const ImRect reload(b.left + 16, b.bottom - 34, b.left + 112, b.bottom - 12);
  if (chip(reload, "fx_reload" + device.id, busy ? "Reloading\xe2\x80\xa6" : "Reload", !busy, kAmber,
           "Start the plugin again with the last settings Vornell has for it")
          .clicked &&
      !busy) {
    inspector_state(app).status_cache[device.id].generation = 0;
    app.send_command("fx_reload", json{{"target", owner}, {"plugin", device.id}});
  }
  std::string side;
  if (status.state == HostedStatus::switched_off) side = "Try it again";
  else if (status.crash_count == 1) side = "Crashed once this session";
  else if (status.crash_count > 1) side = "Crashed " + std::to_string(status.crash_count) + " times this session";
  if (!side.empty()) text_left(dl, reload.Max.x + 12, reload.GetCenter().y, side, 10.5f, kDim);
}

void draw_hosted_plugin_body(App& app, const ImRect& C, const ImRect& R, const std::string& owner,
                             const Plugin& device) {
  InspectorState& st = inspector_state(app);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const StatusCacheEntry* status = hosted_status(app, st, owner, device);
  if (status && status->status) {
    const HostedStatus down = *status->status;
    draw_not_running_card(app, C, R, owner, device, down);
    return;
  }
  // Parameters are asked for once the engine has said the plugin runs.
  if (status) request_params(app, st, owner, device);
  std::vector<PluginParamEntry> params;
  if (auto it = st.param_cache.find(device.id); it != st.param_cache.end()) params = it->second.params;

  // Toolbar.
  const bool community = device.type.starts_with("vnl:");
  if (!community &&
      chip(ImRect(C.Min.x + 10, C.Min.y + 8, C.Min.x + 150, C.Min.y + 30), "open_editor", "Open plugin window", false,
           kAmber)
          .clicked)
    app.send_command("fx_open_editor", json{{"target", owner}, {"plugin", device.id}});
  const ImRect iso(C.Max.x - 96, C.Min.y + 8, C.Max.x - 10, C.Min.y + 30);
  if (chip(iso, "fx_isolate" + device.id, device.isolate ? "Isolated" : "In-process", device.isolate, kGreen,
           device.isolate ? "This plugin runs in its own process: if it crashes, the session keeps playing and the "
                            "plugin can be reloaded. Click to run it inside Vornell instead (lowest overhead, no "
                            "protection)."
                          : "This plugin runs inside Vornell: lowest overhead, but a crash in it takes the session "
                            "down. Click to give it its own process.")
          .clicked)
    app.send_command("fx_set", json{{"target", owner}, {"plugin", device.id}, {"isolate", !device.isolate}});
  const float y = C.Min.y + 36;

  if (params.empty()) {
    text_centred(dl, C.GetCenter().x, C.GetCenter().y,
                 st.params_request || !status ? "Reading parameters\xe2\x80\xa6" : "This plugin reports no parameters.", 11.5f,
                 kDim);
    return;
  }
  // Filter box.
  ImGui::SetCursorScreenPos(ImVec2(C.Min.x + 236, C.Min.y + 8));
  ImGui::SetNextItemWidth(std::max(C.Max.x - 104 - (C.Min.x + 236), 40.f));
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s", st.param_filter.c_str());
  const std::string hint = "Filter " + std::to_string(params.size()) + " parameters";
  if (ImGui::InputTextWithHint("##param_filter", hint.c_str(), buf, sizeof buf)) st.param_filter = buf;
  const std::vector<std::size_t> kept = filter_param_entries(params, st.param_filter);
  std::vector<PluginParamEntry> rows;
  rows.reserve(kept.size());
  for (std::size_t i : kept) rows.push_back(params[i]);

  ImGui::SetCursorScreenPos(ImVec2(C.Min.x + 6, y));
  if (ImGui::BeginChild("ext_list", ImVec2(R.Max.x - 2 - (C.Min.x + 6), std::max(R.Max.y - y, 1.f)), false)) {
    ImGuiListClipper clip;
    clip.Begin(int(rows.size()), 20);
    std::optional<PluginParamEdit> edit;
    while (clip.Step()) plugin_param_rows(size_t(clip.DisplayStart), size_t(clip.DisplayEnd), rows, device.id, edit);
    if (edit) {
      st.param_cache[device.id].generation = 0;
      json v = std::isfinite(edit->value) ? json(edit->value) : json();
      app.send_command("fx_set", json{{"target", owner}, {"plugin", device.id}, {"params", {{edit->name, v}}},
                                      {"gesture", edit->gesture}});
    }
  }
  ImGui::EndChild();
}

// --- floating window ---

void show_floating_panel(App& app, const Plugin& device, const std::string& owner, const std::string& owner_name) {
  InspectorState& st = inspector_state(app);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const FloatingDefaults d = floating_window_defaults(device.type, vp->WorkSize.x, vp->WorkSize.y);
  const std::string title = device.name + "  \xc2\xb7  " + owner_name + "###" + d.id;
  ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + d.x, vp->WorkPos.y + d.y), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(d.w, d.h), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(560, 380), ImVec2(FLT_MAX, FLT_MAX));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_im_color(kFrame));
  bool open = true;
  const bool shown = ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor();
  if (shown) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size(std::max(avail.x, 560.f), std::max(avail.y, 340.f));
    const std::string child = "float_body" + device.id;
    if (ImGui::BeginChild(child.c_str(), size, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
      const ImVec2 p = ImGui::GetWindowPos();
      draw_device_panel(app, ImRect(p, ImVec2(p.x + size.x, p.y + size.y)), owner, device);
    }
    ImGui::EndChild();
    const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
    report_panel_rect(app, ImRect(wp, ImVec2(wp.x + ws.x, wp.y + ws.y)));
  }
  ImGui::End();
  if (!open) st.floating = false;
}

// The running device's meter state, fetched without ever waiting for the
// engine lock; a busy lock keeps the old handle until a later frame.
void refresh_meters(App& app, PanelState& ps, const std::string& device_id) {
  const uint64_t generation = app.snapshot_generation();
  if (ps.meters_fetched && ps.meters_generation == generation) return;
  if (!app.engine) return;
  std::unique_lock<std::timed_mutex> lock(app.engine->state_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const auto& shared = app.engine->state.device_shared;
  auto it = shared.find(device_id);
  ps.meters = it != shared.end() ? it->second : nullptr;
  ps.meters_generation = generation;
  ps.meters_fetched = true;
}

std::optional<uint64_t> device_latency(App& app, const std::string& id, double& rate) {
  if (!app.engine || !app.engine->audio) return std::nullopt;
  std::shared_ptr<Graph> graph = app.engine->audio->load_graph();
  if (!graph || !graph->pdc) return std::nullopt;
  rate = graph->pdc->sample_rate;
  auto it = graph->pdc->device_latency.find(id);
  if (it == graph->pdc->device_latency.end()) return std::nullopt;
  return it->second;
}

}  // namespace

InspectorState& inspector_state(App& app) {
  if (!app.inspector_state) app.inspector_state = std::make_shared<InspectorState>();
  return *app.inspector_state;
}

void report_panel_rect(App& app, const ImRect& r) {
  InspectorState& st = inspector_state(app);
  const std::array<float, 4> now{r.Min.x, r.Min.y, r.Max.x, r.Max.y};
  if (st.last_panel_rect == now) return;
  st.last_panel_rect = now;
  if (!std::getenv("VORNELL_PANEL_RECT")) return;
  const float p = app.gui ? app.gui->pixels_per_point() : 1.0f;
  std::printf("%s\n", panel_rect_line(r.Min.x, r.Min.y, r.Max.x, r.Max.y, p).c_str());
  std::fflush(stdout);
}

void draw_device_panel(App& app, const ImRect& rect, const std::string& track, const Plugin& device) {
  InspectorState& st = inspector_state(app);
  PanelState ps;
  if (auto it = st.panels.find(device.id); it != st.panels.end()) {
    ps = std::move(it->second);
    st.panels.erase(it);
  } else {
    ps = PanelState::fresh();
  }
  refresh_meters(app, ps, device.id);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  fill(dl, rect, kFrame);

  AppPanelHost host(app);
  DevicePanelCtx ctx{host, track, device};
  const Project& project = *app.snapshot();
  DevicePanelView view{ctx, ps, rect, app.status.playing, std::clamp(double(ImGui::GetIO().DeltaTime), 0.0, 0.1),
                       project.sample_rate > 0 ? project.sample_rate : 48000.0, app.status.position};
  ImGui::PushID(device.id.c_str());
  draw_builtin_panel(view);
  ImGui::PopID();

  st.panels[device.id] = std::move(ps);
  if (st.panels.size() >= 65) {
    for (auto it = st.panels.begin(); it != st.panels.end();) {
      if (it->first == device.id) ++it;
      else it = st.panels.erase(it);
    }
  }
  if (app.status.playing) request_next_frame();
}

void draw_inspector(App& app, const ImRect& R) {
  InspectorState& st = inspector_state(app);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  fill(dl, R, kFrame);
  dl->AddLine(ImVec2(R.Min.x + 0.5f, R.Min.y), ImVec2(R.Min.x + 0.5f, R.Max.y), to_im_color(kLine));
  const Project& project = *app.snapshot();

  const std::optional<std::string> owner = chain_owner_key(app.selection, project);
  float top = R.Min.y;
  if (owner) {
    draw_chain_header(app, R, *owner);
    top = R.Min.y + 34;
  }
  const ImRect B(R.Min.x, top, R.Max.x, R.Max.y);
  if (!app.selection.device) {
    text_centred(dl, B.GetCenter().x, B.GetCenter().y - 8, "No device selected", 12.5f, kSecondary);
    text_centred(dl, B.GetCenter().x, B.GetCenter().y + 10,
                 "Click a device above or an insert in the mixer. + adds one.", 11, kDim);
    return;
  }
  const std::string key = app.selection.device->first;
  const std::optional<Plugin> found =
      find_selected_device(app.status.position, project, key, app.selection.device->second);
  if (!found) return;
  const Plugin& device = *found;
  const Track* owner_track = find_track(project, key);
  const std::string owner_name = key == "master" ? "Master" : owner_track ? owner_track->name : "";

  if (device.id != st.device_id) {
    app.pending_params.clear();
    st.device_id = device.id;
  }
  prune_pending_params(app.pending_params, app.frame_time, device.params);

  // Title bar.
  const float T = B.Min.y, cy = T + 15;
  fill(dl, ImRect(R.Min.x, T, R.Max.x, T + 30), kTitleBar);
  dl->AddLine(ImVec2(R.Min.x, T + 30.5f), ImVec2(R.Max.x, T + 30.5f), to_im_color(kLine));
  float x = text_left(dl, R.Min.x + 12, cy, device.name, 13, kText);
  x = text_left(dl, x + 8, cy + 0.5f, "on " + owner_name, 11, kSecondary);
  double rate = 48000;
  if (std::optional<uint64_t> lat = device_latency(app, device.id, rate))
    if (std::optional<std::string> t = device_latency_text(*lat, rate)) text_left(dl, x + 10, cy + 0.5f, *t, 9.5f, kDim);

  const float E = R.Max.x - 8;
  const bool builtin = device.kind == PluginKind::builtin;
  if (chip(ImRect(E - 58, cy - 10, E, cy + 10), "insp_rm", "Remove", false, kRed).clicked) {
    const bool instrument = owner_track && owner_track->instrument && owner_track->instrument->id == device.id;
    if (!instrument) {
      if (device.type == "current") {
        app.send_command("current_set", json{{"track", key}, {"remove", true}});
        app.selection.device.reset();
      } else {
        app.send_command("fx_remove", json{{"target", key}, {"plugin", device.id}});
      }
    }
  }
  if (chip(ImRect(E - 118, cy - 10, E - 62, cy + 10), "insp_byp", "Bypass", device.bypass, rgb(0xc9, 0x7a, 0x3a)).clicked)
    app.send_command("fx_set", json{{"target", key}, {"plugin", device.id}, {"bypass", !device.bypass}});
  if (builtin && chip(ImRect(E - 182, cy - 10, E - 122, cy + 10), "insp_float", st.floating ? "Dock" : "Expand",
                      st.floating, kAmber, "Open this panel in a larger floating window")
                     .clicked)
    st.floating = !st.floating;
  if (device.type == "current" &&
      chip(ImRect(E - 290, cy - 10, E - 186, cy + 10), "insp_print", "Print to notes", false, kAmber,
           "Rewrite this track's MIDI clips as the chords Current plays (every note, strums and arpeggios included), "
           "then bypass Current. Undo puts it back.")
          .clicked)
    app.send_command("current_print", json{{"track", key}});
  if (!app.selection.device) return;

  const ImRect C(R.Min.x + 1, T + 31, R.Max.x, R.Max.y);
  if (!builtin) {
    const std::string child = "insp_body" + device.id;
    ImGui::SetCursorScreenPos(C.Min);
    if (ImGui::BeginChild(child.c_str(), C.GetSize(), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
      draw_hosted_plugin_body(app, C, R, key, device);
    ImGui::EndChild();
    return;
  }
  if (st.floating) {
    text_centred(dl, C.GetCenter().x, C.GetCenter().y - 8, device.name + " is open in its own window", 12, kSecondary);
    text_centred(dl, C.GetCenter().x, C.GetCenter().y + 10, "Dock brings it back here.", 11, kDim);
    show_floating_panel(app, device, key, owner_name);
    return;
  }
  if (C.GetWidth() < 2 || C.GetHeight() < 2) return;
  const std::string child = "insp_body" + device.id;
  ImGui::SetCursorScreenPos(C.Min);
  if (ImGui::BeginChild(child.c_str(), C.GetSize(), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
    draw_device_panel(app, C, key, device);
  ImGui::EndChild();
  report_panel_rect(app, B);
}

}  // namespace vornell
