#include "app/inspector/inspector_math.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace vornell {

std::optional<std::string> chain_owner_key(const Selection& sel, const Project& project) {
  std::string key;
  if (sel.device && sel.device->first == "master") key = "master";
  else if (sel.track) key = *sel.track;
  else if (sel.device) key = sel.device->first;
  else return std::nullopt;
  for (const Track& t : project.tracks)
    if (t.id == key) return key;
  if (key == "master") return key;
  return std::nullopt;
}

float ChainChips::x_of(std::size_t i) const { return x0 + float(i) * (width + 4); }

ChainChips chain_chip_layout(float x, float A, std::size_t n_devices) {
  ChainChips c;
  c.x0 = x;
  const float avail = std::max(A - x, 0.0f);
  const std::size_t n = std::size_t(std::max(std::floor((avail + 4) / 56), 0.0f));
  c.shown = n >= n_devices ? n_devices : (n == 0 ? 0 : n - 1);
  c.overflow = c.shown < n_devices;
  c.hidden = n_devices - c.shown;
  if (c.shown > 0) {
    const float r = c.overflow ? 34.f : 0.f;
    c.width = std::clamp((avail - r - 4 * float(c.shown)) / float(c.shown), 52.f, 110.f);
  }
  return c;
}

Color bus_swatch_color(Color c) {
  auto ch = [](uint8_t v, double t) {
    return uint8_t(std::clamp(std::round(double(v) + (t - double(v)) * 0.35), 0.0, 255.0));
  };
  return rgb(ch(c.r, 154), ch(c.g, 160), ch(c.b, 169));
}

FloatingDefaults floating_window_defaults(std::string_view type, float sw, float sh) {
  FloatingDefaults d;
  const bool big = type == "velune" || type == "tonecast" || type == "pandrel" || type == "current" ||
                   type == "chop" || type == "mirrel" || type == "delvin" || type == "sampled";
  if (big) {
    d.w = std::clamp(sw - 150, 900.f, 1500.f);
    d.h = std::clamp(sh - 130, 560.f, 900.f);
  } else {
    d.w = std::clamp(sw - 500, 620.f, 1040.f);
    d.h = std::clamp(sh - 330, 420.f, 640.f);
  }
  d.x = type == "velune" ? 60 : 96;
  d.y = type == "velune" ? 50 : 62;
  const bool synth_group = type == "velune" || type == "tonecast" || type == "pandrel" || type == "current";
  d.id = synth_group ? "fx_float_velune" : "fx_float";
  return d;
}

namespace {
std::string whole_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}
}  // namespace

std::string panel_rect_line(float x0, float y0, float x1, float y1, float p) {
  // round() goes half away from zero.
  return "panel_rect " + whole_text(std::round(double(p) * x0)) + " " + whole_text(std::round(double(p) * y0)) + " " +
         whole_text(std::round(double(p) * (x1 - x0))) + " " + whole_text(std::round(double(p) * (y1 - y0)));
}

std::optional<std::string> device_latency_text(uint64_t samples, double rate) {
  if (samples == 0) return std::nullopt;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.1f ms \xc2\xb7 %llu smp latency", double(samples) / std::max(rate, 1.0) * 1000.0,
                static_cast<unsigned long long>(samples));
  return std::string(buf);
}

