#pragma once
// The handler of the five export commands.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "engine/commands/command.h"

namespace vornell {

class Engine;
struct ExportJob;
struct ExportRequest;
struct ExportSession;

// export_mix, export_stems, export_targets, export_status, export_cancel;
// nothing for any other name.
std::optional<CommandResult> export_job_start(Engine& engine, const std::string& name, const nlohmann::json& args);

// The export body of the foreground command and the background worker: the
// render inside a fault fence, then the job's end.
void run_export_job(const ExportRequest& request, ExportSession session, ExportJob& job);

}  // namespace vornell
