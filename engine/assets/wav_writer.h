#pragma once
// The one writer of the system's own audio files (renders, bounces, chops,
// demo stems): a standard RIFF WAVE file from planar float channels.
//
// Layout: at most 16 bits and at most 2 channels get the 44-byte canonical
// header (format tag 1); more bits or channels get the 68-byte header with a
// 40-byte extensible format chunk (tag 0xFFFE, integer PCM or IEEE float
// sub-format, channel mask of the lowest min(channels, 18) bits). 8-bit samples
// are unsigned, 16/24-bit signed, 32-bit IEEE float (stored unchanged). 8 and
// 16 bits get triangular dither of one step; 24 bits are rounded plainly.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "engine/core/result.h"

namespace vornell {

// Writes the file (creating missing parent folders) through a temporary name
// beside it that is flushed and then renamed over the target, so a failure
// never leaves a half-written file nor destroys an earlier one. The rate is cut
// toward zero to whole Hz. Refused with an error sentence: no channels,
// channels of unequal length, a rate that is not finite or below 1, bits other
// than 8, 16, 24 or 32, and audio whose data would exceed a WAV file's 4 GiB.
Status write_wav_file(const std::filesystem::path& path,
                      std::span<const std::span<const float>> channels, double sample_rate,
                      uint16_t bits);

// Convenience form for owned planar channels.
Status write_wav_file(const std::filesystem::path& path,
                      const std::vector<std::vector<float>>& channels, double sample_rate,
                      uint16_t bits);

}  // namespace vornell
