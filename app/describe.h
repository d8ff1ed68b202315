#pragma once
// Short texts the assistant's descriptions of the project and of commands
// are built from: parameter maps, command arguments, input channels and
// sampled tempo points, each as a list the caller joins.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/model/project.h"

namespace vornell {

// Channels counted from 1, for entries that are whole non-negative integers.
std::vector<std::string> input_channel_numbers(const nlohmann::json& list);

// The first `count` entries: "key value" (2 decimals), "key …" for lists and objects.
std::vector<std::string> brief_param_entries(const nlohmann::json& object, size_t count);

// The first `count` entries with units and switches: "threshold -18 dB", "b3 on".
std::vector<std::string> param_entries_with_units(const nlohmann::json& object, size_t count);

// Every entry, numbers to 1 decimal, lists joined with "/": "time sig 3/4".
std::vector<std::string> rounded_arg_entries(const nlohmann::json& object);

// Every entry, booleans as "on"/"off": "loop enabled on".
std::vector<std::string> switch_arg_entries(const nlohmann::json& object);

// The first point and every step-th one after it, each formatted.
template <typename T>
std::vector<std::string> sample_points(const std::vector<T>& points, size_t step,
                                       const std::function<std::string(const T&)>& format) {
  std::vector<std::string> out;
  if (step == 0) step = 1;
  for (size_t i = 0; i < points.size(); i += step) out.push_back(format(points[i]));
  return out;
}

// The track's insert chain in order, then its instrument (not its MIDI effect).
std::vector<const Plugin*> track_device_refs(const Track& track);

}  // namespace vornell
