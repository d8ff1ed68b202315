#pragma once
// The buffer the MP3 encoder writes into: its worst case for one call of at
// most 8192 samples per channel, 1.25 x 8192 + 7200 bytes.
#include <cstddef>
#include <vector>

namespace vornell {

inline constexpr std::size_t kMp3ChunkFrames = 8192;
inline constexpr std::size_t kMp3OutputBytes = kMp3ChunkFrames * 5 / 4 + 7200;  // 17440

// kMp3OutputBytes zero bytes (length, not only capacity), made once per file.
inline std::vector<unsigned char> mp3_output_buffer() { return std::vector<unsigned char>(kMp3OutputBytes, 0); }

}  // namespace vornell
