#pragma once
// Placing library sounds on tracks: instruments and kits, preset drum
// patterns and audio files, each as one edit (one undo step, or part of the
// running gesture's step).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"
#include "engine/model/project.h"

namespace vornell {

class Engine;
struct EngineState;
struct DrumPatternPreset;

// A sound as the library hands it over.
struct SoundEntry {
  std::string id;    // for audio: "asset:<id>", "file:<path>" or a plain path
  std::string name;
  std::string kind;  // "kit", "instrument", "pattern", "audio", ...
};

// The instrument device a sound stands for (the library's lookup by the
// scheme of the sound's id); its error sentence is passed on unchanged.
using PluginForSound = std::function<Result<Plugin>(EngineState& state, const SoundEntry& sound)>;

// {track, created_track, plugin, sound}
Result<nlohmann::json> place_instrument_sound(Engine& engine, const SoundEntry& sound,
                                              const std::optional<std::string>& track,
                                              const std::optional<std::string>& name,
                                              const PluginForSound& plugin_for_sound);

// Appends a drum track to the project (wanted name or "Drums") and returns its id.
using AddDrumTrack = std::function<Result<std::string>(Project& project, const std::optional<std::string>& wanted)>;

// {track, created_track, clip, sound}. Without `track` a drum track is made
// by `add_drum_track`, or (without one) named `name` or "Drums", made unique,
// with the built-in drum kit device.
Result<nlohmann::json> place_pattern_sound(Engine& engine, const std::optional<std::string>& track,
                                           const std::optional<std::string>& name, double start, std::uint32_t bars,
                                           const DrumPatternPreset& preset, const std::string& sound_name,
                                           const AddDrumTrack& add_drum_track = nullptr);

// {track, created_track, clip, sound}. A file is read and decoded before the
// edit takes the engine lock.
Result<nlohmann::json> import_audio_clip(Engine& engine, const std::optional<std::string>& track,
                                         const std::optional<std::string>& name, const SoundEntry& sound,
                                         const std::string& sound_name, double start);

// Two bars of the Backbeat preset at 0 s on the track; the clip's id.
Result<std::string> add_starter_beat(Engine& engine, const std::string& track_id);

}  // namespace vornell
