#pragma once
// A vocal rider's gain rides written into a track's volume lane.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/commands/command.h"
#include "engine/dsp/processor.h"
#include "engine/model/project.h"

namespace vornell {

class Engine;

struct RideRequest {
  std::string track_id;
  std::optional<std::string> rider;  // a device id or name
  ParamMap rider_params;             // what a newly added rider gets
  double start = 0.0;
  double end = 0.0;
  std::vector<float> gains;  // dB, one per block from the start frame
  std::uint64_t block = 480;
  double sample_rate = 48000.0;
  double tolerance = 0.5;  // dB
  bool bypass = true;
};

// The riders of a chain (built-in devices of type "rider"), in chain order.
std::vector<const Plugin*> riders_on_chain(const std::vector<Plugin>& chain);

// Writes the ride on top of the volume lane, adds a rider first in the chain
// when the track has none, bypasses it when asked; one undoable edit.
CommandResult write_ride_lane(Engine& engine, const RideRequest& request);

}  // namespace vornell
