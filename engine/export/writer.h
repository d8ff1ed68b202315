#pragma once
// The export file writer: one finished stereo buffer to one WAV, FLAC or MP3
// file with its tags, written under "<path>.part" and measured.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/export/request.h"

namespace vornell {

struct WrittenFile {
  std::filesystem::path path;  // the final path
  double sample_rate = 0.0;    // the rate actually written
  uint64_t frames = 0;         // per channel, after rate conversion
  uint64_t bytes = 0;          // 0 when the size cannot be read
  double integrated_lufs = -120.0;
  double true_peak_dbtp = -180.0;
  // Sentences for the export's report (samples that were not numbers).
  std::vector<std::string> warnings;
};

// What becomes of the finished temporary file.
enum class PartFile {
  move_into_place,  // renamed over the final path before measuring
  keep,             // left under "<path>.part", measured there, for the caller to move in later
};

// "cannot write <path>: <error>".
std::string write_failure_text(const std::filesystem::path& path, std::string_view error);

// "<path>.part".
std::filesystem::path part_path(const std::filesystem::path& path);

// Converts to the output rate, quantizes (TPDF dither at 16 bits when asked),
// writes and measures: from the quantized buffers, or by decoding the file
// again when `read_back` is set and always for MP3. Samples that are not
// finite are written as 0 and counted in a warning. On failure the final
// path is untouched and no temporary file is left.
Result<WrittenFile> write_export_tags(const std::filesystem::path& path, std::vector<float> left,
                                      std::vector<float> right, double session_rate, const ExportFormat& options,
                                      bool read_back, PartFile part = PartFile::move_into_place);

// Moves a file left by PartFile::keep over its final path.
Status move_part_into_place(const std::filesystem::path& path);

// The rate a file of these options is written at for a session rate.
double export_output_rate(const ExportFormat& options, double session_rate);

// Quantizes in place to `bits` (16 or 24): round(x·V + d) clamped to
// −V…V−1, divided by V, with V = 2^(bits−1) and d the difference of two
// uniform values when dithering. Non-finite samples become 0; returns how many.
size_t quantize_in_place(std::vector<float>& samples, unsigned bits, bool dither);

// The ID3 version 2.3 tag of the tags (empty when there is none).
std::vector<uint8_t> id3_tag(const ExportTags& tags);

}  // namespace vornell
