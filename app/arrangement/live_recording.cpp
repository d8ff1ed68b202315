#include "app/arrangement/live_recording.h"

#include <algorithm>

namespace vornell {

void gather_live_recording(LiveView& view, const LiveRecording& fresh, double frame_time) {
  const bool was_recording = view.live.recording;
  if (fresh.serial != view.live.serial) view.peaks.clear();
  for (const LiveTrackBins& t : fresh.tracks) {
    auto& [mins, maxs] = view.peaks[t.track_id];
    const size_t k = mins.size();
    const size_t s = std::min(k > 0 ? k - 1 : 0, std::min(t.min.size(), t.max.size()));
    mins.resize(s);
    maxs.resize(s);
    const size_t n = std::min(t.min.size(), t.max.size());
    mins.insert(mins.end(), t.min.begin() + std::ptrdiff_t(s), t.min.begin() + std::ptrdiff_t(n));
    maxs.insert(maxs.end(), t.max.begin() + std::ptrdiff_t(s), t.max.begin() + std::ptrdiff_t(n));
  }
  view.live = fresh;
  if (was_recording && !fresh.recording) view.view_until = frame_time + 3.0;
}

std::optional<LiveSpan> live_clip_span(const LiveRecording& live, bool engine_recording, double playhead) {
  if (!(live.sample_rate > 0)) return std::nullopt;
  LiveSpan s;
  if (live.looping && !live.pass_starts.empty()) {
    s.pass_frame = live.pass_starts.back();
    s.start = live.pass_start_time;
  } else {
    s.start = live.record_start;
  }
  s.duration = double(live.captured > s.pass_frame ? live.captured - s.pass_frame : 0) / live.sample_rate;
  if (engine_recording)
    s.end = s.start + std::min(std::max(playhead - live.latency - s.start, s.duration), s.duration + 0.08);
  else
    s.end = s.start + s.duration;
  return s;
}

bool live_view_shown(const LiveView& view, double frame_time) {
  return view.live.recording || view.forced || (view.view_until > frame_time && view.live.serial != 0);
}

}  // namespace vornell
