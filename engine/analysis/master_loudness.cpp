// Bringing the whole mix to a loudness target with a limiter at the end of
// the master chain, measuring the rendered mix after each change.
#include <algorithm>
#include <cmath>

#include "engine/analysis/analysis_commands.h"
#include "engine/analysis/loudness_stats.h"
#include "engine/analysis/report.h"
#include "engine/commands/args.h"
#include "engine/commands/device_records.h"
#include "engine/commands/runtime_sync.h"
#include "engine/commands/transaction.h"
#include "engine/editing/recording_and_render.h"
#include "engine/runtime/engine.h"

namespace vornell {

using nlohmann::json;

namespace {

// What the command did to the master chain, so that it can be taken back
// without touching anything another command changed meanwhile.
struct LimiterTouch {
  std::string id;
  bool added = false;
  Plugin before;  // the record as found, when not added
};

Plugin* find_limiter(Project& p, const std::string& id) {
  for (Plugin& d : p.master.chain)
    if (d.id == id) return &d;
  return nullptr;
}

// The project with the limiter as it was before the command (removed when the
// command added it).
void take_back(Project& p, const LimiterTouch& touch) {
  auto& chain = p.master.chain;
  auto it = std::find_if(chain.begin(), chain.end(), [&](const Plugin& d) { return d.id == touch.id; });
  if (it == chain.end()) return;
  if (touch.added) chain.erase(it);
  else *it = touch.before;
}

void apply(Engine& engine, EngineState& state) {
  if (engine.audio) apply_project(state, *engine.audio);
}

struct Measurement {
  double lufs = -120.0;
  double peak_db = -180.0;
};

Result<Measurement> measure_mix(Engine& engine, double song_end) {
  Result<StereoAudio> mix = render_range(engine, std::nullopt, 0.0, song_end);
  if (!mix) return std::move(mix).take_error();
  double rate = 48000.0;
  {
    EngineLock guard = lock_project(engine);
    rate = guard->sample_rate;
  }
  Measurement m;
  m.lufs = integrated_loudness(mix->left, mix->right, static_cast<float>(rate)).integrated_lufs;
  const float tp = std::max(true_peak(mix->left), true_peak(mix->right));
  m.peak_db = tp <= 1e-9f ? -180.0 : 20.0 * std::log10(static_cast<double>(tp));
  return m;
}

}  // namespace

CommandResult master_match_loudness_command(Engine& engine, const json& args) {
  Result<double> target = arg_number(args, "target_lufs");
  if (!target) return std::move(target).take_error();
  const double ceiling = std::clamp(arg_number_opt(args, "ceiling_db").value_or(-1.0), -12.0, 0.0);
  double song_end = 0.0;
  {
    EngineLock guard = lock_project(engine);
    song_end = project_end(guard->project);
  }
  if (!(song_end > 0.0)) return fail("the project is empty");

  LimiterTouch touch;
  {
    EngineLock guard = lock_project(engine);
    auto& chain = guard->project.master.chain;
    if (!chain.empty() && chain.back().kind == PluginKind::builtin && chain.back().type == "limiter") {
      touch.id = chain.back().id;
      touch.before = chain.back();
    } else {
      Result<Plugin> made = make_plugin(engine, "limiter", std::nullopt);
      if (!made) return std::move(made).take_error();
      touch.id = made->id;
      touch.added = true;
      chain.push_back(std::move(*made));
    }
    Plugin& lim = chain.back();
    lim.bypass = false;
    lim.params["ceiling_db"] = ceiling;
    apply(engine, *guard);
  }

  // Puts the limiter back as it was and reports `message`.
  auto give_up = [&](const std::string& message) -> CommandResult {
    EngineLock guard = lock_project(engine);
    take_back(guard->project, touch);
    apply(engine, *guard);
    publish_state(engine, *guard);
    return fail(message);
  };

  Measurement last;
  double gain_at_last = 0.0;
  int passes = 0, adjustments = 0;
  bool changed = false;
  while (true) {
    Result<Measurement> m = measure_mix(engine, song_end);
    if (!m) return give_up(m.error());
    last = *m;
    changed = false;
    double g = 0.0;
    {
      EngineLock guard = lock_project(engine);
      Plugin* lim = find_limiter(guard->project, touch.id);
      if (!lim) return fail("the limiter was removed while the loudness was being matched");
      auto it = lim->params.find("gain_db");
      g = it == lim->params.end() ? 0.0 : it->second;
    }
    gain_at_last = g;
    if (last.lufs < -70.0) return give_up("the mix is silent");
    ++passes;
    if (std::fabs(*target - last.lufs) < 0.3) break;
    const double next = std::clamp(g + (*target - last.lufs), -12.0, 24.0);
    if (std::fabs(next - g) < 0.05) break;
    {
      EngineLock guard = lock_project(engine);
      Plugin* lim = find_limiter(guard->project, touch.id);
      if (!lim) return fail("the limiter was removed while the loudness was being matched");
      lim->params["gain_db"] = next;
      apply(engine, *guard);
    }
    changed = true;
    if (++adjustments >= 5) break;
  }

  for (int corrections = 0; corrections < 3; ++corrections) {
    if (changed) {
      Result<Measurement> m = measure_mix(engine, song_end);
      if (!m) return give_up(m.error());
      last = *m;
      changed = false;
      EngineLock guard = lock_project(engine);
      if (Plugin* lim = find_limiter(guard->project, touch.id)) {
        auto it = lim->params.find("gain_db");
        gain_at_last = it == lim->params.end() ? 0.0 : it->second;
      }
    }
    if (last.peak_db <= ceiling + 0.01) break;
    EngineLock guard = lock_project(engine);
    Plugin* lim = find_limiter(guard->project, touch.id);
    if (!lim) return fail("the limiter was removed while the loudness was being matched");
    auto it = lim->params.find("ceiling_db");
    const double c = it == lim->params.end() ? -1.0 : it->second;
    lim->params["ceiling_db"] = std::max(-12.0, c - (last.peak_db - ceiling) - 0.05);
    apply(engine, *guard);
    changed = true;
  }

  {
    // One undo step that takes back only this command's limiter changes: the
    // current project with the limiter as it was found. Edits other commands
    // made between the passes stay on both sides of the step.
    EngineLock guard = lock_project(engine);
    Project before = guard->project.clone();
    take_back(before, touch);
    if (!before.eq(guard->project)) {
      push_undo_snapshot(*guard, std::move(before));
      guard->redo.clear();
    }
    publish_state(engine, *guard);
  }

  json out = json::object();
  out["integrated_lufs"] = json_number(round_to(last.lufs, 2));
  out["target_lufs"] = *target;
  out["true_peak_dbtp"] = json_number(round_to(last.peak_db, 2));
  out["limiter_gain_db"] = json_number(round_to(gain_at_last, 2));
  out["ceiling_db"] = ceiling;
  out["passes"] = passes;
  out["note"] = std::fabs(*target - last.lufs) > 0.6
                    ? "could not reach the target within the limiter's range — the mix may need level or compression first"
                    : "on target";
  return out;
}

}  // namespace vornell
