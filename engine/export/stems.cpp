// The stems branch of an export: one file per track or per bus, all of the
// same length and starting at the range start.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "engine/export/names.h"
#include "engine/export/render.h"
#include "engine/export/report.h"
#include "engine/export/writer.h"

namespace vornell {

using nlohmann::json;

namespace {

enum class StemKind { track, direct, bus };

const char* stem_kind_text(StemKind kind) {
  switch (kind) {
    case StemKind::track: return "track with its bus and sends";
    case StemKind::direct: return "track, direct to master (sends are in the bus stems)";
    case StemKind::bus: return "bus";
  }
  return "";
}

struct StemPlan {
  std::string track_id;
  std::size_t index = 0;
  StemKind kind = StemKind::track;
  bool named = false;
};

bool is_click(const Track& t) {
  return t.instrument && t.instrument->kind == PluginKind::builtin && t.instrument->type == "click";
}

bool is_bus(const Track& t) { return t.kind == TrackKind::bus; }

bool feeds(const Track& source, const std::string& bus_id) {
  return source.output == bus_id ||
         std::any_of(source.sends.begin(), source.sends.end(), [&](const TrackSend& s) { return s.bus == bus_id; });
}

bool has_content(const Project& p, const Track& t) {
  if (is_bus(t))
    return std::any_of(p.tracks.begin(), p.tracks.end(),
                       [&](const Track& o) { return !is_bus(o) && !o.clips.empty() && feeds(o, t.id); });
  if (is_click(t)) return true;
  return !t.clips.empty();
}

bool is_direct_output(const std::string& output) { return parse_direct_output(output).has_value(); }

// Solos folded into mutes: a track sounds when it is not muted and nothing is
// soloed, or it is soloed itself, or it is a bus.
void fold_solos(Project& p) {
  const bool any_solo = std::any_of(p.tracks.begin(), p.tracks.end(), [](const Track& t) { return t.solo; });
  for (Track& t : p.tracks.edit()) {
    const bool audible = !t.mute && (!any_solo || t.solo || is_bus(t));
    t.mute = !audible;
    t.solo = false;
  }
}

std::string two_digits(std::size_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02zu", n);
  return buf;
}

void keep_sends_to(Track& t, const std::set<std::string>& buses) {
  std::erase_if(t.sends, [&](const TrackSend& s) { return !buses.count(s.bus); });
}

// Whether a stem of this kind keeps the track for its own sound.
bool kept_by_kind(const Track& t, const StemPlan& stem) {
  switch (stem.kind) {
    case StemKind::track: return t.id == stem.track_id || is_bus(t);
    case StemKind::direct: return t.id == stem.track_id;
    case StemKind::bus: return t.id == stem.track_id || (!is_bus(t) && feeds(t, stem.track_id));
  }
  return false;
}

Project stem_project(const Project& base, const StemPlan& stem) {
  Track sink = Track::create(TrackKind::bus, "sink", 0);
  sink.mute = true;
  const std::string sink_id = sink.id;
  std::vector<Track> kept;
  std::set<std::string> kept_ids;
  for (const Track& t : base.tracks) {
    if (!kept_by_kind(t, stem)) continue;
    Track copy = t;
    if (stem.kind == StemKind::direct) copy.sends.clear();
    if (stem.kind == StemKind::bus && copy.id != stem.track_id) {
      keep_sends_to(copy, {stem.track_id});
      if (copy.output != stem.track_id) copy.output = sink_id;
    }
    if (copy.id == stem.track_id) {
      if (stem.named) copy.mute = false;
      if (is_direct_output(copy.output)) copy.output = "master";
    }
    kept_ids.insert(copy.id);
    kept.push_back(std::move(copy));
  }
  // Sidechain sources: whatever keys a kept device is heard by that device
  // alone, through the muted sink.
  std::set<std::string> added_buses;
  for (bool grew = true; grew;) {
    grew = false;
    std::vector<std::string> wanted;
    for (const Track& t : kept)
      for (const Plugin& d : t.chain)
        if (d.sidechain && !kept_ids.count(d.sidechain->source)) wanted.push_back(d.sidechain->source);
    for (const std::string& bus : added_buses)
      for (const Track& o : base.tracks)
        if (!is_bus(o) && !kept_ids.count(o.id) && feeds(o, bus)) wanted.push_back(o.id);
    for (const std::string& id : wanted) {
      if (kept_ids.count(id)) continue;
      const Track* source = base.find_track(id);
      if (!source) continue;
      Track copy = *source;
      if (is_bus(copy)) {
        copy.mute = true;
        added_buses.insert(copy.id);
      }
      kept_ids.insert(copy.id);
      kept.push_back(std::move(copy));
      grew = true;
    }
  }
  // Added non-bus tracks go to the sink unless they feed an added bus, and
  // keep only their sends to added buses.
  for (Track& t : kept) {
    if (kept_by_kind(t, stem) || is_bus(t)) continue;
    if (!added_buses.count(t.output)) t.output = sink_id;
    keep_sends_to(t, added_buses);
  }
  std::unordered_map<std::string, std::size_t> rank;
  for (std::size_t i = 0; i < base.tracks.size(); ++i) rank.emplace(base.tracks[i].id, i);
  std::stable_sort(kept.begin(), kept.end(), [&](const Track& a, const Track& b) {
    auto ra = rank.find(a.id), rb = rank.find(b.id);
    const std::size_t x = ra == rank.end() ? SIZE_MAX : ra->second;
    const std::size_t y = rb == rank.end() ? SIZE_MAX : rb->second;
    return x < y;
  });
  const bool sink_used = std::any_of(kept.begin(), kept.end(), [&](const Track& t) { return t.output == sink_id; });
  if (sink_used) kept.push_back(std::move(sink));
  Project out = base;
  out.tracks = std::move(kept);
  return out;
}

}  // namespace

bool bus_has_dynamics(const Track& track) {
  if (track.kind != TrackKind::bus) return false;
  static const char* const kKinds[] = {"fet",      "amp",     "opto",    "gate",      "retro",     "tonecast",
                                       "tubeeq",   "buscomp", "clipper", "deesser",   "limiter",   "bassenh",
                                       "multiband", "transient", "saturator", "compressor"};
  for (const Plugin& d : track.chain) {
    if (d.bypass) continue;
    if (d.kind == PluginKind::external) return true;
    for (const char* k : kKinds)
      if (d.type == k) return true;
  }
  return false;
}

Result<json> render_stems_branch(const ExportFrame& frame, const StemsExport& stems) {
  RenderContext& context = frame.context;
  const double rate = context.sample_rate;
  Project base = frame.copy;
  if (!stems.master) strip_master(base);
  const Project sel = base;
  fold_solos(base);

  std::vector<StemPlan> plans;
  json skipped = json::array();
  const std::set<std::string> listed =
      stems.tracks ? std::set<std::string>(stems.tracks->begin(), stems.tracks->end()) : std::set<std::string>();
  for (std::size_t i = 0; i < sel.tracks.size(); ++i) {
    const Track& t = sel.tracks[i];
    const bool content = has_content(sel, t);
    auto skip = [&](const std::string& why) { skipped.push_back(json{{"track", t.name}, {"why", why}}); };
    auto no_content = [&] { skip(is_bus(t) ? "nothing is routed to it" : "no clips"); };
    const StemKind kind = is_bus(t) ? StemKind::bus : (stems.buses ? StemKind::direct : StemKind::track);
    if (stems.tracks) {
      if (!listed.count(t.id)) continue;
      if (!content) {
        no_content();
        continue;
      }
      plans.push_back(StemPlan{t.id, i, kind, true});
      continue;
    }
    if (is_click(t)) {
      if (stems.click) plans.push_back(StemPlan{t.id, i, kind, true});
      else skip("click track (pass click: true to export it as a stem)");
      continue;
    }
    if (is_direct_output(t.output)) {
      skip("monitor-only output (name it in `tracks` to export it anyway)");
      continue;
    }
    if (stems.buses) {
      if (!is_bus(t) && t.output != "master" && sel.find_track(t.output)) continue;
    } else if (is_bus(t)) {
      continue;
    }
    if (!content) {
      no_content();
      continue;
    }
    const bool audible = !base.tracks[i].mute;
    if (!audible) {
      skip("muted (name it in `tracks` to export it anyway)");
      continue;
    }
    plans.push_back(StemPlan{t.id, i, kind, false});
  }
  if (plans.empty()) return fail("there is nothing to export as stems (no audible tracks with clips)");

  const std::uint64_t length = frame.plan.length;
  std::uint64_t tail = frame.plan.tail;
  if (frame.plan.automatic) {
    set_export_progress(frame.job, 0.0f, "Measuring the tail");
    const std::uint64_t span = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::floor(12.0 * rate)), length);
    TailPlan measure{true, frame.plan.threshold, span, frame.plan.tail};
    Result<StereoAudio> measured =
        render_session_copy(context, sel, frame.start_frame + length - span, measure, frame.job, 0.0f, 0.03f);
    if (!measured) return std::move(measured).take_error();
    tail = measured->left.size() > span ? measured->left.size() - span : 0;
  }
  const TailPlan fixed{false, 0.0f, length, tail};

  json files = json::array();
  const std::size_t n = plans.size();
  for (std::size_t i = 0; i < n; ++i) {
    const StemPlan& stem = plans[i];
    const Track* track = sel.find_track(stem.track_id);
    const std::string name = track ? track->name : stem.track_id;
    const std::string ext = format_extension(stems.options.format);
    const std::string stem_name =
        fit_file_stem(stems.prefix + two_digits(stem.index + 1) + " " + safe_export_name(name), ext);
    const std::filesystem::path path = stems.dir / (stem_name + "." + ext);
    const float from = 0.03f + 0.97f * static_cast<float>(i) / static_cast<float>(n);
    const float to = 0.03f + 0.97f * static_cast<float>(i + 1) / static_cast<float>(n);
    set_export_progress(frame.job, from,
                        "Rendering " + name + " (" + std::to_string(i + 1) + " of " + std::to_string(n) + ")");
    Result<StereoAudio> audio = render_session_copy(context, stem_project(base, stem), frame.start_frame, fixed,
                                                     frame.job, from, from + 0.85f * (to - from));
    if (!audio) return std::move(audio).take_error();
    Result<WrittenFile> written = write_export_tags(path, std::move(audio->left), std::move(audio->right), rate,
                                                    stems.options, false, PartFile::keep);
    if (!written) return std::move(written).take_error();
    add_written_file(frame.job, path);
    for (std::string& w : written->warnings) context.warn(std::move(w));
    json report = export_report(*written, stems.options, rate);
    report["track"] = name;
    report["track_id"] = stem.track_id;
    report["kind"] = stem_kind_text(stem.kind);
    files.push_back(std::move(report));
  }

  json sum;
  if (stems.master) {
    sum = {{"sums_to_mix", false},
           {"note", "the stems went through the master chain separately, so they do not add up to the mastered mix"}};
  } else if (stems.tracks) {
    sum = {{"sums_to_mix", nullptr}, {"note", "a selection of tracks"}};
  } else {
    std::vector<std::string> reacting;
    const bool any_track_stem =
        std::any_of(plans.begin(), plans.end(), [](const StemPlan& p) { return p.kind == StemKind::track; });
    if (any_track_stem)
      for (const Track& t : sel.tracks)
        if (bus_has_dynamics(t)) reacting.push_back(t.name);
    if (!reacting.empty()) {
      std::string note;
      for (std::size_t i = 0; i < reacting.size(); ++i) note += (i ? ", " : "") + reacting[i];
      note += reacting.size() == 1 ? " carries" : " carry";
      note += " dynamics or saturation, which reacts to each stem on its own \u2014 use stems \"buses\" for a set "
              "that adds up exactly";
      sum = {{"sums_to_mix", false}, {"note", note}};
    } else {
      sum = {{"sums_to_mix", true},
             {"note", "summed at unity these stems rebuild the mix before the master chain (export_mix master=false)"}};
    }
  }
  json out = json::object();
  out["dir"] = stems.dir.string();
  out["files"] = std::move(files);
  out["skipped"] = std::move(skipped);
  out["sum"] = std::move(sum);
  out["master_chain"] = stems.master;
  out["range"] = range_report(frame.request.start, frame.request.end, static_cast<double>(tail) / rate);
  out["duration"] = rounded_json(static_cast<double>(length + tail) / rate, 3);
  return out;
}

}  // namespace vornell
