// Registers the colour, dynamics-extra, rhythm, amp, instrument and pitch
// devices of this module with the factory.
#include <memory>

#include "engine/dsp/amp/amp_sim.h"
#include "engine/dsp/color/retro.h"
#include "engine/dsp/color/saturator.h"
#include "engine/dsp/drums/drum_kit.h"
#include "engine/dsp/extras/bass_enhancer.h"
#include "engine/dsp/extras/gate.h"
#include "engine/dsp/factory.h"
#include "engine/dsp/pitch/vocal_tune.h"
#include "engine/dsp/pitch/voice_shifter.h"
#include "engine/dsp/synth/basic_synth.h"
#include "engine/dsp/vocoder/calvex.h"
#include "engine/dsp/vocal_rhythm/halftime.h"

namespace vornell {

namespace {
template <class T>
std::unique_ptr<BuiltinProcessor> make() {
  return std::make_unique<T>();
}
}  // namespace

void register_colour_devices() {
  register_builtin("saturator", &make<Saturator>);
  register_builtin("retro", &make<RetroLofi>);
  register_builtin("gate", &make<Gate>);
  register_builtin("bassenh", &make<BassEnhancer>);
  register_builtin("halftime", &make<HalftimeStutter>);
  register_builtin("synth", &make<BasicSynth>);
  register_builtin("drums", &make<DrumKitSynth>);
  register_builtin("amp", &make<AmpSim>);
  register_builtin("tune", &make<VocalTune>);
  register_builtin("voice", &make<VoiceShifter>);
  register_builtin("vocoder", &make<CalvexVocoder>);
}

}  // namespace vornell
