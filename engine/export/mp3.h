#pragma once
// MP3 encoding over the LAME library, opened at run time with dlopen (never
// linked), so a machine without it still exports WAV and FLAC.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/export/request.h"

namespace vornell {

inline constexpr std::string_view kMp3MissingSentence =
    "MP3 export needs the MP3 encoder library (libmp3lame), which was not found on this machine \u2014 export "
    "WAV or FLAC instead";

// Where the library may lie, in search order: $VORNELL_MP3_LIB (the file
// itself), then beside the program (its "../Frameworks" first) and in the
// usual library folders, each with "libmp3lame.so.0" then "libmp3lame.so".
std::vector<std::filesystem::path> find_mp3_library();

// The loaded library (a dlopen handle), or null when none of the candidates
// loads. Looked for once per process, on first use; later calls answer from
// memory. Thread-safe.
void* mp3_library();
inline bool mp3_available() { return mp3_library() != nullptr; }

struct Mp3Encoder {
  // A complete MP3 stream of the stereo input (equal lengths), its first
  // frame replaced by LAME's tag frame. The rate must be one LAME takes
  // without resampling (32000, 44100 or 48000).
  static Result<std::vector<uint8_t>> encode(std::span<const float> left, std::span<const float> right,
                                             uint32_t sample_rate, Mp3Mode mode);
};

// The rate an MP3 is written at for a wanted rate: 32000, 44100 and 48000
// (within 0.5 Hz) stay; whole multiples of 44100 give 44100; the rest 48000.
double mp3_output_rate(double rate);

// A shared mix as MP3 bytes (VBR): mono doubled, further channels dropped,
// converted to an MP3 rate. "there is no audio in the file" when empty.
Result<std::vector<uint8_t>> mp3_for_sharing(std::vector<std::vector<float>> channels, double sample_rate);

}  // namespace vornell
