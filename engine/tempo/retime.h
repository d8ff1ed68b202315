#pragma once
// Moving a project's musical material from one tempo map to another: MIDI
// clips (with their takes and comps), automation, markers, the loop and the
// reference offsets keep their places in beats.
#include <string>
#include <vector>

#include "engine/model/project.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

struct RetimeRequest {
  std::vector<std::string> clip_ids;  // empty: every MIDI clip
  TempoMap source_map;                // what musical material was made with
  TempoMap audio_source_map;          // audio-track automation, and (with the flag) the rest
  TempoMap target_map;
  bool use_audio_source_map = false;
  bool tracks_only = false;
};

// Seconds under `from` → the same beat's seconds under `to`.
double map_time(const TempoMap& from, const TempoMap& to, double seconds);
void retime_project(Project& project, const RetimeRequest& request);
// The base tempo (limited to 20–999), every tempo point dropped, and the
// project retimed to it. New projects from a template use it.
void set_project_bpm(Project& project, double bpm);

// An automation lane's points cleaned: finite, times from 0, bends within
// −1…1, sorted by time.
void normalize_points(Lane& lane);
// A take group after its times changed: the length reaches the latest take
// end, an audition out of range is dropped, comp segments are sorted and
// clipped to the group.
void normalize_take_group(TakeGroup& group);

}  // namespace vornell
