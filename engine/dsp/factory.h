#pragma once
// Makes a device from its kind id. The factory is a registration table: the
// kinds built in this module are registered by register_dsp_devices(), which
// create_builtin calls itself the first time; kinds owned by other modules
// (synths, samplers, Tonecast, tune, vocoder ...) register with
// register_builtin() from their own registration function, called once from
// start-up. A catalogue kind with no registered maker yet gets a clearly
// named PassThroughDevice so the graph always has an object.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dsp/processor.h"

namespace vornell {

using BuiltinMaker = std::unique_ptr<BuiltinProcessor> (*)();

// Registers (or replaces) the maker of a kind. Thread-safe; call off the
// audio thread.
void register_builtin(std::string_view kind, BuiltinMaker make);

// The maker of a device class with a default constructor.
template <class T>
std::unique_ptr<BuiltinProcessor> make_builtin() {
  return std::make_unique<T>();
}

// Registers this module's kinds; idempotent.
void register_dsp_devices();

// A new device for the kind (exact, case-sensitive; "sorvane" only in lower
// case, as "mirrel"), ready at 48000 Hz; nullptr for a kind in no table.
// The caller then calls prepare(rate, 1024), set_state(), set_params().
std::unique_ptr<BuiltinProcessor> create_builtin(std::string_view kind);

// True when the kind is in the catalogue but has no registered maker, so
// create_builtin gives a PassThroughDevice for it.
bool builtin_is_pass_through(std::string_view kind);

// Every catalogue kind that is still a pass-through.
std::vector<std::string> pass_through_kinds();

// Stand-in for a catalogue kind whose engine is not built: an effect passes
// its input unchanged; an instrument outputs silence (instruments replace the
// track's audio).
class PassThroughDevice final : public BuiltinProcessor {
 public:
  explicit PassThroughDevice(bool is_instrument) : instrument_(is_instrument) {}
  void prepare(float, std::size_t) override {}
  void set_params(const ParamMap&) override {}
  void process(std::span<float> left, std::span<float> right, const ProcessContext&) override {
    if (!instrument_) return;
    for (float& s : left) s = 0.0f;
    for (float& s : right) s = 0.0f;
  }
  void reset() override {}
  bool is_instrument() const { return instrument_; }

 private:
  bool instrument_;
};

}  // namespace vornell
