#pragma once
// Small pieces shared by the built-in devices: meter publishing, glides,
// the nearest-step choice of stepped controls and delay-line reads.
#include <algorithm>
#include <cmath>
#include <span>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include "engine/dsp/midi_event.h"
#include "engine/dsp/tap/device_meters.h"

namespace vornell {

// An instrument's block: clears the output, then renders the stretches
// between its events (sample-accurate), handing each event to `apply` at its
// offset. Offsets beyond the block count as its end.
template <class Render, class Apply>
void render_between_events(std::span<float> left, std::span<float> right, std::span<const MidiEvent> events,
                           Render&& render, Apply&& apply) {
  const std::size_t n = std::min(left.size(), right.size());
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  std::size_t p = 0;
  for (const MidiEvent& e : events) {
    const std::size_t t = std::min<std::size_t>(e.offset, n);
    if (t > p) {
      render(left.subspan(p, t - p), right.subspan(p, t - p));
      p = t;
    }
    apply(e);
  }
  if (n > p) render(left.subspan(p, n - p), right.subspan(p, n - p));
}

// A device's meter slots and the record it shares with its panel.
struct DeviceMeterSet {
  std::vector<MeterSlot> slots;
  std::shared_ptr<DeviceMeters> shared;

  DeviceMeterSet(std::size_t meter_taps, std::size_t wave_taps) {
    auto made = DeviceMeters::create(meter_taps, wave_taps);
    slots = std::move(made.first);
    shared = std::move(made.second);
  }
  void prepare(float rate) { prepare_meter_slots(slots, *shared, rate); }
  // Folds v into slot k (NaN never replaces the value held).
  void publish(std::size_t k, float v) {
    if (std::isnan(v)) return;
    meter_take(slots[k], shared->taps[k], v);
  }
  void wave(std::size_t tap, float v) { shared->taps[tap].write(v); }

  // Slot k held in a local for a block, so that its accumulator stays in a
  // register while the block's samples are stored; `keep` puts it back.
  struct BlockMeter {
    MeterSlot slot;
    SignalTap* tap;
    void publish(float v) {
      if (!std::isnan(v)) meter_take(slot, *tap, v);
    }
  };
  BlockMeter block_meter(std::size_t k) { return {slots[k], &shared->taps[k]}; }
  void keep(std::size_t k, const BlockMeter& m) { slots[k] = m.slot; }
  void set_value(std::size_t i, float v) { shared->set_value(i, v); }
};

// A control value that glides toward its target and snaps within 1e-7.
struct Glide {
  float current = 0.0f;
  float target = 0.0f;
  float smoothing = 0.001f;

  Glide() = default;
  Glide(float v, float s) : current(v), target(v), smoothing(s) {}
  float step() {
    if (std::abs(target - current) < 1e-7f)
      current = target;
    else
      current += smoothing * (target - current);
    return current;
  }
  void snap() { current = target; }
};

// Nearest entry by ratio, |ln(v / e)|; ties keep the earlier (smaller) entry.
inline float nearest_step(double value, std::initializer_list<float> entries) {
  const double v = std::isnan(value) ? 1e-6 : std::max(value, 1e-6);
  float best = *entries.begin();
  double best_dist = std::abs(std::log(v / double(best)));
  for (float e : entries) {
    const double d = std::abs(std::log(v / double(e)));
    if (d < best_dist) {
      best = e;
      best_dist = d;
    }
  }
  return best;
}

// A circular delay line read `delay` samples back from `position` (the slot
// about to be written), interpolating linearly between neighbours. The
// caller keeps 0 < delay < line.size().
inline float read_delayed(std::span<const float> line, std::size_t position, float delay) {
  const std::size_t n = line.size();
  double x = double(position) + double(n) - double(delay);
  if (x >= double(n)) x -= double(n);
  std::size_t i0 = std::size_t(x);
  if (i0 >= n) i0 = n - 1;
  const float frac = float(x - double(i0));
  const std::size_t i1 = i0 + 1 == n ? 0 : i0 + 1;
  return (1.0f - frac) * line[i0] + frac * line[i1];
}

// Magnitudes below 1e-20 become 0 (denormal guard of feedback states).
inline float flush_tiny(float x) { return std::abs(x) < 1e-20f ? 0.0f : x; }

inline float stereo_peak(float l, float r) {
  const float a = std::abs(l), b = std::abs(r);
  return b > a ? b : a;  // a NaN right channel yields |L|
}

}  // namespace vornell
