#pragma once
// Hearing a library item without touching the project: the phrase an
// instrument plays, the finishing of a rendered buffer, and the sound_preview
// command that hands the result to the engine's preview voice.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/commands/command.h"
#include "engine/core/result.h"
#include "engine/io/audio_shared.h"

namespace vornell {

class Engine;
struct SoundItem;
struct Track;

// One note of a preview phrase: start and length in quarter-note beats.
struct PhraseNote {
  double start = 0;
  double length = 0;
  std::uint8_t pitch = 60;
  std::uint8_t velocity = 100;
};

// Eight beats in the song's key: a bass line, a held pad chord, a lead
// melody or a keys arpeggio ending in a chord, chosen by the item's words.
std::vector<PhraseNote> make_preview_phrase(const SoundItem& item, std::string_view key, std::string_view scale);

// Cuts both channels to the shorter, brings them to `level_db` (clamped to
// -40..0; with `normalize` the peak lands on the level, else the gain is only
// lowered to keep the peak at 0.98) with a 4 ms fade-in and 30 ms fade-out.
StereoBuffer finish_preview_buffer(std::vector<float> left, std::vector<float> right, double rate, double level_db,
                                   bool normalize);

// A track whose instrument is a built-in drum device.
bool is_drum_instrument(const Track& track);

// The finished preview of an item at the live engine's rate, or an error sentence.
Result<StereoBuffer> render_sound_preview(Engine& engine, const SoundItem& item, double level_db);

// An audio file fitted to the tempo on the preview engine, at the live rate;
// nothing when it cannot be fitted.
std::optional<StereoBuffer> render_stretched_preview(const std::string& path, double bpm, std::uint32_t num,
                                                     std::uint32_t den, double live_rate);

CommandResult sound_preview_command(Engine& engine, const nlohmann::json& args);

// The private engine previews are rendered on (made on first use), for
// callers that inspect it; stop_preview_engine lets it go and joins its threads.
std::shared_ptr<Engine> preview_engine_if_started();
void stop_preview_engine();

}  // namespace vornell
