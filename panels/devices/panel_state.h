#pragma once
// What a built-in device's panel keeps from frame to frame, and what it is
// handed each frame besides the device record: the running device's meters
// (when the engine runs it), the transport and the frame's time step.
#include <cstdint>
#include <memory>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "engine/dsp/tap/device_meters.h"
#include "panels/param.h"

namespace vornell {

// One live spectrum: its analyser, the smoothed curve in dB (one value per
// curve point), the tap position seen last and how long the tap has been
// still.
struct SpectrumSlot {
  std::unique_ptr<SpectrumAnalyzer> analyzer;
  std::vector<float> curve;
  uint64_t seen_position = 0;
  float idle = 0;
};

// The FFT size of a panel's analysers.
inline constexpr std::size_t kPanelAnalyzerSize = 8192;

struct PanelState {
  // Made with two analysers of kPanelAnalyzerSize.
  static PanelState fresh();
  SpectrumSlot spectra[2];
  std::shared_ptr<DeviceMeters> meters;
  uint64_t meters_generation = 0;
  bool meters_fetched = false;
  float smoothed = 0;  // a panel's own smoothed reading (e.g. a drive level)
};

// A panel's frame: where it draws, its device and what it may read.
struct DevicePanelView {
  DevicePanelCtx& ctx;
  PanelState& state;
  ImRect rect;
  bool playing = false;
  double dt = 1.0 / 60.0;       // the frame's time step, seconds
  double sample_rate = 48000;   // the project's
  double position = 0;          // the transport's, seconds
};

}  // namespace vornell
