#pragma once
// The JSON description of one written export file.
#include <nlohmann/json.hpp>

#include "engine/export/request.h"
#include "engine/export/writer.h"

namespace vornell {

// {bit_depth, bytes, channels, dithered, duration, file, format,
// integrated_lufs, mp3_mode, path, sample_rate, true_peak_dbtp}: bit_depth
// and dithered for WAV and FLAC, mp3_mode for MP3. Never fails.
nlohmann::json export_report(const WrittenFile& written, const ExportFormat& format, double engine_rate);

}  // namespace vornell
