#pragma once
// The sound library's constant tables: the Basic Synth sounds, the Drum Kit
// styles, the built-in effect presets and the effect chains. Nothing writes
// them at run time.
#include <string_view>
#include <utility>
#include <vector>

namespace vornell {

using ParamList = std::vector<std::pair<std::string_view, double>>;

struct SynthSound {
  std::string_view name;
  std::string_view category;
  std::string_view tags;
  std::string_view about;
  ParamList params;  // the eight Basic Synth parameters, in device order
};
extern const std::vector<SynthSound> SYNTH_SOUNDS;

struct DrumKitStyle {
  int kit;  // the Drum Kit's `kit` value
  std::string_view style;
  std::string_view tags;
  std::string_view about;
};
extern const std::vector<DrumKitStyle> DRUM_KIT_STYLES;

struct EffectPreset {
  std::string_view kind;
  std::string_view name;
  std::string_view tags;
  std::string_view about;
  ParamList params;
};
extern const std::vector<EffectPreset> EFFECT_PRESETS;

struct ChainStep {
  std::string_view kind;
  std::string_view preset;  // empty: the step's own settings
  ParamList params;
};

struct EffectChain {
  std::string_view name;
  std::string_view tags;
  std::string_view about;
  std::vector<ChainStep> steps;
};
extern const std::vector<EffectChain> EFFECT_CHAINS;

// First row whose "fxpreset:<kind>:<name>" / "chain:<name>" equals the id.
const EffectPreset* find_effect_preset_by_id(std::string_view id);
const EffectChain* find_effect_chain_by_id(std::string_view id);
const SynthSound* find_synth_sound(std::string_view name);

}  // namespace vornell
