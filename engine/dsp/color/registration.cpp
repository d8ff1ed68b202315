// Registers the colour, dynamics-extra, rhythm, amp, instrument and pitch
// devices of this module with the factory.
#include "engine/dsp/amp/amp_sim.h"
#include "engine/dsp/color/retro.h"
#include "engine/dsp/color/saturator.h"
#include "engine/dsp/drums/drum_kit.h"
#include "engine/dsp/extras/bass_enhancer.h"
#include "engine/dsp/extras/gate.h"
#include "engine/dsp/extras/vocal_rider.h"
#include "engine/dsp/factory.h"
#include "engine/dsp/pitch/vocal_tune.h"
#include "engine/dsp/pitch/voice_shifter.h"
#include "engine/dsp/synth/basic_synth.h"
#include "engine/dsp/vocoder/calvex.h"
#include "engine/dsp/vocal_rhythm/halftime.h"

namespace vornell {

void register_colour_devices() {
  register_builtin("saturator", &make_builtin<Saturator>);
  register_builtin("retro", &make_builtin<RetroLofi>);
  register_builtin("gate", &make_builtin<Gate>);
  register_builtin("rider", &make_builtin<VocalRider>);
  register_builtin("bassenh", &make_builtin<BassEnhancer>);
  register_builtin("halftime", &make_builtin<HalftimeStutter>);
  register_builtin("synth", &make_builtin<BasicSynth>);
  register_builtin("drums", &make_builtin<DrumKitSynth>);
  register_builtin("amp", &make_builtin<AmpSim>);
  register_builtin("tune", &make_builtin<VocalTune>);
  register_builtin("voice", &make_builtin<VoiceShifter>);
  register_builtin("vocoder", &make_builtin<CalvexVocoder>);
}

}  // namespace vornell
