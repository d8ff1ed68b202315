#pragma once
// The audio test tone: a short three-note chime played through the preview
// voice, so the project is neither touched nor needed.
#include <nlohmann/json.hpp>

#include "engine/core/result.h"
#include "engine/io/audio_shared.h"

namespace vornell {

// The catalogue entry of "audio_test_tone", as a one-element list.
nlohmann::json audio_test_tone_spec();

// Renders the chime at `rate` Hz with linear peak `gain`.
StereoBuffer render_test_chime(float rate, float gain);

// The command's work: checks for a running output, renders the chime at the
// current rate (at least 8000 Hz) and starts it on the preview voice.
// Arguments: {"level_db": number} (default -14, at most -6).
Result<nlohmann::json> audio_test_tone(AudioShared& shared, const nlohmann::json& args);

}  // namespace vornell
