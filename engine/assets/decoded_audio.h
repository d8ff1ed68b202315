#pragma once
// The system's one in-memory form of audio: planar 32-bit float channels and
// a sample rate, and the single decode path every audio file goes through.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/result.h"

namespace vornell {

// Planar samples, one list per channel, one value per frame. All channels have
// the same length. Values are nominally within -1..1 but never clamped here.
struct DecodedAudio {
  std::vector<std::vector<float>> channels;
  double sample_rate = 0.0;

  size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

// Immutable, shared by reference counting: the asset cache is one holder and
// any reader may keep its own reference after letting go of the cache.
using SharedAudio = std::shared_ptr<const DecodedAudio>;

// Longest audio a file may decode to, in frames per channel (about three
// hours at 48 kHz; two channels of it take 4 GiB). Longer files are refused
// with an error sentence instead of exhausting the machine's memory.
inline constexpr size_t kMaxDecodedFrames = size_t{1} << 29;

// Decodes a regular file (WAV incl. 24-bit and float, AIFF/AIFC, FLAC, MP3,
// AAC and ALAC in MP4/M4A, Vorbis in Ogg, CAF, Matroska/WebM) into one (mono)
// or two (left, right) channels of at least one frame. Channels beyond the
// second are dropped, never mixed down. Encoder delay and padding stay in.
// Error sentences:
//   "cannot open <path>: <reason>"       (also for anything not a regular file)
//   "unsupported audio file: <reason>"
//   "no audio track in file"
//   "no decoder: <reason>"
//   "file decoded to zero samples"
//   "audio file is too long: more than <n> frames"
// Synchronous, takes no lock, callable from any thread.
Result<DecodedAudio> decode_audio_file(const std::filesystem::path& path);

// The same with a smaller cap on the decoded length (at most kMaxDecodedFrames).
Result<DecodedAudio> decode_audio_file(const std::filesystem::path& path, size_t max_frames);

// Decodes a file and converts it to target_rate (normally the engine's) in
// one step. Returns the shared audio, whose sample_rate is target_rate even
// when the rates were close enough to pass the samples through, and the
// file's own rate. Decoding errors pass through unchanged. The cap holds for
// the converted length as well ("audio file is too long: more than <n>
// frames"), checked before the conversion allocates anything: a short file
// at a low rate can grow up to 256 times.
Result<std::pair<SharedAudio, double>> load_audio_resampled(const std::filesystem::path& path,
                                                            double target_rate);
Result<std::pair<SharedAudio, double>> load_audio_resampled(const std::filesystem::path& path,
                                                            double target_rate, size_t max_frames);

// The decoder's too-long sentence when audio of `frames` frames at in_rate
// would exceed max_frames once converted to out_rate.
Status check_converted_length(size_t frames, double in_rate, double out_rate, size_t max_frames);

// The second channel when there are at least two, else the first. Must not be
// called with no channels.
const std::vector<float>& second_or_only_channel(const std::vector<std::vector<float>>& channels);

// Frames [start, end) as one channel: a copy for mono audio, (L + R) * 0.5 for
// two or more channels (further channels ignored). The end is clamped to the
// length and the start to the end; no channels give an empty list.
std::vector<float> mono_range(const DecodedAudio& audio, size_t start, size_t end);

}  // namespace vornell
