#include "engine/analysis/section_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "engine/analysis/report.h"
#include "engine/commands/args.h"
#include "engine/commands/text.h"
#include "engine/dsp/tap/device_meters.h"
#include "engine/editing/recording_and_render.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"

namespace vornell {

using nlohmann::json;

namespace {

thread_local bool t_meters_open = false;
thread_local std::vector<DeviceStats> t_meters;

// Dynamics devices keep their gain reduction in dB in value slot 0 of the
// record they publish; the probe reads that slot off every insert.
void install_activity_reader() {
  static std::once_flag once;
  std::call_once(once, [] {
    set_activity_reader([](BuiltinProcessor& p) -> std::optional<float> {
      std::shared_ptr<DeviceMeters> m = p.shared();
      if (!m) return std::nullopt;
      return m->value(0);
    });
  });
}

std::string seconds_text(double s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", s);
  return buf;
}

std::uint64_t source_frame(double seconds, double rate, std::uint64_t limit) {
  const double v = seconds * rate;
  std::uint64_t f = 0;
  if (v >= 18446744073709551616.0) f = UINT64_MAX;
  else if (v > 0.0) f = static_cast<std::uint64_t>(v);
  return std::min(f, limit);
}

Result<ClipAudio> view_of(const EngineState& state, const std::string& asset, double offset, double length) {
  auto it = state.asset_cache.find(asset);
  if (it == state.asset_cache.end() || !it->second) return fail("audio for this clip is not loaded");
  ClipAudio out;
  out.audio = it->second;
  const std::uint64_t frames = out.audio->frames();
  out.start = source_frame(offset, state.sample_rate, frames);
  out.end = std::max(out.start, source_frame(offset + length, state.sample_rate, frames));
  for (const std::vector<float>& ch : out.audio->channels) {
    const std::uint64_t e = std::min<std::uint64_t>(out.end, ch.size());
    const std::uint64_t s = std::min(out.start, e);
    out.channels.emplace_back(ch.data() + s, e - s);
  }
  return out;
}

bool unflattened_takes(const Clip& clip) { return clip.takes && !clip.takes->flat_at; }

}  // namespace

Result<ClipAudio> clip_audio(const EngineState& state, const std::string& clip_id) {
  Result<const Clip*> found = find_clip(state, clip_id);
  if (!found) return std::move(found).take_error();
  const Clip& clip = **found;
  if (clip.kind == ClipKind::midi) return fail("that is a MIDI clip; this needs an audio clip");
  // Rendering an unflattened comp needs the takes module, which this build
  // does not have; say so rather than measure the wrong audio.
  if (unflattened_takes(clip))
    return fail("this clip is a take group — finish the comp and flatten it (takes_flatten) first");
  if (!clip.asset) return fail("clip has no audio");
  return view_of(state, *clip.asset, clip.offset, clip.length);
}

Result<ClipAudio> clip_audio_for_tuning(const EngineState& state, const Clip& clip) {
  if (clip.kind == ClipKind::midi) return fail("that is a MIDI clip; this needs an audio clip");
  if (unflattened_takes(clip))
    return fail("this clip is a take group — finish the comp and flatten it (takes_flatten) before note-level tuning");
  if (clip.tune && std::fabs(clip.offset) < 0.000001 && std::fabs(clip.length - clip.tune->source_length) < 0.002 &&
      state.asset_cache.count(clip.tune->source_asset)) {
    Result<ClipAudio> v = view_of(state, clip.tune->source_asset, clip.tune->source_offset, clip.length);
    if (v) v->tune = clip.tune;
    return v;
  }
  if (!clip.asset) return fail("clip has no audio");
  return view_of(state, *clip.asset, clip.offset, clip.length);
}

std::vector<float> downmix(const ClipAudio& audio) {
  if (audio.channels.empty()) return {};
  const std::size_t n = audio.channels[0].size();
  std::vector<float> mono(n, 0.0f);
  for (const auto& ch : audio.channels)
    for (std::size_t i = 0; i < n && i < ch.size(); ++i) mono[i] += ch[i];
  const float count = static_cast<float>(audio.channels.size());
  for (float& v : mono) v /= count;
  return mono;
}

void open_insert_meters() {
  t_meters_open = true;
  t_meters.clear();
}

std::vector<DeviceStats> take_insert_meters() {
  t_meters_open = false;
  return std::move(t_meters);
}

bool insert_meters_open() { return t_meters_open; }

Result<RenderTarget> resolve_render_target(Engine& engine, const std::string& target) {
  if (cmdtext::ascii_iequal(target, "mix") || cmdtext::ascii_iequal(target, "master")) return RenderTarget{};
  EngineLock guard = lock_project(engine);
  for (const Track& t : guard->project.tracks)
    for (const Clip& c : t.clips)
      if (c.id == target) return RenderTarget{RenderTarget::Kind::clip, c.id};
  Result<std::string> id = resolve_track_id(guard->project, target);
  if (!id) return fail(id.error() + ". Or use \"master\" or a clip id.");
  return RenderTarget{RenderTarget::Kind::track, *id};
}

Result<RenderedSection> render_section(Engine& engine, const std::string& target, std::optional<double> start,
                                       std::optional<double> end, bool after_inserts) {
  double rate = 48000.0;
  {
    EngineLock guard = lock_project(engine);
    rate = guard->sample_rate;
  }
  Result<RenderTarget> resolved = resolve_render_target(engine, target);
  if (!resolved) return std::move(resolved).take_error();
  RenderedSection out;
  out.sample_rate = static_cast<float>(rate);
  const bool meter = insert_meters_open();
  if (meter) install_activity_reader();

  if (resolved->kind == RenderTarget::Kind::clip) {
    EngineLock guard = lock_project(engine);
    Result<ClipAudio> audio = clip_audio(*guard, resolved->id);
    if (!audio) return std::move(audio).take_error();
    Result<const Clip*> clip = find_clip(*guard, resolved->id);
    const double gain_db = clip ? (*clip)->gain_db : 0.0;
    const float g = gain_db <= -60.0 ? 0.0f : static_cast<float>(std::pow(10.0, gain_db / 20.0));
    if (!audio->channels.empty()) {
      const auto& l = audio->channels[0];
      const auto& r = audio->channels.size() >= 2 ? audio->channels[1] : audio->channels[0];
      const std::size_t n = std::min(l.size(), r.size());
      out.left.resize(n);
      out.right.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        out.left[i] = l[i] * g;
        out.right[i] = r[i] * g;
      }
    }
    out.description = "clip " + resolved->id + " (raw audio with clip gain)";
    return out;
  }

