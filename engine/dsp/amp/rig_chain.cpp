#include "engine/dsp/amp/rig_chain.h"

#include <atomic>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/dsp/amp/amp_sim.h"
#include "engine/dsp/factory.h"
#include "engine/dsp/param_values.h"

namespace vornell {

namespace {
std::atomic<SlotKindTable> g_table{nullptr};
std::atomic<DrivePedalMaker> g_drive{nullptr};
}  // namespace

void set_slot_kind_table(SlotKindTable table) { g_table.store(table); }
void set_drive_pedal_maker(DrivePedalMaker maker) { g_drive.store(maker); }

double tonecast_slot_param(const RigSlot& slot, std::string_view name) {
  auto it = slot.v.find(name);
  const ParamSpec* row = nullptr;
  if (SlotKindTable table = g_table.load())
    for (const ParamSpec& p : table(slot.kind))
      if (p.name == name) row = &p;
  if (!row) return it != slot.v.end() ? it->second : 0.0;
  return clamp_param_value(*row, it != slot.v.end() ? it->second : row->default_value);
}

std::pair<std::string, ParamMap> slot_device(const RigSlot& slot) {
  auto k = [&](std::string_view name) { return tonecast_slot_param(slot, name); };
  const std::string& kind = slot.kind;
  if (kind == "overdrive") return {"overdrive", {{"drive", k("drive")}, {"tone", k("tone")}, {"level", k("level")}}};
  if (kind == "fuzz") return {"fuzz", {{"fuzz", k("fuzz")}, {"tone", k("tone")}, {"level", k("level")}}};
  if (kind == "graphic_eq") return {"graphic_eq", {{"low", k("low")}, {"mid", k("mid")}, {"high", k("high")}}};
  if (kind == "gate")
    return {"gate",
            {{"threshold_db", k("threshold")}, {"range_db", -70}, {"attack_ms", 0.5}, {"hold_ms", 25},
             {"release_ms", k("release")}}};
  if (kind == "squeeze") {
    const double s = k("sustain") / 10.0;
    return {"compressor",
            {{"threshold_db", -36 * s - 4}, {"ratio", 4 * s + 4}, {"attack_ms", k("attack")}, {"release_ms", 180},
             {"knee_db", 8}, {"makeup_db", 14 * s + k("level")}, {"mix", 1}}};
  }
  if (kind == "chorus")
    return {"chorus",
            {{"rate_hz", k("rate")}, {"depth_ms", k("depth") * 6 / 100}, {"delay_ms", 9}, {"feedback", 0},
             {"mix", k("mix") / 100}}};
  if (kind == "phaser")
    return {"phaser",
            {{"stages", 4}, {"rate_hz", k("rate")}, {"sync", 0}, {"depth", k("depth") / 100},
             {"feedback", k("feedback") / 100}, {"center_hz", 900}, {"spread", 60}, {"mix", 0.5}}};
  if (kind == "flanger")
    return {"flanger",
            {{"delay_ms", 3}, {"rate_hz", k("rate")}, {"sync", 0}, {"depth", k("depth") / 100},
             {"feedback", k("feedback") / 100}, {"through_zero", 0}, {"spread", 40}, {"mix", 0.5}}};
  if (kind == "tremolo")
    return {"tremolo",
            {{"rate_hz", k("rate")}, {"sync", 0}, {"depth", k("depth") / 100}, {"shape", 0}, {"phase", 0},
             {"smooth_ms", 2}, {"mix", 1}}};
  if (kind == "echo")
    return {"delay",
            {{"time_ms", k("time")}, {"sync", 0}, {"feedback", k("feedback") / 100}, {"low_cut", 120},
             {"high_cut", 5500}, {"mix", k("mix") / 100}, {"style", 1}, {"width", 1.2}}};
  if (kind == "hall")
    return {"reverb",
            {{"size", k("size") / 100}, {"decay_s", k("decay")}, {"mix", k("mix") / 100}, {"algo", 2},
             {"low_cut", 180}, {"high_cut", 9000}, {"predelay_ms", 18}}};
  return {"", {}};
}

std::unique_ptr<BuiltinProcessor> make_slot_processor(const RigSlot& slot) {
  const std::string kind = slot_device(slot).first;
  if (kind.empty()) return nullptr;
  if (kind == "graphic_eq") return std::make_unique<RigGraphicEq>();
  if (kind == "overdrive" || kind == "fuzz") {
    DrivePedalMaker make = g_drive.load();
    return make ? make(kind == "fuzz") : nullptr;
  }
  return create_builtin(kind);
}

Slot slot_from_spec(const SlotSpec& spec, std::uint32_t& counter) {
  Slot slot;
  slot.id = ++counter;
  slot.kind = spec.kind;
  for (const auto& [name, value] : spec.params) slot.v[name] = value;
  slot.on = true;
  return slot;
}

void serialize_slot(const Slot& slot, std::string& out) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["id"] = slot.id;
  o["kind"] = slot.kind;
  o["on"] = slot.on;
  nlohmann::ordered_json v = nlohmann::ordered_json::object();
  for (const auto& [name, value] : slot.v)  // the map keeps byte order
    v[name] = std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
  o["v"] = std::move(v);
  out += o.dump();
}

}  // namespace vornell
