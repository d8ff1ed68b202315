// Registers the time and space effects with the device factory.
#include "engine/dsp/click/click_track.h"
#include "engine/dsp/echo/styled_delay.h"
#include "engine/dsp/factory.h"
#include "engine/dsp/modfx/modfx.h"
#include "engine/dsp/reverb/algo_reverb.h"

namespace vornell {

void register_time_devices() {
  register_builtin("delay", &make_builtin<StyledDelay>);
  register_builtin("phaser", &make_builtin<Phaser>);
  register_builtin("flanger", &make_builtin<Flanger>);
  register_builtin("tremolo", &make_builtin<Tremolo>);
  register_builtin("chorus", &make_builtin<Chorus>);
  register_builtin("reverb", &make_builtin<AlgoReverb>);
  register_builtin("click", &make_builtin<ClickTrack>);
}

}  // namespace vornell
