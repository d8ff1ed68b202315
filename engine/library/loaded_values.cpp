#include "engine/library/loaded_values.h"

#include <algorithm>
#include <cmath>

namespace vornell {

namespace {

// Clamps a finite value into [lo, hi]; a value that is not a number takes `fallback`.
void keep_within(double& v, double lo, double hi, double fallback) {
  v = std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}

void keep_at_least(double& v, double lo) {
  if (!(v >= lo)) v = lo;
}

// The shortest clip a clip edit leaves: one that can still be seen and selected.
constexpr double kShortestClip = 0.001;

void settle_clip(Clip& clip) {
  keep_at_least(clip.start, 0.0);
  if (!(clip.length > 0.0) || !std::isfinite(clip.length)) clip.length = kShortestClip;
  keep_at_least(clip.offset, 0.0);
  keep_within(clip.gain_db, -60.0, 36.0, 0.0);
  keep_within(clip.fade_in, 0.0, clip.length, 0.0);
  keep_within(clip.fade_out, 0.0, clip.length, 0.0);
  if (clip.takes) {
    for (Take& take : clip.takes->takes) keep_within(take.gain_db, -60.0, 36.0, 0.0);
  }
}

}  // namespace

void settle_loaded_project(Project& project) {
  for (Track& track : project.tracks.edit()) {
    keep_within(track.volume_db, -60.0, 12.0, 0.0);
    keep_within(track.pan, -1.0, 1.0, 0.0);
    if (track.output == track.id) track.output = "master";
    std::erase_if(track.sends, [&](const TrackSend& s) { return s.bus == track.id; });
    for (TrackSend& send : track.sends) keep_within(send.level_db, -60.0, 12.0, -12.0);
    for (Clip& clip : track.clips.edit()) settle_clip(clip);
  }
  keep_within(project.master.volume_db, -60.0, 6.0, 0.0);
  keep_within(project.metronome_db, -60.0, 6.0, 0.0);
  keep_within(project.metronome_pan, -1.0, 1.0, 0.0);
  keep_at_least(project.loop_start, 0.0);
  keep_at_least(project.loop_end, 0.0);
}

double loaded_sample_rate(const Project& project, double fallback) {
  const double rate = project.sample_rate;
  return rate >= 8000.0 && rate <= 384000.0 ? rate : fallback;
}

}  // namespace vornell