  double from = 0.0, to = 0.0;
  std::optional<std::string> track;
  if (resolved->kind == RenderTarget::Kind::mix) {
    {
      EngineLock guard = lock_project(engine);
      to = project_end(guard->project);
    }
    if (!(to > 0.0)) return fail("the project is empty");
    from = start.value_or(0.0);
    to = end.value_or(to);
  } else {
    std::string name;
    {
      EngineLock guard = lock_project(engine);
      const Project& p = guard->project;
      const Track* t = p.find_track(resolved->id);
      if (!t) return fail("no track '" + resolved->id + "'");
      name = t->name;
      double first = 0.0, last = 0.0;
      bool any = false;
      auto take = [&](const Track& source) {
        for (const Clip& c : source.clips) {
          first = any ? std::min(first, c.start) : c.start;
          last = any ? std::max(last, c.start + c.length) : c.start + c.length;
          any = true;
        }
      };
      if (t->kind == TrackKind::bus) {
        for (const Track& other : p.tracks) {
          if (other.id == t->id) continue;
          const bool sends = std::any_of(other.sends.begin(), other.sends.end(),
                                         [&](const TrackSend& s) { return s.bus == t->id; });
          if (other.output == t->id || sends) take(other);
        }
      } else {
        take(*t);
      }
      if (!any) return fail("track '" + name + "' has nothing on it to analyze");
      from = start.value_or(first);
      to = end.value_or(last);
    }
    track = resolved->id;
    out.description = "track '" + name + "' " + (after_inserts ? "after" : "before") + " inserts, pre-fader, " +
                      seconds_text(from) + "s–" + seconds_text(to) + "s";
    // An end before the start renders nothing for a track.
    if (to < from) return out;
  }
  // Both channels are made whole up front, so a range past the render limit
  // is refused before anything is stopped or allocated.
  if (to - from > kMaxRenderSeconds) {
    char text[200];
    std::snprintf(text, sizeof text, "a section can be at most %.0f minutes long (%.1f s asked) — measure a shorter range",
                  kMaxRenderSeconds / 60.0, to - from);
    return fail(text);
  }
  Result<StereoAudio> audio = render_range(engine, track, from, to, after_inserts || !track, meter);
  if (meter) t_meters = take_device_probe();
  if (!audio) return std::move(audio).take_error();
  out.left = std::move(audio->left);
  out.right = std::move(audio->right);
  if (!track)
    out.description = "full mix through the master chain, " + seconds_text(from) + "s–" + seconds_text(to) + "s";
  return out;
}

json insert_report_row(const Plugin& device, const DeviceStats& m) {
  const double n = static_cast<double>(m.frames);
  auto rms = [&](double energy) {
    return m.frames > 0 && energy > 0.0 ? std::max(10.0 * std::log10(energy / n), -120.0) : -120.0;
  };
  auto peak = [](float p) { return p > 0.0f ? std::max(20.0 * std::log10(static_cast<double>(p)), -120.0) : -120.0; };
  auto r1 = [](double x) { return json_number(round_to(x, 1)); };
  json row = json::object();
  row["id"] = device.id;
  row["type"] = device.type;
  row["bypass"] = device.bypass;
  row["in_rms_dbfs"] = r1(rms(m.energy_in));
  row["out_rms_dbfs"] = r1(rms(m.energy_out));
  row["in_peak_dbfs"] = r1(peak(m.peak_in));
  row["out_peak_dbfs"] = r1(peak(m.peak_out));
  row["level_change_db"] = m.frames > 0 ? r1(rms(m.energy_out) - rms(m.energy_in)) : json(0.0);
  static const char* const kDynamics[] = {"compressor", "fet", "opto", "buscomp", "gate", "deesser", "limiter"};
  const bool dynamics = std::any_of(std::begin(kDynamics), std::end(kDynamics),
                                    [&](const char* k) { return device.type == k; });
  if (m.has_activity && !device.bypass && m.frames > 0 && dynamics)
    row["gain_reduction"] = json{{"average_db", r1(m.activity_sum / n)},
                                 {"max_db", r1(m.activity_peak)},
                                 {"share_of_time", json_number(round_to(static_cast<double>(m.active_frames) / n, 2))}};
  return row;
}

}  // namespace vornell
