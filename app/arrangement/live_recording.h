#pragma once
// Live recording in the clip lanes as plain functions: the App's copy of the
// engine's live-recording state, gathering its waveform bins frame by frame,
// and where the growing live clip of a recording track starts and ends.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vornell {

struct LiveTrackBins {
  std::string track_id;
  std::vector<float> min, max;  // one pair per 256 captured frames
};

// The engine's live-recording state as the window last copied it.
struct LiveRecording {
  bool looping = false;
  double pass_start_time = 0;
  std::vector<uint64_t> pass_starts;
  std::vector<LiveTrackBins> tracks;
  uint64_t serial = 0;
  double sample_rate = 0;
  double record_start = 0;
  uint64_t captured = 0;
  double latency = 0;
  bool recording = false;
};

struct LiveView {
  LiveRecording live;
  std::map<std::string, std::pair<std::vector<float>, std::vector<float>>> peaks;  // by track id
  double view_until = 0;
  bool forced = false;
};

// Takes a fresh copy into the view: a new serial empties the peaks; each
// track's bins are cut to one less than it had (the last bin may have grown)
// and the rest appended; a recording that stopped lingers 3 s.
void gather_live_recording(LiveView& view, const LiveRecording& fresh, double frame_time);

// Where the live clip runs on the timeline: (T0, E). While recording it
// follows the playhead but never more than 0.08 s past what was captured.
struct LiveSpan {
  double start = 0, end = 0, duration = 0;
  uint64_t pass_frame = 0;
};
std::optional<LiveSpan> live_clip_span(const LiveRecording& live, bool engine_recording, double playhead);

// Whether the live clips are drawn this frame.
bool live_view_shown(const LiveView& view, double frame_time);

}  // namespace vornell
