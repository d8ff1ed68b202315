#pragma once
// The engine's one export job: its record, the slot that holds it, progress
// and stage, the status and cancel answers, and how a job ends.
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace vornell {

class Engine;

inline constexpr std::string_view kExportCancelled = "export cancelled";

struct ExportJob {
  ExportJob(std::uint64_t job_id, std::string job_kind)
      : started(std::chrono::steady_clock::now()), kind(std::move(job_kind)), id(job_id) {}

  const std::chrono::steady_clock::time_point started;
  const std::string kind;  // "mix", "stems" or "targets"
  const std::uint64_t id;

  std::atomic<float> progress{0.0f};
  std::atomic<bool> cancel{false};

  // Guards everything below.
  mutable std::mutex mutex;
  std::string stage = "Preparing";
  // Final paths of the files written so far. Each lies under its ".part"
  // name until the whole export has succeeded.
  std::vector<std::filesystem::path> written;
  std::optional<Result<nlohmann::json>> outcome;  // none while running
  std::optional<std::chrono::steady_clock::time_point> finished;

  bool running() const {
    std::lock_guard<std::mutex> lock(mutex);
    return !outcome.has_value();
  }
};

// The fraction clamped to 0…1; the stage replaced when it differs.
void set_export_progress(ExportJob& job, float fraction, std::string_view stage);
void add_written_file(ExportJob& job, const std::filesystem::path& path);

// Claims the engine's export slot for a new job of that kind, or refuses
// while a job is running.
Result<std::shared_ptr<ExportJob>> start_export_job(Engine& engine, std::string kind);
nlohmann::json cancel_export_job(Engine& engine);
nlohmann::json export_status_json(Engine& engine);

// Ends the job with the render's result. A cancelled job ends as "export
// cancelled". On success every written file is moved over its final name;
// on an error only the temporary files are deleted, so a file that was at a
// final path before the export is left exactly as it was.
void finish_export_job(ExportJob& job, Result<nlohmann::json> result);

}  // namespace vornell
