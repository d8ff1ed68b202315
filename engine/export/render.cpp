#include "engine/export/render.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

#include "engine/dsp/factory.h"
#include "engine/export/report.h"
#include "engine/export/writer.h"
#include "engine/runtime/lookups.h"

namespace vornell {

using nlohmann::json;

void RenderContext::warn(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  warnings_.push_back(std::move(text));
}

std::vector<std::string> RenderContext::take_warnings() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::move(warnings_);
}

bool RenderWatch::block(std::span<const float> left, std::span<const float> right) {
  const std::size_t n = left.size();
  if (automatic) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t position = done + i;
      if (position < range_frames) continue;
      const float l = std::fabs(left[i]);
      float r = i < right.size() ? std::fabs(right[i]) : l;
      if (std::isnan(r)) r = l;
      const float peak = std::isnan(l) ? r : std::max(l, r);
      if (peak >= threshold) {
        last_loud = position + 1;
        quiet = 0;
      } else {
        quiet += 1;
      }
    }
  }
  done += n;
  if (job) {
    const double share = std::min(static_cast<double>(done) / static_cast<double>(std::max<std::uint64_t>(range_frames, 1)), 1.0);
    float p = static_cast<float>(p0 + (p1 - p0) * share);
    job->progress.store(std::clamp(p, 0.0f, 1.0f));
  }
  if (realtime && rate > 0.0) {
    const auto ahead = std::chrono::duration<double>(static_cast<double>(done) / rate) -
                       (std::chrono::steady_clock::now() - started);
    if (ahead.count() > 0.0) std::this_thread::sleep_for(ahead);
  }
  if (job && job->cancel.load()) return false;
  if (!automatic) return true;
  return quiet < quiet_needed;
}

