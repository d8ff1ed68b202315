// Clip settings, moving, deleting, reverting, splitting and duplicating.
#include <algorithm>
#include <cmath>
#include <map>

#include "engine/commands/args.h"
#include "engine/commands/transaction.h"
#include "engine/editing/commands.h"
#include "engine/editing/support.h"
#include "engine/model/document.h"
#include "engine/runtime/engine.h"
#include "engine/tempo/tempo_map.h"

namespace vornell::editing {

using nlohmann::json;

namespace {

double controller_default(std::uint8_t num) {
  if (num == 7 || num == 11) return 127;
  if (num == 128) return 8192;
  return 0;
}

// Stretched time (from the stretch's start) to source time, piecewise linear
// between the warp anchors and continued past the ends.
double clip_to_source(const StretchState& s, double t) {
  std::vector<std::pair<double, double>> anchors;  // (source, stretched)
  anchors.emplace_back(0.0, 0.0);
  for (const WarpMarker& m : s.markers) anchors.emplace_back(m.src, m.dst);
  anchors.emplace_back(s.source_length, s.length);
  std::stable_sort(anchors.begin(), anchors.end(), [](auto& a, auto& b) { return a.second < b.second; });
  if (anchors.size() < 2) return t;
  auto segment = [&](std::size_t i) {
    const auto& a = anchors[i];
    const auto& b = anchors[i + 1];
    double span = b.second - a.second;
    if (std::fabs(span) < 1e-12) return a.first;
    return a.first + (t - a.second) * (b.first - a.first) / span;
  };
  if (t <= anchors.front().second) return segment(0);
  for (std::size_t i = 0; i + 1 < anchors.size(); ++i)
    if (t <= anchors[i + 1].second) return segment(i);
  return segment(anchors.size() - 2);
}

}  // namespace

void shift_controller_events(std::vector<Ctl>& events, double delta) {
  std::map<std::uint16_t, std::uint16_t> reached;
  std::vector<Ctl> kept;
  for (const Ctl& e : events) {
    double t = e.at - delta;
    if (t <= 0) {
      reached[e.num] = e.val;
    } else {
      Ctl moved = e;
      moved.at = t;
      kept.push_back(moved);
    }
  }
  std::vector<Ctl> out;
  for (const auto& [num, val] : reached) {
    bool later = std::any_of(kept.begin(), kept.end(), [&](const Ctl& k) { return k.num == num; });
    if (static_cast<double>(val) != controller_default(static_cast<std::uint8_t>(num)) || later)
      out.push_back(Ctl{0.0, static_cast<std::uint8_t>(num), val});
  }
  out.insert(out.end(), kept.begin(), kept.end());
  events = std::move(out);
}

std::vector<Ctl> split_controller_events(std::vector<Ctl>& left, double b) {
  std::vector<Ctl> right = left;
  shift_controller_events(right, b);
  left.erase(std::remove_if(left.begin(), left.end(), [&](const Ctl& e) { return !(e.at < b); }), left.end());
  return right;
}

CommandResult clip_set(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    Result<ClipPlace> place = clip_arg(project, a);
    if (!place) return std::move(place).take_error();
    const TempoMap map = TempoMap::of(project);
    const double rate = engine.state.sample_rate > 0 ? engine.state.sample_rate : 48000.0;
    const double shortest = 1.0 / rate;
    Clip& clip = project.tracks[place->track].clips[place->clip];
    if (std::optional<std::string> name = arg_str_opt(a, "name")) clip.name = *name;
    if (std::optional<double> start = arg_number_opt(a, "start")) {
      double new_start = std::max(*start, 0.0);
      if (arg_bool(a, "keep_notes_in_place").value_or(false) && clip.kind == ClipKind::midi) {
        double delta = map.beats_between(clip.start, new_start);
        if (clip.takes) clip.offset += new_start - clip.start;
        for (Note& n : clip.notes.edit()) n.start -= delta;
        shift_controller_events(clip.ctl, delta);
        erase_if(clip.notes, [](const Note& n) { return n.start + n.length <= 0; });
        for (Note& n : clip.notes.edit())
          if (n.start < 0) {
            n.length += n.start;
            n.start = 0;
          }
      }
      clip.start = new_start;
    }
    if (std::optional<double> offset = arg_number_opt(a, "offset")) clip.offset = std::max(*offset, 0.0);
    if (std::optional<double> length = arg_number_opt(a, "length")) clip.length = std::max(*length, shortest);
    if (clip.asset) {
      auto it = project.assets.find(*clip.asset);
      if (it != project.assets.end()) {
        // The source window stays inside the audio, and a clip keeps at least
        // one sample of it: a zero-length clip could neither be seen nor
        // selected again.
        const double d = it->second.duration;
        clip.offset = std::min(clip.offset, std::max(d - shortest, 0.0));
        clip.length = std::max(std::min(clip.length, d - clip.offset), shortest);
      }
    }
    if (std::optional<double> gain = arg_number_opt(a, "gain_db")) clip.gain_db = std::clamp(*gain, -60.0, 36.0);
    if (std::optional<double> f = arg_number_opt(a, "fade_in")) clip.fade_in = std::clamp(*f, 0.0, clip.length);
    if (std::optional<double> f = arg_number_opt(a, "fade_out")) clip.fade_out = std::clamp(*f, 0.0, clip.length);
    if (std::optional<bool> muted = arg_bool(a, "muted")) clip.muted = *muted;
    return serialize_clip(clip);
  });
}