std::vector<PluginParamEntry> parse_fx_params_reply(const CommandResult& reply) {
  std::vector<PluginParamEntry> out;
  if (!reply.ok()) return out;
  const nlohmann::json& r = *reply;
  const nlohmann::json* list = nullptr;
  if (r.is_array()) list = &r;
  else if (r.is_object() && r.contains("params") && r["params"].is_array()) list = &r["params"];
  if (!list) return out;
  auto text = [](const nlohmann::json& o, const char* k) {
    return o.contains(k) && o[k].is_string() ? o[k].get<std::string>() : std::string();
  };
  auto number = [](const nlohmann::json& o, const char* k, double fallback) {
    return o.contains(k) && o[k].is_number() ? o[k].get<double>() : fallback;
  };
  for (const nlohmann::json& e : *list) {
    PluginParamEntry p;
    if (e.is_object()) {
      p.name = text(e, "name");
      p.unit = text(e, "unit");
      p.text = text(e, "text");
      p.value = number(e, "value", 0);
      p.min = number(e, "min", 0);
      p.max = number(e, "max", 1);
      p.default_value = number(e, "default", 0);
    } else {
      p.max = 1;
    }
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::size_t> filter_param_entries(const std::vector<PluginParamEntry>& entries, std::string_view filter) {
  auto lower = [](std::string_view s) {
    std::string o(s);
    for (char& c : o) c = char(std::tolower(static_cast<unsigned char>(c)));
    return o;
  };
  const std::string f = lower(filter);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (f.empty() || lower(entries[i].name).find(f) != std::string::npos) out.push_back(i);
  return out;
}

std::optional<HostedStatus> parse_fx_status_reply(const CommandResult& reply, std::string_view device_id) {
  if (!reply.ok()) return HostedStatus{HostedStatus::needs_host, reply.error(), 0};
  const nlohmann::json* entry = &*reply;
  if (entry->is_object() && entry->contains("plugins") && (*entry)["plugins"].is_array()) {
    const nlohmann::json* match = nullptr;
    for (const nlohmann::json& e : (*entry)["plugins"]) {
      if (!e.is_object()) continue;
      for (const char* key : {"plugin", "id"})
        if (e.contains(key) && e[key].is_string() && e[key].get<std::string>() == device_id) match = &e;
    }
    if (!match) return std::nullopt;
    entry = match;
  }
  if (!entry->is_object() || !entry->contains("status") || !(*entry)["status"].is_string()) return std::nullopt;
  const std::string word = (*entry)["status"].get<std::string>();
  HostedStatus st;
  if (word == "crashed") st.state = HostedStatus::crashed;
  else if (word == "unresponsive") st.state = HostedStatus::not_responding;
  else if (word == "held") st.state = HostedStatus::switched_off;
  // Never loaded: not installed, or no plugin host in this engine.
  else if (word == "missing") st.state = HostedStatus::needs_host;
  else return std::nullopt;
  for (const char* key : {"why", "message", "detail"})
    if (entry->contains(key) && (*entry)[key].is_string()) st.message = (*entry)[key].get<std::string>();
  for (const char* key : {"crashes", "crash_count"})
    if (entry->contains(key) && (*entry)[key].is_number_integer() && (*entry)[key].get<int64_t>() >= 0)
      st.crash_count = uint32_t(std::min<int64_t>((*entry)[key].get<int64_t>(), UINT32_MAX));
  return st;
}

std::string_view hosted_state_word(HostedStatus::State state) {
  switch (state) {
    case HostedStatus::crashed: return "crashed";
    case HostedStatus::not_responding: return "not responding";
    case HostedStatus::switched_off: return "switched off";
    case HostedStatus::needs_host: return "needs the plugin host";
  }
  return "crashed";
}

CardBox hosted_card_box(float x0, float y0, float x1, float y1, float r_y1) {
  const float cw = x1 - x0, ch = y1 - y0, cx = (x0 + x1) / 2;
  const float w = std::min(std::max(cw - 40, 240.f), 520.f);
  CardBox b;
  b.left = std::max(cx - w / 2, x0 + 6);
  b.right = std::min(cx + w / 2, x1 - 6);
  const float h2 = std::min(ch / 2, 120.f);
  const float cy = y0 + std::max(h2, 74.f);
  b.top = std::max(cy - 61, y0 + 6);
  b.bottom = std::min(cy + 61, r_y1 - 6);
  return b;
}

void prune_pending_params(PendingParams& pending, double now, const std::map<std::string, double>& params,
                          double keep) {
  for (auto it = pending.begin(); it != pending.end();) {
    const auto found = params.find(it->first);
    const bool caught_up = found != params.end() && std::fabs(found->second - it->second.value) <= 1e-9;
    if (caught_up || now - it->second.time > keep) it = pending.erase(it);
    else ++it;
  }
}

}  // namespace vornell
