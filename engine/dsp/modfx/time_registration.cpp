// Registers the time and space effects with the device factory.
#include <memory>

#include "engine/dsp/click/click_track.h"
#include "engine/dsp/echo/styled_delay.h"
#include "engine/dsp/factory.h"
#include "engine/dsp/modfx/modfx.h"
#include "engine/dsp/reverb/algo_reverb.h"

namespace vornell {

namespace {
template <class T>
std::unique_ptr<BuiltinProcessor> make() {
  return std::make_unique<T>();
}
}  // namespace

void register_time_devices() {
  register_builtin("delay", &make<StyledDelay>);
  register_builtin("phaser", &make<Phaser>);
  register_builtin("flanger", &make<Flanger>);
  register_builtin("tremolo", &make<Tremolo>);
  register_builtin("chorus", &make<Chorus>);
  register_builtin("reverb", &make<AlgoReverb>);
  register_builtin("click", &make<ClickTrack>);
}

}  // namespace vornell
