#pragma once
// A document read from disk holds whatever its text said; the commands that
// edit a project keep every level, pan, time and route inside what the engine
// can play. Values a file brings in are put back inside the same ranges
// before the project reaches the engine, so no gain becomes infinite and no
// track feeds itself.
#include "engine/model/project.h"

namespace vornell {

// Clamps levels, pans, fades and clip times to the ranges the editing
// commands allow, gives a clip without a positive length the shortest one,
// and sends a track that is routed to itself to the master instead. Values
// already inside those ranges are left exactly as they are.
void settle_loaded_project(Project& project);

// The project's own sample rate when it is one the engine can run at
// (8000 to 384000 Hz); otherwise `fallback`.
double loaded_sample_rate(const Project& project, double fallback);

}  // namespace vornell