CommandResult clip_move(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    Result<ClipPlace> place = clip_arg(project, a);
    if (!place) return std::move(place).take_error();
    Result<double> start = arg_number(a, "start");
    if (!start) return std::move(start).take_error();
    const double new_start = std::max(*start, 0.0);
    std::optional<std::string> track_text = arg_str_opt(a, "track");
    if (!track_text) {
      Clip& clip = project.tracks[place->track].clips[place->clip];
      clip.start = new_start;
      return serialize_clip(clip);
    }
    Result<std::string> target = resolve_track_id(project, *track_text);
    if (!target) return std::move(target).take_error();
    Track& dest = *project.find_track(*target);
    const Clip& current = project.tracks[place->track].clips[place->clip];
    bool fits = (current.kind == ClipKind::audio && dest.kind == TrackKind::audio) ||
                (current.kind == ClipKind::midi && dest.kind == TrackKind::instrument);
    if (!fits) return fail("audio clips live on audio tracks and MIDI clips on instrument tracks");
    auto& from = project.tracks[place->track].clips;
    Clip clip = std::move(from[place->clip]);
    from.erase(from.begin() + static_cast<std::ptrdiff_t>(place->clip));
    clip.start = new_start;
    json out = serialize_clip(clip);
    project.find_track(*target)->clips.push_back(std::move(clip));
    return out;
  });
}

CommandResult clip_delete(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    Result<ClipPlace> place = clip_arg(project, a);
    if (!place) return std::move(place).take_error();
    auto& clips = project.tracks[place->track].clips;
    json out = json{{"deleted", clips[place->clip].id}};
    clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(place->clip));
    return out;
  });
}

CommandResult clip_revert(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    Result<ClipPlace> place = clip_arg(project, a);
    if (!place) return std::move(place).take_error();
    Clip& clip = project.tracks[place->track].clips[place->clip];
    if (clip.stretch) {
      const StretchState s = *clip.stretch;
      clip.stretch.reset();
      if (clip.asset && *clip.asset == s.rendered_asset) {
        const double base = s.rendered_asset == s.source_asset ? s.source_offset : 0.0;
        const double total = s.length;
        const double p0 = std::clamp(clip.offset - base, 0.0, std::max(total, 0.0));
        const double p1 = std::min(p0 + clip.length, total);
        const double s0 = clip_to_source(s, p0), s1 = clip_to_source(s, p1);
        clip.asset = s.source_asset;
        clip.offset = s.source_offset + s0;
        clip.length = std::max(s1 - s0, 0.001);
        if (!clip.original_asset || *clip.original_asset == s.source_asset) {
          clip.original_asset = s.source_asset;
          clip.original_offset = clip.offset;
        }
      }
    }
    if (!clip.original_asset) return fail("this clip has no processing to revert");
    clip.asset = *clip.original_asset;
    clip.offset = clip.original_offset.value_or(0.0);
    clip.original_asset.reset();
    clip.original_offset.reset();
    clip.tune.reset();
    return serialize_clip(clip);
  });
}

CommandResult clip_split(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    Result<std::string> id = arg_str(a, "clip");
    if (!id) return std::move(id).take_error();
    Result<double> time = arg_number(a, "time");
    if (!time) return std::move(time).take_error();
    const TempoMap map = TempoMap::of(project);
    Result<ClipPlace> place = locate_clip(project, *id);
    if (!place) return std::move(place).take_error();
    auto& clips = project.tracks[place->track].clips;
    Clip& left = clips[place->clip];
    const double s = left.start, l = left.length, e = s + l, t = *time;
    if (!(s + 0.0001 < t && t < e - 0.0001)) {
      char text[160];
      std::snprintf(text, sizeof text, "split time must be inside the clip (%.3fs\xE2\x80\x93%.3fs)", s, e);
      return fail(text);
    }
    Clip right = left;
    right.id = new_id("clip");
    const double d = t - s;
    right.start = t;
    right.length = l - d;
    right.fade_in = 0;
    left.length = d;
    left.fade_out = 0;
    if (left.kind == ClipKind::audio) {
      right.offset = left.offset + d;
    } else {
      const double b = map.beats_between(s, t);
      right.notes.clear();
      for (const Note& n : left.notes)
        if (n.start >= b) {
          Note moved = n;
          moved.start -= b;
          right.notes.push_back(moved);
        }
      right.ctl = split_controller_events(left.ctl, b);
      if (left.takes) right.offset = left.offset + d;
      std::vector<Note> kept;
      for (const Note& n : left.notes)
        if (n.start < b) {
          Note cut = n;
          cut.length = std::min(cut.length, b - cut.start);
          kept.push_back(cut);
        }
      left.notes = std::move(kept);
    }
    json out = json::array({serialize_clip(left), serialize_clip(right)});
    clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(place->clip) + 1, std::move(right));
    return out;
  });
}

CommandResult clip_duplicate(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    Result<ClipPlace> place = clip_arg(project, a);
    if (!place) return std::move(place).take_error();
    auto& clips = project.tracks[place->track].clips;
    Clip copy = clips[place->clip];
    copy.id = new_id("clip");
    copy.start = std::max(arg_number_opt(a, "start").value_or(copy.start + copy.length), 0.0);
    json out = serialize_clip(copy);
    clips.push_back(std::move(copy));
    return out;
  });
}

}  // namespace vornell::editing
