#pragma once
// Small routines the command layer lends to other subsystems.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornell {

struct Track;
struct Clip;

// {"preset":"<name>"} written compactly; nothing without a name.
std::optional<std::string> preset_ref_json(const std::optional<std::string>& name);

// Positions named by the `notes` argument, ascending, no duplicates; nothing
// when the command did not limit the notes.
std::optional<std::vector<std::size_t>> note_index_set(const nlohmann::json& args);

// Why a MIDI clip looks like a drum part, joined by "; "; nothing otherwise.
std::optional<std::string> drum_part_reasons(const Track& track, const Clip& clip);

// Where a mono signal sounds: [start, end) frame pairs, ascending, merged.
std::vector<std::pair<std::uint64_t, std::uint64_t>> sound_regions(std::span<const float> samples,
                                                                   float sample_rate, float threshold_db,
                                                                   float min_silence_ms, float pad_ms);

// An archive entry name as a path relative to the destination folder, using
// "/" between components; nothing for names that could leave that folder
// ("..", roots, drive letters, UNC or device prefixes) or that are empty.
std::optional<std::string> safe_relative_path(std::string_view entry_name);

// Running state of a crate install.
struct CrateInstall {
  std::optional<std::string> catalog;  // bytes of the latest catalog.json entry
  std::size_t files_written = 0;
  std::uint64_t bytes_written = 0;
};

// Largest single entry and largest total a crate install writes.
inline constexpr std::uint64_t kMaxCrateEntryBytes = 256ull << 20;
inline constexpr std::uint64_t kMaxCrateTotalBytes = 4ull << 30;

// One entry of a crate archive: skipped, taken as the catalog, or written
// below `crate_dir`. An error sentence only when the file system fails or a
// size cap is passed.
std::optional<std::string> unpack_crate_entry(const std::filesystem::path& crate_dir, CrateInstall& install,
                                              std::string_view entry_name, std::string_view bytes);

// Legacy device names and types read from older documents.
std::string legacy_device_name(std::string_view name);
std::string legacy_device_type(std::string_view type);

// Largest absolute sample over the buffers, NaNs ignored; 0 when empty.
float peak_abs(std::span<const float> first, const std::vector<std::span<const float>>& channels,
               std::span<const float> last);

bool query_matches_names(std::string_view query, std::string_view a, std::string_view b);
std::string default_click_name();
bool name_means_drums(std::string_view name);
std::vector<float> hz_to_midi_range(std::span<const float> hz, std::size_t from, std::size_t to);

}  // namespace vornell
