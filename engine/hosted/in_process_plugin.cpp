#include "engine/hosted/in_process_plugin.h"

#include <algorithm>
#include <cstring>

#include "engine/core/log.h"

namespace vornell {

static_assert(sizeof(MidiEvent) == sizeof(VhMidiEvent), "engine and shim events share one layout");

namespace {
constexpr size_t max_events = 256;
}

void InProcessPlugin::process(std::span<float> left, std::span<float> right, std::span<const MidiEvent> events,
                              const ProcessContext& context) {
  VhMidiEvent buffer[max_events];
  const size_t count = std::min(events.size(), max_events);
  if (count > 0) std::memcpy(static_cast<void*>(buffer), events.data(), count * sizeof(VhMidiEvent));
  const VhTransport transport = transport_for_block(context);
  float* channels[64] = {left.data(), right.data()};
  const size_t frames = std::min<size_t>({left.size(), right.size(), size_t(2147483647)});
  const int done = vh_process(plugin_->handle, channels, 2, int32_t(frames), buffer, int32_t(count), &transport);
  if (done == 0 && is_instrument_) {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
  }
}

uint32_t InProcessPlugin::latency() {
  const int samples = vh_latency_samples(plugin_->handle);
  return samples < 1 ? 0 : uint32_t(samples);
}

std::vector<PluginParam> InProcessPlugin::params() {
  std::vector<PluginParam> out;
  for (const auto& p : plugin_->params()) {
    if (!p.automatable) continue;
    out.push_back(PluginParam{p.name, p.text, p.label, p.index, double(p.value), double(p.default_value)});
  }
  return out;
}

void InProcessPlugin::set_param(uint32_t index, double value) {
  vh_set_param(plugin_->handle, int32_t(std::min<uint32_t>(index, 2147483647u)), float(value));
}

void InProcessPlugin::show_editor(const std::string& title) {
  if (auto opened = plugin_->open_editor(title); !opened) log_line("plugin window: " + opened.error());
}

Status InProcessPlugin::restart() {
  return fail("this plugin runs inside the app and cannot be restarted on its own");
}

Result<EditorCapture> InProcessPlugin::capture(double scale, bool read_text) {
  auto picture = plugin_->capture_editor(scale);
  if (!picture) return std::move(picture).take_error();
  EditorCapture out{picture->shot, std::move(picture->png), std::nullopt};
  if (read_text && !out.shot.blank) out.texts = read_capture_texts(out.png);
  return out;
}

nlohmann::json InProcessPlugin::window_state() {
  nlohmann::json report = plugin_->editor_window_state();
  if (!report.is_object()) report = nlohmann::json::object();
  report["stray"] = nlohmann::json::array();
  return report;
}

}  // namespace vornell
