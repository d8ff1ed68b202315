// Applying compiled automation inside a block, on the audio thread.
#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/graph/automation_lanes.h"

namespace vornell {

namespace {

constexpr float kSqrt2 = 1.41421356237309515f;
constexpr float kQuarterPi = 0.785398163397448279f;

float step_limit(float current, float target, float smoothing) {
  if (std::isnan(smoothing) || std::isnan(current)) return target;
  float d = target - current;
  d = std::clamp(d, -smoothing, smoothing);
  return current + d;
}

}  // namespace

float db_lane_gain(float db) {
  if (!(db > -60.0f)) return 0.0f;
  return std::exp(0.115129255f * db);
}

float lane_value_at_frame(CompiledLane& lane, double x) {
  const std::size_t n = lane.points.size();
  if (n == 0) return 0.0f;
  std::size_t c = std::min<std::uint64_t>(lane.cursor, n - 1);
  while (c + 1 < n && x >= lane.points[c + 1].frame) ++c;
  while (c > 0 && x < lane.points[c].frame) --c;
  lane.cursor = c;
  const CompiledPoint& p = lane.points[c];
  if (!p.step && x > p.frame && c + 1 < n) {
    double t = (x - p.frame) * p.inv_span;
    float k = p.curve;
    if (k != 0.0f || std::isnan(k)) t = (std::exp(static_cast<double>(k) * t) - 1.0) * p.curve_norm;
    return p.value + (lane.points[c + 1].value - p.value) * static_cast<float>(t);
  }
  return p.value;
}

std::size_t sub_block_sizes(std::size_t frames, std::size_t* sizes, std::size_t capacity) {
  std::size_t count = 0;
  std::size_t left = frames;
  while (left > 0 && count < capacity) {
    std::size_t k = (left + 63) / 64;
    std::size_t piece = (left + k - 1) / k;
    sizes[count++] = piece;
    left -= piece;
  }
  return count;
}

void apply_volume_lane(MasterAutomation& automation, std::uint64_t block_start, bool reset, float* left,
                       float* right, std::size_t n) {
  if (!automation.volume || n == 0) return;
  CompiledLane& lane = *automation.volume;
  double x0 = static_cast<double>(block_start) - automation.latency;
  float value = lane_value_at_frame(lane, x0);
  float target = db_lane_gain(value);
  float gain = (reset || std::isnan(lane.last)) ? target : step_limit(lane.last, target, automation.smoothing);
  left[0] *= gain;
  right[0] *= gain;
  for (std::size_t i = 1; i < n; ++i) {
    float v = lane_value_at_frame(lane, x0 + static_cast<double>(i));
    if (v != value) {
      value = v;
      target = db_lane_gain(v);
    }
    gain = std::isnan(gain) ? target : step_limit(gain, target, automation.smoothing);
    left[i] *= gain;
    right[i] *= gain;
  }
  lane.last = gain;
}

void apply_fader_lanes(TrackAutomation& automation, std::uint64_t block_start, bool audible,
                       bool static_mute, float static_gain, float static_pan, float& last_left,
                       float& last_right, bool jump, float* left, float* right, std::size_t n) {
  double x0 = static_cast<double>(block_start) - automation.latency;
  float f = static_gain;
  float pan = std::clamp(static_pan, -1.0f, 1.0f);
  float theta = (pan + 1.0f) * kQuarterPi;
  float cl = std::cos(theta) * kSqrt2;
  float cr = std::sin(theta) * kSqrt2;
  float last_vol = __builtin_nanf("");
  float last_pan = pan;
  float gl = last_left, gr = last_right;
  for (std::size_t i = 0; i < n; ++i) {
    double x = x0 + static_cast<double>(i);
    if (automation.volume) {
      float v = lane_value_at_frame(*automation.volume, x);
      if (v != last_vol) {
        last_vol = v;
        f = db_lane_gain(v);
      }
    }
    if (automation.pan) {
      float p = std::clamp(lane_value_at_frame(*automation.pan, x), -1.0f, 1.0f);
      if (p != last_pan || i == 0) {
        last_pan = p;
        theta = (p + 1.0f) * kQuarterPi;
        cl = std::cos(theta) * kSqrt2;
        cr = std::sin(theta) * kSqrt2;
      }
    }
    bool muted = automation.mute ? lane_value_at_frame(*automation.mute, x) >= 0.5f : static_mute;
    float v = (audible && !muted) ? f : 0.0f;
    float tl = cl * v, tr = cr * v;
    if (i == 0 && (jump || gl < 0.0f || gr < 0.0f)) {
      gl = tl;
      gr = tr;
    } else {
      gl = step_limit(gl, tl, automation.smoothing);
      gr = step_limit(gr, tr, automation.smoothing);
    }
    left[i] *= gl;
    right[i] *= gr;
  }
  if (n > 0) {
    last_left = gl;
    last_right = gr;
  }
}

void mix_send_lane(CompiledLane& lane, float smoothing, std::uint64_t block_start, double latency,
                   std::uint64_t send_delay, bool reset, const float* src_left, const float* src_right,
                   float* bus_left, float* bus_right, std::size_t n) {
  if (n == 0) return;
  double x0 = static_cast<double>(block_start) - latency - static_cast<double>(send_delay);
  float value = lane_value_at_frame(lane, x0);
  float target = db_lane_gain(value);
  float gain = (reset || std::isnan(lane.last)) ? target : step_limit(lane.last, target, smoothing);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      float v = lane_value_at_frame(lane, x0 + static_cast<double>(i));
      if (v != value) {
        value = v;
        target = db_lane_gain(v);
      }
      gain = step_limit(gain, target, smoothing);
    }
    bus_left[i] += src_left[i] * gain;
    bus_right[i] += src_right[i] * gain;
  }
  lane.last = gain;
}

}  // namespace vornell

