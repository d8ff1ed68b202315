#include "engine/export/job.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "engine/export/mp3.h"
#include "engine/export/request.h"
#include "engine/export/writer.h"
#include "engine/runtime/engine.h"

namespace vornell {

using nlohmann::json;

void set_export_progress(ExportJob& job, float fraction, std::string_view stage) {
  if (!(fraction >= 0.0f)) fraction = 0.0f;
  job.progress.store(std::min(fraction, 1.0f));
  std::lock_guard<std::mutex> lock(job.mutex);
  if (job.stage != stage) job.stage = std::string(stage);
}

void add_written_file(ExportJob& job, const std::filesystem::path& path) {
  std::lock_guard<std::mutex> lock(job.mutex);
  if (std::find(job.written.begin(), job.written.end(), path) == job.written.end()) job.written.push_back(path);
}

Result<std::shared_ptr<ExportJob>> start_export_job(Engine& engine, std::string kind) {
  std::lock_guard<std::mutex> lock(engine.export_mutex);
  if (engine.export_job && engine.export_job->running())
    return fail(
        "an export is already running \u2014 follow it with export_status or stop it with export_cancel");
  engine.export_counter += 1;
  auto job = std::make_shared<ExportJob>(engine.export_counter, std::move(kind));
  engine.export_job = job;
  return job;
}

json cancel_export_job(Engine& engine) {
  std::lock_guard<std::mutex> lock(engine.export_mutex);
  if (engine.export_job && engine.export_job->running()) {
    engine.export_job->cancel.store(true);
    return json{{"cancelling", true}, {"job", engine.export_job->id}};
  }
  return json{{"cancelling", false}, {"note", "no export is running"}};
}

json export_status_json(Engine& engine) {
  json out = json::object();
  {
    std::lock_guard<std::mutex> lock(engine.export_mutex);
    if (const std::shared_ptr<ExportJob>& job = engine.export_job) {
      std::lock_guard<std::mutex> job_lock(job->mutex);
      const auto until = job->finished.value_or(std::chrono::steady_clock::now());
      out["job"] = job->id;
      out["kind"] = job->kind;
      out["elapsed"] = rounded_json(std::chrono::duration<double>(until - job->started).count(), 2);
      out["progress"] = rounded_json(job->progress.load(), 3);
      out["stage"] = job->stage;
      if (!job->outcome) {
        out["state"] = job->cancel.load() ? "cancelling" : "running";
      } else if (!job->outcome->ok()) {
        if (job->outcome->error() == kExportCancelled) {
          out["state"] = "cancelled";
        } else {
          out["state"] = "failed";
          out["error"] = job->outcome->error();
        }
      } else {
        out["state"] = "done";
        out["progress"] = 1;
        out["result"] = **job->outcome;
      }
    } else {
      out["state"] = "idle";
      out["progress"] = 0;
    }
  }
  out["mp3_available"] = mp3_available();
  if (!mp3_available()) out["mp3_note"] = std::string(kMp3MissingSentence);
  return out;
}

void finish_export_job(ExportJob& job, Result<json> result) {
  if (job.cancel.load()) result = fail(std::string(kExportCancelled));
  std::vector<std::filesystem::path> written;
  {
    std::lock_guard<std::mutex> lock(job.mutex);
    written.swap(job.written);
  }
  if (result.ok()) {
    for (std::size_t i = 0; i < written.size(); ++i) {
      Status moved = move_part_into_place(written[i]);
      if (!moved.ok()) {
        result = fail(moved.error());
        for (std::size_t j = i + 1; j < written.size(); ++j) {
          std::error_code ec;
          std::filesystem::remove(part_path(written[j]), ec);
        }
        break;
      }
    }
  } else {
    for (const std::filesystem::path& path : written) {
      std::error_code ec;
      std::filesystem::remove(part_path(path), ec);
    }
  }
  std::lock_guard<std::mutex> lock(job.mutex);
  if (result.ok()) job.written = std::move(written);
  job.stage.clear();
  job.finished = std::chrono::steady_clock::now();
  job.outcome = std::move(result);
}

}  // namespace vornell