std::uint64_t export_frame(double seconds, double rate) {
  const double v = std::round(seconds * rate);
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

TailPlan tail_plan(const TailMode& mode, double rate, std::uint64_t length) {
  TailPlan plan;
  plan.length = length;
  auto frames = [&](double seconds) {
    const double v = rate * seconds;
    return v > 0.0 ? static_cast<std::uint64_t>(v) : std::uint64_t{0};
  };
  switch (mode.kind) {
    case TailMode::Kind::none: break;
    case TailMode::Kind::automatic:
      plan.automatic = true;
      plan.threshold = static_cast<float>(std::pow(10.0, mode.tail_db / 20.0));
      plan.tail = frames(mode.tail_max);
      break;
    case TailMode::Kind::seconds: plan.tail = frames(mode.seconds); break;
  }
  return plan;
}

void strip_master(Project& project) {
  project.master.chain.clear();
  project.master.volume_db = 0.0;
  project.master.automation.lanes.clear();
  project.master.automation.mode = AutomationMode::read;
}

void cut_clips_at(Project& project, double range_end) {
  double latest = 0.0;
  for (const Track& t : project.tracks)
    for (const Clip& c : t.clips) latest = std::max(latest, c.start + c.length);
  if (!(latest - 0.000001 > range_end)) return;
  for (Track& t : project.tracks.edit()) {
    erase_if(t.clips, [&](const Clip& c) { return c.start >= range_end - 0.000001; });
    for (Clip& c : t.clips.edit()) {
      if (!(c.start + c.length > range_end)) continue;
      c.length = range_end - c.start;
      if (c.kind == ClipKind::audio) c.fade_out = std::min(c.length, 0.005);
    }
  }
}

Result<StereoAudio> render_session_copy(RenderContext& context, const Project& copy, std::uint64_t start_frame,
                                         const TailPlan& plan, ExportJob& job, float progress_from,
                                         float progress_to) {
  if (job.cancel.load()) return fail(std::string(kExportCancelled));
  const double rate = context.sample_rate;
  DeviceInstances devices;
  for (const Plugin* record : all_plugins(copy)) {
    std::unique_ptr<BuiltinProcessor> device;
    if (record->kind == PluginKind::builtin) {
      device = create_builtin(record->type);
      if (!device) continue;
      device->prepare(static_cast<float>(rate), MAX_BLOCK_FRAMES);
      device->set_state(record->state ? std::optional<std::string_view>(*record->state) : std::nullopt);
      device->set_params(ParamMap(record->params.begin(), record->params.end()));
    } else {
      auto found = context.prepared.find(record->id);
      if (found == context.prepared.end()) continue;
      device = hosted_device(found->second);
    }
    devices[record->id] = std::make_shared<SharedDevice>(std::move(device), record->bypass);
  }
  BuildInputs inputs;
  inputs.sample_rate = rate;
  inputs.instances = &devices;
  TrackRuntimes runtimes;
  inputs.runtimes = &runtimes;
  const AssetCache* cache = &context.assets;
  inputs.assets = [cache](const std::string& id) -> SharedAudio {
    auto it = cache->find(id);
    return it == cache->end() ? SharedAudio() : it->second;
  };
  inputs.master_runtime = std::make_shared<TrackRuntime>();
  PdcCache pdc;
  inputs.cache = &pdc;
  Result<std::shared_ptr<Graph>> graph = build_graph(copy, inputs);
  if (!graph) return std::move(graph).take_error();

  RenderWatch watch;
  watch.range_frames = plan.length;
  watch.automatic = plan.automatic;
  watch.threshold = plan.threshold;
  watch.p0 = progress_from;
  watch.p1 = progress_to;
  watch.job = &job;
  watch.rate = rate;
  watch.realtime = context.realtime;
  watch.quiet_needed = static_cast<std::uint64_t>(rate);
  watch.started = std::chrono::steady_clock::now();
  const std::uint64_t end = start_frame + plan.length + plan.tail;
  StereoAudio out = render_graph_offline(
      **graph, start_frame, end, RenderMode::Mix, 0, !context.realtime,
      [&](std::span<const float> l, std::span<const float> r) { return watch.block(l, r); });
  if (job.cancel.load()) return fail(std::string(kExportCancelled));
  if (!plan.automatic) return out;

  const std::uint64_t rendered = out.left.size();
  const std::uint64_t keep_20ms = static_cast<std::uint64_t>(std::floor(0.02 * rate)) + watch.last_loud;
  std::uint64_t e = std::max(std::min(plan.length, rendered), keep_20ms);
  e = std::min(e, std::max(rendered, plan.length));
  const std::uint64_t kept = std::min(e, rendered);
  out.left.resize(kept);
  out.right.resize(std::min<std::uint64_t>(e, out.right.size()));
  if (plan.tail > 0 && watch.quiet < watch.quiet_needed) {
    const std::uint64_t past = e > plan.length ? e - plan.length : 0;
    const std::uint64_t g = std::min(static_cast<std::uint64_t>(std::floor(0.25 * rate)), past);
    if (g > 0) {
      for (std::vector<float>* channel : {&out.left, &out.right}) {
        for (std::uint64_t j = 0; j < g; ++j) {
          const std::uint64_t at = e - g + j;
          if (at < channel->size())
            (*channel)[at] *= static_cast<float>(1.0 - static_cast<double>(j + 1) / static_cast<double>(g));
        }
      }
    }
    context.warn("the tail was still audible at the tail_max limit and was faded out there");
  }
  return out;
}

Result<json> render_mix_branch(const ExportFrame& frame, const MixExport& mix) {
  Project copy = frame.copy;
  if (!mix.master) strip_master(copy);
  set_export_progress(frame.job, 0.0f, "Rendering the mix");
  Result<StereoAudio> audio =
      render_session_copy(frame.context, copy, frame.start_frame, frame.plan, frame.job, 0.0f, 0.85f);
  if (!audio) return std::move(audio).take_error();
  const double rate = frame.context.sample_rate;
  const std::uint64_t rendered = audio->left.size();
  const double tail_seconds =
      static_cast<double>(rendered > frame.plan.length ? rendered - frame.plan.length : 0) / rate;
  set_export_progress(frame.job, 0.86f, "Writing " + mix.path.filename().string());
  Result<WrittenFile> written = write_export_tags(mix.path, std::move(audio->left), std::move(audio->right), rate,
                                                  mix.options, false, PartFile::keep);
  if (!written) return std::move(written).take_error();
  add_written_file(frame.job, mix.path);
  for (std::string& w : written->warnings) frame.context.warn(std::move(w));
  json out = export_report(*written, mix.options, rate);
  out["seconds"] = out.contains("duration") ? out["duration"] : json(nullptr);
  out["range"] = range_report(frame.request.start, frame.request.end, tail_seconds);
  out["master_chain"] = mix.master;
  out["files"] = json::array({export_report(*written, mix.options, rate)});
  return out;
}

Result<json> render_export(const ExportRequest& request, ExportJob& job, ExportSession session) {
  set_export_progress(job, 0.0f, "Loading plugins");
  RenderContext context;
  std::vector<std::string> prep_warnings;
  context.prepared = prepare_export_plugins(session.project, session.instances, session.host.get(),
                                            session.sample_rate, request.realtime, prep_warnings);
  for (std::string& w : prep_warnings) context.warn(std::move(w));
  context.assets = std::move(session.assets);
  context.sample_rate = session.sample_rate;
  context.realtime = request.realtime;

  Project copy = std::move(session.project);
  copy.loop_enabled = false;
  copy.metronome = false;
  if (request.tail.kind != TailMode::Kind::none) cut_clips_at(copy, request.end);

  const std::uint64_t start_frame = export_frame(request.start, context.sample_rate);
  const std::uint64_t end_frame = export_frame(request.end, context.sample_rate);
  const std::uint64_t length = end_frame > start_frame ? end_frame - start_frame : 0;
  ExportFrame frame{context, job, request, copy, start_frame, tail_plan(request.tail, context.sample_rate, length)};

  Result<json> result = std::visit(
      [&](const auto& kind) -> Result<json> {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, MixExport>) return render_mix_branch(frame, kind);
        else if constexpr (std::is_same_v<K, StemsExport>) return render_stems_branch(frame, kind);
        else return render_targets_branch(frame, kind);
      },
      request.kind);
  if (!result) return result;
  if (job.cancel.load()) return fail(std::string(kExportCancelled));
  std::vector<std::string> warnings = context.take_warnings();
  if (!warnings.empty()) (*result)["warnings"] = warnings;
  if (request.realtime) (*result)["realtime"] = true;
  return result;
}

}  // namespace vornell
