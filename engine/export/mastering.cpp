// The targets branch of an export: the mix rendered once, then mastered to
// each loudness target with the built-in limiter on a private copy.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "engine/analysis/loudness_stats.h"
#include "engine/dsp/catalogue.h"
#include "engine/dsp/factory.h"
#include "engine/export/names.h"
#include "engine/export/render.h"
#include "engine/export/report.h"
#include "engine/export/writer.h"

namespace vornell {

using nlohmann::json;

StereoAudio limiter_pass(const StereoAudio& stereo, double sample_rate, const std::map<std::string, double>& params,
                          double gain_db, double ceiling_db, float post_gain) {
  std::unique_ptr<BuiltinProcessor> limiter = create_builtin("limiter");
  limiter->prepare(static_cast<float>(sample_rate), MAX_BLOCK_FRAMES);
  ParamMap map(params.begin(), params.end());
  map["gain_db"] = gain_db;
  map["ceiling_db"] = ceiling_db;
  limiter->set_params(map);
  const std::size_t latency = limiter->latency();
  StereoAudio out;
  out.left = stereo.left;
  out.right = stereo.right;
  out.left.resize(stereo.left.size() + latency, 0.0f);
  out.right.resize(stereo.right.size() + latency, 0.0f);
  const std::size_t total = std::min(out.left.size(), out.right.size());
  for (std::size_t at = 0; at < total; at += 512) {
    const std::size_t n = std::min<std::size_t>(512, total - at);
    ProcessContext ctx;
    ctx.position = at;
    ctx.sample_rate = static_cast<float>(sample_rate);
    ctx.playing = true;
    limiter->process(std::span<float>(out.left.data() + at, n), std::span<float>(out.right.data() + at, n), ctx);
  }
  for (std::vector<float>* channel : {&out.left, &out.right})
    channel->erase(channel->begin(), channel->begin() + static_cast<std::ptrdiff_t>(std::min(latency, channel->size())));
  if (std::fabs(post_gain - 1.0f) > 0.0000001f) {
    for (float& s : out.left) s *= post_gain;
    for (float& s : out.right) s *= post_gain;
  }
  return out;
}

StereoAudio scaled_copy(const StereoAudio& stereo, float gain) {
  StereoAudio out = stereo;
  for (float& s : out.left) s *= gain;
  for (float& s : out.right) s *= gain;
  return out;
}

namespace {

struct MasteringContext {
  std::filesystem::path folder;
  std::string base_name;
  std::optional<Plugin> final_limiter;
  const StereoAudio* mix = nullptr;
  double sample_rate = 48000.0;
  double master_volume = 0.0;
  ExportJob* job = nullptr;
  RenderContext* context = nullptr;  // the writer's warnings go to its list
  std::map<std::string, double> limiter_params;
  std::atomic<unsigned> done{0};
  unsigned total = 0;
};

struct MasterSearch {
  StereoAudio audio;
  double gain_db = 0.0;
  double ceiling_db = 0.0;
  unsigned trials = 0;
  bool converged = false;
};

double param_or(const std::map<std::string, double>& map, const char* name, double fallback) {
  auto it = map.find(name);
  return it == map.end() ? fallback : it->second;
}

double peak_db(const StereoAudio& audio) {
  const float peak = std::max(true_peak(audio.left), true_peak(audio.right));
  return peak <= 0.000000001f ? -180.0 : 20.0 * std::log10(static_cast<double>(peak));
}

Result<MasterSearch> search_master_gain(const StereoAudio& mix, double rate, const std::map<std::string, double>& params,
                                        double goal, double ceiling, double start_gain, ExportJob& job) {
  MasterSearch result;
  double c = std::min(ceiling, 0.0);
  double g = start_gain;
  for (int cycle = 1; cycle <= 5; ++cycle) {
    double last_step = 0.0;
    std::optional<std::pair<double, double>> low, high;  // (gain, loudness)
    result.converged = false;
    for (int trial = 1; trial <= 24; ++trial) {
      if (job.cancel.load()) return fail(std::string(kExportCancelled));
      StereoAudio out = limiter_pass(mix, rate, params, g, c, 1.0f);
      const double d = integrated_loudness(out.left, out.right, static_cast<float>(rate)).integrated_lufs;
      if (d < -70.0) return fail("the mix is silent in this range");
      result.audio = std::move(out);
      result.trials += 1;
      result.gain_db = g;
      result.ceiling_db = c;
      const double e = goal - d;
      if (std::fabs(e) < 0.03) {
        result.converged = true;
        break;
      }
      if (e > 0) low = std::pair{g, d};
      else high = std::pair{g, d};
      double next;
      if (low && high) {
        double f = 0.5;
        if (std::fabs(high->second - low->second) > 0.000001)
          f = std::clamp((goal - low->second) / (high->second - low->second), 0.1, 0.9);
        next = low->first + (high->first - low->first) * f;
      } else {
        double step = last_step * e > 0 ? last_step * 1.7 : e;
        step = std::clamp(step, -20.0, 20.0);
        if (std::fabs(e) > std::fabs(step)) step = std::clamp(e, -20.0, 20.0);
        next = std::clamp(g + step, -60.0, 60.0);
        last_step = step;
      }
      if (std::fabs(next - g) < 0.001) break;
      g = next;
      if (trial == 24) result.gain_db = g;
    }
    const double tp = peak_db(result.audio);
    if (cycle == 5 || tp <= ceiling - 0.01) break;
    c -= tp - ceiling + 0.06;
  }
  return result;
}

std::filesystem::path target_path(const MasteringContext& m, const LoudnessTarget& target) {
  const std::string ext = format_extension(target.options.format);
  return m.folder / (fit_file_stem(m.base_name + " - " + safe_export_name(target.name), ext) + "." + ext);
}

json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

Result<json> master_to_target(MasteringContext& m, const LoudnessTarget& target) {
  const std::filesystem::path path = target_path(m, target);
  json answer;
  if (target.lufs) {
    const double lufs = *target.lufs;
    const double start = param_or(m.limiter_params, "gain_db", 0.0) + std::max(m.master_volume, -60.0);
    double h = 0.0, l = 0.0, from_gain = start;
    MasterSearch search;
    WrittenFile file;
    for (int pass = 0;; ++pass) {
      Result<MasterSearch> found =
          search_master_gain(*m.mix, m.sample_rate, m.limiter_params, lufs + h, target.ceiling_db - l, from_gain, *m.job);
      if (!found) return std::move(found).take_error();
      search = std::move(*found);
      Result<WrittenFile> written = write_export_tags(path, search.audio.left, search.audio.right, m.sample_rate,
                                                      target.options, true, PartFile::keep);
      if (!written) return std::move(written).take_error();
      if (pass == 0) add_written_file(*m.job, path);
      file = std::move(*written);
      if (pass == 0)
        for (std::string& w : file.warnings) m.context->warn(std::move(w));
      const double err = lufs - file.integrated_lufs;
      const double over = file.true_peak_dbtp - target.ceiling_db;
      if (over <= 0 && (std::fabs(err) <= 0.15 || !search.converged)) break;
      if (pass + 1 >= 4) break;
      if (over > 0) l += over + 0.05;
      if (std::fabs(err) > 0.05) h += err;
      from_gain = search.gain_db;
    }
    const bool within = std::fabs(file.integrated_lufs - lufs) <= 0.5 && file.true_peak_dbtp <= target.ceiling_db + 0.005;
    answer = export_report(file, target.options, m.sample_rate);
    answer["target_lufs"] = finite_or_null(lufs);
    answer["ceiling_db"] = finite_or_null(target.ceiling_db);
    answer["within_tolerance"] = within;
    answer["limiter_gain_db"] = rounded_json(search.gain_db, 2);
    answer["limiter_ceiling_db"] = rounded_json(search.ceiling_db, 2);
    answer["passes"] = search.trials;
    if (within && !search.converged) answer["note"] = "this is as loud as the limiter takes this mix; within tolerance of the target";
    else if (!within && file.true_peak_dbtp > target.ceiling_db + 0.005) answer["note"] = "the true peak is over the ceiling";
    else if (!within)
      answer["note"] = "could not reach the loudness target with a limiter alone \u2014 the mix may need level or compression first";
    answer["target"] = target.name;
  } else {
    const float factor = m.master_volume > -60.0 ? static_cast<float>(std::pow(10.0, m.master_volume / 20.0)) : 0.0f;
    StereoAudio audio;
    if (m.final_limiter && !m.final_limiter->bypass) {
      const auto& p = m.final_limiter->params;
      audio = limiter_pass(*m.mix, m.sample_rate, p, param_or(p, "gain_db", 0.0), param_or(p, "ceiling_db", -1.0), factor);
    } else {
      audio = scaled_copy(*m.mix, factor);
    }
    Result<WrittenFile> written =
        write_export_tags(path, std::move(audio.left), std::move(audio.right), m.sample_rate, target.options, true, PartFile::keep);
    if (!written) return std::move(written).take_error();
    add_written_file(*m.job, path);
    for (std::string& w : written->warnings) m.context->warn(std::move(w));
    answer = export_report(*written, target.options, m.sample_rate);
    answer["level"] = "the mix's own level";
    answer["within_tolerance"] = true;
    answer["target"] = target.name;
  }
  const unsigned done = m.done.fetch_add(1) + 1;
  m.job->progress.store(std::min(1.0f, 0.55f + 0.45f * static_cast<float>(done) / static_cast<float>(m.total)));
  return answer;
}

bool targets_device(const Automation& automation, const std::string& device_id) {
  for (const Lane& lane : automation.lanes) {
    std::string_view dev, param;
    if (parse_fx_param_target(lane.param, dev, param) && dev == device_id) return true;
  }
  return false;
}

bool has_volume_lane(const Automation& automation) {
  return std::any_of(automation.lanes.begin(), automation.lanes.end(), [](const Lane& l) { return l.param == "volume"; });
}

}  // namespace

Result<json> render_targets_branch(const ExportFrame& frame, const TargetsExport& targets) {
  RenderContext& context = frame.context;
  const double rate = context.sample_rate;
  Project copy = frame.copy;
  Master& master = copy.master;
  const bool volume_lane = has_volume_lane(master.automation);
  std::optional<Plugin> session_limiter;
  if (!master.chain.empty()) {
    const Plugin& last = master.chain.back();
    if (last.kind == PluginKind::builtin && last.type == "limiter" && !last.sidechain &&
        !targets_device(master.automation, last.id) && !volume_lane) {
      session_limiter = last;
      master.chain.pop_back();
    }
  }
  double fader_db = 0.0;
  if (!volume_lane) {
    fader_db = master.volume_db;
    master.volume_db = 0.0;
  }
  std::map<std::string, double> params;
  if (session_limiter) {
    params = session_limiter->params;
  } else if (const DeviceSpec* spec = find_device_spec("limiter")) {
    for (const ParamSpec& row : spec->params) params[std::string(row.name)] = row.default_value;
  }
  TailPlan plan = frame.plan;
  if (plan.automatic) plan.threshold *= 0.25f;
  set_export_progress(frame.job, 0.0f, "Rendering the mix");
  Result<StereoAudio> mix = render_session_copy(context, copy, frame.start_frame, plan, frame.job, 0.0f, 0.55f);
  if (!mix) return std::move(mix).take_error();
  const std::uint64_t rendered = mix->left.size();
  const double tail_seconds = static_cast<double>(rendered > plan.length ? rendered - plan.length : 0) / rate;
  const std::size_t n = targets.targets.size();
  set_export_progress(frame.job, 0.55f, "Mastering " + std::to_string(n) + " target" + (n == 1 ? "" : "s"));

  MasteringContext m;
  m.folder = targets.dir;
  m.base_name = targets.name;
  m.final_limiter = session_limiter;
  m.mix = &*mix;
  m.sample_rate = rate;
  m.master_volume = fader_db;
  m.job = &frame.job;
  m.context = &context;
  m.limiter_params = params;
  m.total = static_cast<unsigned>(n);

  // A bounded pool: each worker takes the next target; answers stay in
  // target order. A worker's fault fails only its own target.
  std::vector<json> answers(n);
  std::vector<std::string> errors(n, "the mastering thread stopped unexpectedly");
  std::vector<char> answered(n, 0);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) {
      try {
        Result<json> answer = master_to_target(m, targets.targets[i]);
        if (answer.ok()) {
          answers[i] = std::move(*answer);
          answered[i] = 1;
        } else {
          errors[i] = answer.error();
        }
      } catch (...) {
        // errors[i] keeps the fault sentence
      }
    }
  };
  const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min({n, hardware, std::size_t{8}});
  {
    std::vector<std::jthread> pool;
    for (std::size_t w = 0; w < workers; ++w) {
      try {
        pool.emplace_back(work);
      } catch (...) {
        break;  // fewer workers; the ones started take every target
      }
    }
    if (pool.empty()) work();
  }
  json files = json::array();
  bool all_within = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (!answered[i]) return fail(errors[i]);
    const json& a = answers[i];
    if (!a.is_object() || a.empty() || a.value("within_tolerance", false) != true) all_within = false;
    files.push_back(a);
  }
  json out = json::object();
  out["dir"] = targets.dir.string();
  out["files"] = std::move(files);
  out["range"] = range_report(frame.request.start, frame.request.end, tail_seconds);
  out["all_within_tolerance"] = all_within;
  out["limiter"] = session_limiter ? "the session's master limiter, set per target on a copy"
                                   : "a default limiter after the master chain, on a copy";
  out["session"] = "unchanged";
  return out;
}

}  // namespace vornell
