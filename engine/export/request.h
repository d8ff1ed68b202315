#pragma once
// The export request: what the three export commands (export_mix,
// export_stems, export_targets) are asked to do, read from their JSON
// arguments before any job exists, so every argument error comes back at once.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/result.h"

namespace vornell {

struct Project;

enum class ExportFileFormat { wav, flac, mp3 };
enum class Mp3Mode { cbr, vbr };

// "wav", "flac" or "mp3": the file extension and the report's word.
const char* format_extension(ExportFileFormat format);

struct ExportTags {
  std::optional<std::string> title, artist, album, year, track;
  bool any() const { return title || artist || album || year || track; }
  bool operator==(const ExportTags&) const = default;
};

// The per-file format settings of an export (a mix, every stem, each target).
struct ExportFormat {
  ExportFileFormat format = ExportFileFormat::wav;
  uint16_t bit_depth = 24;  // 16, 24, or 32 (float, wav only); not used by mp3
  Mp3Mode mp3_mode = Mp3Mode::cbr;
  std::optional<double> sample_rate;  // whole Hz; none = the session rate
  bool dither = true;                 // TPDF dither when writing 16-bit
  ExportTags tags;
  bool operator==(const ExportFormat&) const = default;
};

struct TailMode {
  enum class Kind { none, automatic, seconds };
  Kind kind = Kind::none;
  double tail_db = -80.0;  // automatic: the level the tail must fall below
  double tail_max = 15.0;  // automatic: longest tail
  double seconds = 0.0;    // seconds: exactly this much
  bool operator==(const TailMode&) const = default;
};

// One mastering target: a loudness, a true-peak ceiling and a file format.
struct LoudnessTarget {
  std::string name;
  std::optional<double> lufs;
  double ceiling_db = -1.0;
  ExportFormat options;
  bool operator==(const LoudnessTarget&) const = default;
};

struct MixExport {
  std::filesystem::path path;
  ExportFormat options;
  bool master = true;
};

struct StemsExport {
  ExportFormat options;
  std::filesystem::path dir;
  std::string prefix;  // empty, or ending in one blank
  std::optional<std::vector<std::string>> tracks;
  bool buses = false;
  bool master = false;
  bool click = false;
};

struct TargetsExport {
  std::filesystem::path dir;
  std::string name;
  std::vector<LoudnessTarget> targets;
};

using ExportKind = std::variant<MixExport, StemsExport, TargetsExport>;

// "mix", "stems" or "targets": the job kind of a request.
const char* export_kind_name(const ExportKind& kind);

struct ExportRequest {
  TailMode tail;
  double start = 0.0;
  double end = 0.0;
  ExportKind kind;
  bool realtime = false;
};

// Reads one export command's arguments against the session copy it renders.
Result<ExportRequest> export_range(std::string_view command, const nlohmann::json& args, const Project& project);

// The format options of a mix, a stem set or one target. `extension` is the
// mix path's extension (none for stems and targets).
Result<ExportFormat> parse_format_options(const nlohmann::json& args, std::optional<std::string_view> extension,
                                          const ExportTags& tags);

// Trimmed, leading dots dropped, lower-cased: "wav"/"wave", "flac", "mp3".
std::optional<ExportFileFormat> format_from_name(std::string_view name);

// args.tags.<key>: a non-blank text trimmed, or a number's JSON text.
std::optional<std::string> read_export_tag(const nlohmann::json& args, std::string_view key);

// {"end", "start", "tail_seconds"}, each rounded to 3 decimals, null when not finite.
nlohmann::json range_report(double start, double end, double tail_seconds);

// The ids of a `tracks` list, element by element, or the first lookup error.
Result<std::vector<std::string>> resolve_stem_tracks(const Project& project, const nlohmann::json& tracks);

// Half away from zero to `decimals` places; null when not finite.
nlohmann::json rounded_json(double value, int decimals);

// The shortest decimal text that reads back as the same double ("500", "7999.5").
std::string shortest_number(double value);

}  // namespace vornell
