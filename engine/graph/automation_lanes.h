#pragma once
// Automation compiled for the audio thread: frame-positioned points with the
// values clamped and the curves reduced to two numbers, and the routines that
// apply them inside a block without locks or allocation.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dsp/processor.h"

namespace vornell {

struct Lane;
struct Automation;

struct CompiledPoint {
  double frame = 0.0;
  double inv_span = 0.0;
  float value = 0.0f;
  float curve = 0.0f;
  float curve_norm = 0.0f;
  bool step = false;
};

// Compiled points never change once made, so graphs built from the same lane
// share them; only the cursor and the last value are each graph's own.
struct CompiledPoints {
  std::shared_ptr<const std::vector<CompiledPoint>> list;
  std::size_t size() const { return list ? list->size() : 0; }
  bool empty() const { return size() == 0; }
  const CompiledPoint& operator[](std::size_t i) const { return (*list)[i]; }
};

struct CompiledLane {
  CompiledPoints points;
  std::uint64_t cursor = 0;
  float last = __builtin_nanf("");
};

struct DeviceParamLane {
  std::size_t index = 0;
  std::string name;
  CompiledLane lane;
  double min = 0.0;
  double max = 1.0;
  bool stepped = false;
};

struct DeviceLanes {
  std::vector<DeviceParamLane> params;
  ParamMap base;  // full parameter map of a built-in device
  std::uint64_t offset = 0;
  bool hosted = false;
  std::uint32_t calls = 0;            // applications so far (every 64th sends all values)
  std::vector<float> last_sent;       // one per param; NaN before the first send
};

struct TrackAutomation {
  std::optional<CompiledLane> volume;
  std::optional<CompiledLane> pan;
  std::optional<CompiledLane> mute;
  std::vector<std::optional<CompiledLane>> sends;
  std::optional<DeviceLanes> instrument;
  std::vector<std::optional<DeviceLanes>> devices;
  double latency = 0.0;
  float smoothing = 1.0f;
  bool has_fader_lanes() const { return volume || pan || mute; }
};

struct MasterAutomation {
  std::optional<CompiledLane> volume;
  std::vector<std::optional<DeviceLanes>> devices;
  double latency = 0.0;
  float smoothing = 1.0f;
};

// A point list from a lane's points, values held to [min, max].
CompiledLane compile_points(const Lane& lane, double sample_rate, double min, double max);
// The first lane named `param` when it plays (read set, at least one point).
std::optional<CompiledLane> compile_lane(const Automation& automation, const std::string& param,
                                         double sample_rate, double min, double max);

float lane_value_at_frame(CompiledLane& lane, double x);
float db_lane_gain(float db);

// Splits `frames` into equal pieces of at most 64 frames, front first
// (130 -> 44, 43, 43). Returns the number of pieces written into `sizes`.
std::size_t sub_block_sizes(std::size_t frames, std::size_t* sizes, std::size_t capacity);

void apply_volume_lane(MasterAutomation& automation, std::uint64_t block_start, bool reset, float* left,
                       float* right, std::size_t n);

void apply_fader_lanes(TrackAutomation& automation, std::uint64_t block_start, bool audible,
                       bool static_mute, float static_gain, float static_pan, float& last_left,
                       float& last_right, bool jump, float* left, float* right, std::size_t n);

// Adds `source` (the send's delayed signal) × the lane's level into the bus.
void mix_send_lane(CompiledLane& lane, float smoothing, std::uint64_t block_start, double latency,
                   std::uint64_t send_delay, bool reset, const float* src_left, const float* src_right,
                   float* bus_left, float* bus_right, std::size_t n);

}  // namespace vornell

namespace vornell {

struct SharedDevice;

// Brings one device to its lane values at `frame`: stepped parameters are
// rounded, and only values that changed since the last call are handed over
// (all of them every 64th call and when `force` is set). Returns false when
// the device was busy and nothing was applied (the audio thread never waits
// for a device: `wait` is false there).
bool apply_param_automation(DeviceLanes& lanes, double frame, SharedDevice& device, bool force, bool wait);

}  // namespace vornell