namespace vornell {

bool apply_param_automation(DeviceLanes& lanes, double frame, SharedDevice& device, bool force, bool wait) {
  if (lanes.params.empty()) return true;
  if (lanes.last_sent.size() != lanes.params.size()) return false;  // sized when compiled
  bool all = force;
  if (wait) {
    device.mutex.lock();
  } else if (!device.mutex.try_lock()) {
    return false;
  }
  // Settings posted by an edit go in first; the lanes then put their own
  // values back on top of them.
  if (device.take_settings(!wait)) all = true;
  // A hosted plugin may drop or reset parameters on its own side, so every
  // 64th call hands it all values again; built-in devices keep what they got.
  if (lanes.hosted) {
    if (++lanes.calls >= 64) all = true;
    if (all) lanes.calls = 0;
  }
  bool map_changed = false;
  bool sent = false;
  for (std::size_t i = 0; i < lanes.params.size(); ++i) {
    DeviceParamLane& p = lanes.params[i];
    double v = lane_value_at_frame(p.lane, frame);
    if (p.stepped) v = std::round(v);
    float fv = static_cast<float>(v);
    // Compared bit for bit: NaN never matches, and -0 differs from +0.
    if (!all && std::bit_cast<std::uint32_t>(fv) == std::bit_cast<std::uint32_t>(lanes.last_sent[i])) continue;
    lanes.last_sent[i] = fv;
    sent = true;
    if (lanes.hosted) {
      device.device->queue_param(static_cast<std::uint32_t>(p.index), v);
    } else if (!device.device->set_param_at(static_cast<std::uint32_t>(p.index), v)) {
      auto it = lanes.base.find(p.name);
      if (it != lanes.base.end()) {
        it->second = v;
        map_changed = true;
      }
    }
  }
  if (map_changed) device.device->set_params(lanes.base);
  if (sent && !lanes.hosted) device.note_latency();
  device.mutex.unlock();
  return true;
}

}  // namespace vornell
