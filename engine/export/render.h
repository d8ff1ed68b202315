#pragma once
// Rendering an export: a private copy of the session turned into files (one
// mix, a folder of stems, or one master per loudness target), each render
// through its own graph with fresh devices, so playback is never disturbed.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/assets/asset_cache.h"
#include "engine/core/result.h"
#include "engine/export/job.h"
#include "engine/export/plugins.h"
#include "engine/export/request.h"
#include "engine/graph/graph.h"
#include "engine/model/project.h"

namespace vornell {


// What an export renders, copied under the engine lock when it starts. The
// decoded audio and the live plugin instances are shared, not duplicated.
struct ExportSession {
  Project project;
  AssetCache assets;
  ExportInstances instances;
  double sample_rate = 48000.0;
  std::shared_ptr<ExportPluginHost> host;  // none: plugin hosting is not available
};

// Shared by every render of one export.
struct RenderContext {
  AssetCache assets;
  ExportInstances prepared;
  double sample_rate = 48000.0;
  bool realtime = false;

  void warn(std::string text);
  std::vector<std::string> take_warnings();

 private:
  std::mutex mutex_;
  std::vector<std::string> warnings_;
};

struct TailPlan {
  bool automatic = false;
  float threshold = 0.0f;  // linear amplitude
  std::uint64_t length = 0;  // frames of the range
  std::uint64_t tail = 0;    // auto: at most this many frames after the range; else exactly
};

// Looks at every rendered block: moves the job's progress, finds where an
// auto tail has died away, paces a realtime render and answers whether to
// go on.
struct RenderWatch {
  std::uint64_t range_frames = 0;
  bool automatic = false;
  float threshold = 0.0f;
  float p0 = 0.0f, p1 = 1.0f;
  ExportJob* job = nullptr;
  double rate = 48000.0;
  bool realtime = false;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  std::uint64_t done = 0;
  std::uint64_t last_loud = 0;
  std::uint64_t quiet = 0;
  std::uint64_t quiet_needed = 48000;

  bool block(std::span<const float> left, std::span<const float> right);
};

// Frames of a time at a rate: rounded half away from zero, negative gives 0.
std::uint64_t export_frame(double seconds, double rate);

TailPlan tail_plan(const TailMode& mode, double rate, std::uint64_t length);

// The master taken out: empty chain, fader at 0 dB, no automation lanes.
void strip_master(Project& project);

// Clips starting at or after the range end are removed, clips running past
// it end there (an audio clip with a fade-out of at most 5 ms), so a tail
// holds only what the devices let ring on.
void cut_clips_at(Project& project, double range_end);

Result<StereoAudio> render_session_copy(RenderContext& context, const Project& copy, std::uint64_t start_frame,
                                         const TailPlan& plan, ExportJob& job, float progress_from,
                                         float progress_to);

// Runs one whole export; the answer object or an error sentence.
Result<nlohmann::json> render_export(const ExportRequest& request, ExportJob& job, ExportSession session);

// The three branches, after the common preparation.
struct ExportFrame {
  RenderContext& context;
  ExportJob& job;
  const ExportRequest& request;
  const Project& copy;
  std::uint64_t start_frame = 0;
  TailPlan plan;
};
Result<nlohmann::json> render_mix_branch(const ExportFrame& frame, const MixExport& mix);
Result<nlohmann::json> render_stems_branch(const ExportFrame& frame, const StemsExport& stems);
Result<nlohmann::json> render_targets_branch(const ExportFrame& frame, const TargetsExport& targets);

// A bus whose inserts react to level (dynamics, saturation, any hosted plugin).
bool bus_has_dynamics(const Track& track);

// Limiter and gain stages of mastering (engine/export/mastering.cpp).
StereoAudio limiter_pass(const StereoAudio& stereo, double sample_rate, const std::map<std::string, double>& params,
                          double gain_db, double ceiling_db, float post_gain);
StereoAudio scaled_copy(const StereoAudio& stereo, float gain);

}  // namespace vornell
