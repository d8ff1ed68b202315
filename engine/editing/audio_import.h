#pragma once
// Turning an audio file into a project asset, in two halves so that no file
// is ever read or decoded while the engine lock is held: prepare_import runs
// first without the lock, import_prepared inside the edit.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/assets/decoded_audio.h"
#include "engine/core/result.h"

namespace vornell {

class Engine;
struct EngineState;
struct Project;

// Largest file an import opens.
inline constexpr std::uint64_t kMaxImportFileBytes = std::uint64_t{2} << 30;

struct PreparedImport {
  std::string path;  // "~/" expanded
  // The decoded audio at the engine rate and the file's own rate, or the
  // decoder's error; empty when the project already had an asset of that path.
  std::optional<Result<std::pair<SharedAudio, double>>> decoded;
  double rate = 0;  // the engine rate the audio was converted to
};

// Takes the engine lock briefly to see whether an asset already has the path
// and to read the engine rate; otherwise checks that the path is a regular
// file no larger than kMaxImportFileBytes and decodes it, without the lock.
PreparedImport prepare_import(Engine& engine, const std::string& path_text);

// Inside the edit (lock held): the id of the asset with that path, or a new
// asset made from the prepared audio (kept in the engine's asset cache).
Result<std::string> import_prepared(EngineState& state, Project& project, const PreparedImport& prepared);

}  // namespace vornell
