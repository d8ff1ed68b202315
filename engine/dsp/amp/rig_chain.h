#pragma once
// A Tonecast rig's pedals (before the amp) and rack effects (after the
// cabinet) run as ordinary built-in devices: a rig chain slot (kind and knob
// values) becomes a device kind with its parameter map.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/dsp/catalogue.h"
#include "engine/dsp/processor.h"

namespace vornell {

// Written as id, kind, on, v (serialize_slot); declared with kind and v
// first so that {kind, knobs} still makes a slot.
struct RigSlot {
  std::string kind;  // overdrive, fuzz, squeeze, gate, chorus, phaser, flanger, tremolo, echo, hall, graphic_eq
  ParamMap v;        // knob values by name
  std::uint32_t id = 0;  // the slot's number within its chain
  bool on = true;
};
using Slot = RigSlot;

// One slot of a built-in rig as its table describes it: the effect kind and
// the knobs it sets (a name may repeat; the later value counts).
struct SlotSpec {
  std::string kind;
  std::vector<std::pair<std::string, double>> params;
};

// The next slot of a chain: `counter` goes up by one and becomes its id.
// A chain numbers its pre slots and then its post slots with one counter.
Slot slot_from_spec(const SlotSpec& spec, std::uint32_t& counter);

// A slot as compact JSON: {"id":..,"kind":..,"on":..,"v":{..}} in that order,
// knobs in byte order of their names, values that are not finite as null.
void serialize_slot(const Slot& slot, std::string& out);

struct RigChain {
  std::vector<RigSlot> pre;   // pedals
  std::vector<RigSlot> post;  // rack effects
  std::optional<std::string> cab;
  std::string mic = "dynamic";
  double mic_pos = 0.3;
  double mic_dist = 4.0;
};

// The knob table of a slot kind, supplied by the Tonecast module (its slot
// kinds); empty for an unknown kind.
using SlotKindTable = std::span<const ParamSpec> (*)(std::string_view kind);
void set_slot_kind_table(SlotKindTable table);

// A slot knob: the table row's default replaced by the value in `v`, clamped
// to the row; without a row, the value in `v` (or 0) as it is.
double tonecast_slot_param(const RigSlot& slot, std::string_view name);

// The device kind and parameter map of a slot; an empty kind for a slot kind
// that has no device.
std::pair<std::string, ParamMap> slot_device(const RigSlot& slot);

// The processor of a slot: the rig EQ for "graphic_eq", the built-in device
// for the effect kinds. The two drive pedals ("overdrive", "fuzz") belong to
// the drum/rig drive module and give nothing until it registers a maker.
using DrivePedalMaker = std::unique_ptr<BuiltinProcessor> (*)(bool fuzz);
void set_drive_pedal_maker(DrivePedalMaker maker);
std::unique_ptr<BuiltinProcessor> make_slot_processor(const RigSlot& slot);

}  // namespace vornell
