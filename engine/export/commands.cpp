#include "engine/export/commands.h"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "engine/export/job.h"
#include "engine/export/render.h"
#include "engine/export/request.h"
#include "engine/runtime/engine.h"
#if VORNELL_PLUGIN_HOSTING
#include "engine/hosted/hosted_devices.h"
#endif

namespace vornell {

using nlohmann::json;

void run_export_job(const ExportRequest& request, ExportSession session, ExportJob& job) {
  Result<json> result = fail("the export stopped unexpectedly");
  try {
    result = render_export(request, job, std::move(session));
  } catch (...) {
    result = fail("the export stopped unexpectedly");
  }
  finish_export_job(job, std::move(result));
}

std::optional<CommandResult> export_job_start(Engine& engine, const std::string& name, const json& args) {
  if (name == "export_status") return CommandResult(export_status_json(engine));
  if (name == "export_cancel") return CommandResult(cancel_export_job(engine));
  if (name != "export_mix" && name != "export_stems" && name != "export_targets") return std::nullopt;

  ExportSession session;
  {
    EngineLock guard = lock_project(engine);
    session.project = guard->project.clone();
    session.assets = guard->asset_cache;
    session.sample_rate = guard->sample_rate;
#if VORNELL_PLUGIN_HOSTING
    // Each hosted plugin renders in a twin of the live one, so playback
    // goes on undisturbed.
    session.instances = export_instances(*guard);
    session.host = export_plugin_host(*guard);
#endif
  }
  Result<ExportRequest> request = export_range(name, args, session.project);
  if (!request) return CommandResult(std::move(request).take_error());
  Result<std::shared_ptr<ExportJob>> claimed = start_export_job(engine, export_kind_name(request->kind));
  if (!claimed) return CommandResult(std::move(claimed).take_error());
  std::shared_ptr<ExportJob> job = std::move(*claimed);

  const json* background = args.is_object() && args.contains("background") ? &args["background"] : nullptr;
  if (background && background->is_boolean() && background->get<bool>()) {
    std::lock_guard<std::mutex> lock(engine.export_mutex);
    // The previous worker has finished its job (the slot was free); it is
    // joined before the next one takes its place.
    if (engine.export_worker.joinable()) engine.export_worker.join();
    try {
      engine.export_worker = std::thread(
          [job, req = std::move(*request), session = std::move(session)]() mutable {
            pthread_setname_np(pthread_self(), "vornell-export");
            run_export_job(req, std::move(session), *job);
          });
    } catch (const std::system_error& e) {
      finish_export_job(*job, fail(e.what()));
      return CommandResult(fail(e.what()));
    }
    engine.export_cancel = [job] { job->cancel.store(true); };
    return CommandResult(json{{"job", job->id},
                              {"state", "running"},
                              {"kind", job->kind},
                              {"note", "follow with export_status; stop with export_cancel"}});
  }
  run_export_job(*request, std::move(session), *job);
  std::lock_guard<std::mutex> lock(job->mutex);
  if (!job->outcome) return CommandResult(fail("the export did not finish"));
  if (!job->outcome->ok()) return CommandResult(fail(job->outcome->error()));
  return CommandResult(**job->outcome);
}

}  // namespace vornell
