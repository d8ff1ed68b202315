// Turning the project into the graph the audio thread plays.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "engine/dsp/catalogue.h"
#include "engine/automation/targets.h"
#include "engine/graph/graph.h"
#include "engine/model/project.h"

namespace vornell {

namespace {

constexpr double kQuarterPi = 0.785398163397448279;
constexpr double kSqrt2 = 1.41421356237309515;

std::uint64_t to_frames(double seconds, double rate) {
  double f = std::round(std::max(seconds, 0.0) * rate);
  if (!(f > 0.0)) return 0;
  if (f >= 1.8446744073709552e19) return UINT64_MAX;
  return static_cast<std::uint64_t>(f);
}

std::int64_t to_frames_signed(double seconds, double rate) {
  double f = std::round(seconds * rate);
  if (std::isnan(f)) return 0;
  return static_cast<std::int64_t>(std::clamp(f, -9.2e18, 9.2e18));
}

std::uint64_t fnv_fold(std::uint64_t h, std::uint64_t word) {
  h ^= word;
  h *= 0x100000001b3ULL;
  return h;
}

std::string trim_lower(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  std::string out(s.substr(a, b - a));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<DeviceLanes> compile_device_lanes(const Automation& automation, const Plugin& device,
                                                double rate) {
  DeviceLanes out;
  const DeviceSpec* spec = device.kind == PluginKind::builtin ? find_device_spec(device.type) : nullptr;
  out.hosted = device.kind == PluginKind::external;
  for (const Lane& lane : automation.lanes) {
    if (!lane.read || lane.points.empty()) continue;
    auto parts = parse_fx_param_target(lane.param);
    if (!parts || parts->first != device.id) continue;
    std::string_view param = parts->second;
    DeviceParamLane pl;
    pl.name = std::string(param);
    if (device.kind == PluginKind::builtin) {
      if (!spec) continue;
      std::optional<std::size_t> idx;
      for (std::size_t i = 0; i < spec->params.size(); ++i)
        if (spec->params[i].name == param) {
          idx = i;
          break;
        }
      if (!idx) continue;
      const ParamSpec& row = spec->params[*idx];
      pl.index = *idx;
      pl.min = row.min;
      pl.max = row.max;
      pl.stepped = row.unit == "bool" || row.unit == "enum" || row.unit == "band";
    } else {
      if (!lane.index) continue;
      pl.index = static_cast<std::size_t>(*lane.index);
      pl.min = 0.0;
      pl.max = 1.0;
    }
    pl.lane = compile_points(lane, rate, pl.min, pl.max);
    out.params.push_back(std::move(pl));
  }
  if (out.params.empty()) return std::nullopt;
  if (spec) {
    out.base.insert(device.params.begin(), device.params.end());
    for (const ParamSpec& row : spec->params) out.base.try_emplace(std::string(row.name), row.default_value);
  }
  out.last_sent.assign(out.params.size(), __builtin_nanf(""));
  return out;
}

std::shared_ptr<SharedDevice> instance_of(const DeviceInstances* instances, const std::string& id) {
  if (!instances) return nullptr;
  auto it = instances->find(id);
  return it == instances->end() ? nullptr : it->second;
}

bool plays_midi(const Clip& clip) { return clip.kind == ClipKind::midi && !clip.muted && clip.length > 0; }

}  // namespace

bool parse_fx_param_target(std::string_view lane, std::string_view& device, std::string_view& param) {
  if (lane.substr(0, 3) != "fx:") return false;
  std::string_view rest = lane.substr(3);
  auto colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= rest.size()) return false;
  device = rest.substr(0, colon);
  param = rest.substr(colon + 1);
  return true;
}

std::optional<std::uint8_t> parse_direct_output(std::string_view output) {
  std::string s = trim_lower(output);
  if (s == "cue" || s == "monitor" || s == "monitor only") return 0;
  for (std::string_view prefix : {"outputs", "output", "out", "hw"}) {
    if (s.compare(0, prefix.size(), prefix) != 0) continue;
    std::size_t i = prefix.size();
    while (i < s.size() && (s[i] == ':' || s[i] == ' ')) ++i;
    if (i < s.size() && s[i] == '+') ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != '-' && s[j] != '/' && s[j] != '+' && s[j] != ' ') ++j;
    std::string_view num(s.data() + i, j - i);
    if (num.empty() || num.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : num) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value == 3 || value == 5 || value == 7) return static_cast<std::uint8_t>((value - 1) / 2);
    return std::nullopt;
  }
  return std::nullopt;
}


// Everything a track's schedule is made from besides the borrowed notes'
// sources (those are compared as events): the rate, the tempo inputs, the
// note-expression range, whether a MIDI effect takes chord channels, and of
// the playing MIDI clips, in order, every field `schedule_clip` reads. The
// clip fields are kept flat, so checking a kept schedule reads little besides
// the project's own notes; a field `schedule_clip` starts to read must be
// added here.
struct ScheduleCache {
  struct ClipInputs {
    double start = 0.0;
    double length = 0.0;
    bool chords = false;
    std::size_t notes = 0;
    std::size_t ctls = 0;
  };
  struct NoteInputs {
    double start = 0.0;
    double length = 0.0;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0;
    bool expr = false;
  };

  double rate = 0.0;
  double bpm = 0.0;
  std::uint32_t num = 0;
  std::uint32_t den = 0;
  TempoTrack tempo;
  double bend_range = 0.0;
  bool has_midi_fx = false;
  std::vector<ClipInputs> clips;
  std::vector<NoteInputs> notes;
  std::vector<std::size_t> expr_sizes;  // bend, pressure, slide of each note with expression
  std::vector<ExprPoint> expr_points;
  std::vector<Ctl> ctls;
  bool borrowed = false;
  std::vector<ScheduledEvent> borrowed_events;
  std::shared_ptr<const std::vector<ScheduledEvent>> schedule;
  // The clips themselves: pieces are never changed, so the same pointers
  // mean the same clips and the field-by-field check can be skipped.
  std::vector<std::shared_ptr<const Clip>> clip_pieces;

  bool same_pieces(const Track& t) const {
    return t.clips.pieces() == clip_pieces;
  }

  void record(const Track& t) {
    for (const Clip& clip : t.clips) {
      if (!plays_midi(clip)) continue;
      clips.push_back(ClipInputs{clip.start, clip.length, !clip.chords.empty(), clip.notes.size(), clip.ctl.size()});
      for (const Note& note : clip.notes) {
        notes.push_back(NoteInputs{note.start, note.length, note.pitch, note.velocity, note.expr.has_value()});
        if (!note.expr) continue;
        for (const auto* curve : {&note.expr->bend, &note.expr->pressure, &note.expr->slide}) {
          expr_sizes.push_back(curve->size());
          expr_points.insert(expr_points.end(), curve->begin(), curve->end());
        }
      }
      ctls.insert(ctls.end(), clip.ctl.begin(), clip.ctl.end());
    }
  }

  // Values compare with ==, so a NaN anywhere always makes the schedule anew.
  bool same_clips(const Track& t) const {
    std::size_t c = 0, n = 0, x = 0, p = 0, k = 0;
    for (const Clip& clip : t.clips) {
      if (!plays_midi(clip)) continue;
      if (c >= clips.size()) return false;
      const ClipInputs& ci = clips[c++];
      if (!(ci.start == clip.start) || !(ci.length == clip.length) || ci.chords != !clip.chords.empty() ||
          ci.notes != clip.notes.size() || ci.ctls != clip.ctl.size())
        return false;
      // The counts match what was recorded, so the indexes below stay in range.
      for (const Note& note : clip.notes) {
        const NoteInputs& ni = notes[n++];
        if (!(ni.start == note.start) || !(ni.length == note.length) || ni.pitch != note.pitch ||
            ni.velocity != note.velocity || ni.expr != note.expr.has_value())
          return false;
        if (!note.expr) continue;
        for (const auto* curve : {&note.expr->bend, &note.expr->pressure, &note.expr->slide}) {
          if (expr_sizes[x++] != curve->size()) return false;
          if (!std::equal(curve->begin(), curve->end(), expr_points.begin() + static_cast<std::ptrdiff_t>(p)))
            return false;
          p += curve->size();
        }
      }
      for (const Ctl& ctl : clip.ctl)
        if (!(ctls[k++] == ctl)) return false;
    }
    return c == clips.size();
  }

  bool made_from(const Project& project, const Track& t, double sample_rate, double range,
                 const BorrowedNotes& notes_in) const {
    if (!(rate == sample_rate) || !(bpm == project.bpm) || num != project.time_sig[0] ||
        den != project.time_sig[1] || !(bend_range == range) || has_midi_fx != t.midi_fx.has_value() ||
        borrowed != notes_in.found || !(tempo == project.tempo) || !(borrowed_events == notes_in.events))
      return false;
    return same_pieces(t) || same_clips(t);
  }
};

// Everything a track's compiled lanes are made from: the track itself (its
// lanes, devices and sends, as one unchanging piece), where its sends lead,
// which devices have instances, the compensation figures the lane offsets
// use, and the rate.
struct AutomationCache {
  std::shared_ptr<const Track> track;
  std::vector<std::string> send_targets;
  std::vector<std::uint64_t> figures;
  std::unique_ptr<const TrackAutomation> compiled;  // null when no lane plays
};

namespace {

// The track's sorted schedule: its playing MIDI clips and any notes a device
// borrows from another track. Reused from the runtime's cache when every
// input compares equal to what it was made from.
std::shared_ptr<const std::vector<ScheduledEvent>> track_schedule(const Project& project, const Track& t,
                                                                  double rate, const TempoMap& tempo,
                                                                  BorrowedNotes borrowed,
                                                                  TrackRuntime* runtime) {
  const double bend_range = mpe_bend_range(t);
  ScheduleCache* cached = runtime ? runtime->schedule_cache.get() : nullptr;
  if (cached && cached->made_from(project, t, rate, bend_range, borrowed)) return cached->schedule;

  auto events = std::make_shared<std::vector<ScheduledEvent>>();
  std::uint32_t mpe_counter = 0;
  for (const Clip& clip : t.clips)
    if (plays_midi(clip)) schedule_clip(t, clip, rate, tempo, bend_range, mpe_counter, *events);
  events->insert(events->end(), borrowed.events.begin(), borrowed.events.end());
  sort_schedule(*events);
  std::shared_ptr<const std::vector<ScheduledEvent>> schedule = std::move(events);
  if (!runtime) return schedule;

  auto entry = std::make_shared<ScheduleCache>();
  entry->rate = rate;
  entry->bpm = project.bpm;
  entry->num = project.time_sig[0];
  entry->den = project.time_sig[1];
  entry->tempo = project.tempo;
  entry->bend_range = bend_range;
  entry->has_midi_fx = t.midi_fx.has_value();
  entry->record(t);
  entry->clip_pieces = t.clips.pieces();
  entry->borrowed = borrowed.found;
  entry->borrowed_events = std::move(borrowed.events);
  entry->schedule = schedule;
  runtime->schedule_cache = std::move(entry);
  return schedule;
}

}  // namespace

float db_to_gain(double db) {
  if (!(db > -60.0)) return 0.0f;
  return static_cast<float>(std::pow(10.0, db / 20.0));
}

void pan_gains(float pan, float gain, float& left, float& right) {
  double theta = (std::clamp(static_cast<double>(pan), -1.0, 1.0) + 1.0) * kQuarterPi;
  left = static_cast<float>(std::cos(theta) * gain * kSqrt2);
  right = static_cast<float>(std::sin(theta) * gain * kSqrt2);
}

std::string too_many_tracks_message(std::size_t tracks) {
  return "this project has " + std::to_string(tracks) + " tracks, but at most " +
         std::to_string(MAX_ORDERED_TRACKS) + " can play — delete, merge or bounce some tracks first";
}

std::shared_ptr<Graph> Graph::empty(float sample_rate) {
  auto g = std::make_shared<Graph>();
  g->sample_rate = sample_rate;
  g->tempo = std::make_shared<TempoMap>();
  g->master_declick = std::make_shared<Locked<Declick>>();
  g->pdc = std::make_shared<PdcSummary>();
  return g;
}

CompPlayback comp_playback_segments(const Clip& clip, double rate, const AssetLookup& assets, bool raw) {
  CompPlayback out;
  if (!clip.takes) return out;
  const TakeGroup& group = *clip.takes;
  std::vector<Seg> segs;
  if (group.audition && *group.audition < group.takes.size()) {
    segs.push_back(Seg{0.0, group.length, *group.audition, 0.0});
  } else {
    segs = group.comp;
  }
  const double src = clip.offset + (group.flat_at ? *group.flat_at : 0.0);
  std::uint64_t sig = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const Seg& seg = segs[i];
    if (seg.take >= group.takes.size()) continue;
    const Take& take = group.takes[seg.take];
    if (!take.asset || !assets) continue;
    SharedAudio audio = assets(*take.asset);
    if (!audio) continue;
    CompPiece pc;
    pc.audio = audio;
    std::int64_t j = to_frames_signed(take.start + clip.start - src, rate);
    pc.audio_origin = j - to_frames_signed(take.offset, rate);
    pc.take_end = std::min(j + to_frames_signed(take.length, rate),
                           pc.audio_origin + static_cast<std::int64_t>(audio->frames()));
    pc.take_start = std::max(pc.audio_origin, j);
    pc.seg_start = to_frames_signed(seg.start + clip.start - src, rate);
    pc.seg_end = to_frames_signed(seg.end + clip.start - src, rate);
    pc.xfade_in = std::max<std::int64_t>(0, to_frames_signed(seg.xfade, rate));
    pc.xfade_out = i + 1 < segs.size() ? std::max<std::int64_t>(0, to_frames_signed(segs[i + 1].xfade, rate)) : 0;
    pc.gain = db_to_gain(take.gain_db);
    sig = fnv_fold(sig, static_cast<std::uint64_t>(pc.seg_start));
    sig = fnv_fold(sig, static_cast<std::uint64_t>(pc.seg_end));
    sig = fnv_fold(sig, static_cast<std::uint64_t>(pc.audio_origin));
    sig = fnv_fold(sig, reinterpret_cast<std::uintptr_t>(audio->channels.empty() ? nullptr : audio->channels[0].data()));
    sig = fnv_fold(sig, static_cast<std::uint64_t>(pc.xfade_in));
    out.pieces.push_back(std::move(pc));
  }
  out.signature = sig;
  out.start = to_frames(clip.start, rate);
  out.length = to_frames(clip.length, rate);
  if (raw) {
    out.gain = 1.0f;
  } else {
    out.gain = db_to_gain(clip.gain_db);
    out.fade_in = std::min(to_frames(clip.fade_in, rate), out.length);
    out.fade_out = std::min(to_frames(clip.fade_out, rate), out.length);
    out.fade_in_power = clip.fade_in_power;
    out.fade_out_power = clip.fade_out_power;
  }
  return out;
}

Result<std::shared_ptr<Graph>> build_graph(const Project& project, const BuildInputs& in) {
  if (project.tracks.size() > MAX_ORDERED_TRACKS) return fail(too_many_tracks_message(project.tracks.size()));
  const double rate = in.sample_rate;
  PdcCache local_cache;
  PdcCache& cache = in.cache ? *in.cache : local_cache;
  static const DeviceInstances kNoInstances;
  static const PieceList<Clip> kNoClips;
  const DeviceInstances& instances = in.instances ? *in.instances : kNoInstances;

  auto graph = std::make_shared<Graph>();
  graph->sample_rate = static_cast<float>(rate);

  // 1-2. Order and compensation.
  ProcessingOrder order = processing_order(project);
  CompensationResult comp = compute_compensation(project, rate, instances, order.tracks, order.valid, cache);
  auto positions = track_positions(order.tracks);
  auto bus_position = [&](const Track& t, const std::string& id) -> std::optional<std::size_t> {
    if (t.kind == TrackKind::bus) return std::nullopt;
    auto it = positions.find(id);
    if (it == positions.end() || order.tracks[it->second]->kind != TrackKind::bus || order.tracks[it->second] == &t)
      return std::nullopt;
    return it->second;
  };

  // 3. Tempo.
  auto tempo = std::make_shared<TempoMap>(project.bpm, project.time_sig[0], project.time_sig[1], project.tempo);
  graph->tempo = tempo;
  const float smoothing = static_cast<float>(1.0 / std::max(0.00133 * rate, 1.0));

  // The shared piece each ordered track is.
  std::unordered_map<const Track*, const std::shared_ptr<const Track>*> pieces;
  pieces.reserve(project.tracks.size());
  for (const std::shared_ptr<const Track>& piece : project.tracks.pieces()) pieces.emplace(piece.get(), &piece);
  auto piece_of = [&pieces](const Track* t) {
    auto it = pieces.find(t);
    return it == pieces.end() ? std::shared_ptr<const Track>() : *it->second;
  };

  // 4. Entries.
  graph->entries.reserve(order.tracks.size());
  for (std::size_t p = 0; p < order.tracks.size(); ++p) {
    const Track& t = *order.tracks[p];
    LayoutEntry e;
    e.id = t.id;
    e.input = t.input;
    e.compensation = std::move(comp.tracks[p]);
    bool has_comps = false;
    // Only audio tracks play audio clips; the others' clips are not visited
    // at all (each is a piece of its own, so a visit is a cache miss).
    const PieceList<Clip>& audio_clips = t.kind == TrackKind::audio ? t.clips : kNoClips;
    for (const Clip& clip : audio_clips) {
      if (clip.muted || !(clip.length > 0)) continue;
      if (clip.kind == ClipKind::midi) continue;
      if (clip.takes && !clip.takes->flat_at) {
        e.comps.push_back(comp_playback_segments(clip, rate, in.assets, false));
        has_comps = true;
        continue;
      }
      if (!clip.asset || !in.assets) continue;
      SharedAudio audio = in.assets(*clip.asset);
      if (!audio || audio->channels.empty()) continue;
      AudioRegion r;
      r.audio = audio;
      r.start = to_frames(clip.start, rate);
      r.src_offset = to_frames(clip.offset, rate);
      std::uint64_t have = audio->frames() > r.src_offset ? audio->frames() - r.src_offset : 0;
      r.length = std::min(to_frames(clip.length, rate), have);
      if (r.length == 0) continue;
      r.fade_in = std::min(to_frames(clip.fade_in, rate), r.length);
      r.fade_out = std::min(to_frames(clip.fade_out, rate), r.length);
      r.gain = db_to_gain(clip.gain_db);
      r.fade_in_power = clip.fade_in_power;
      r.fade_out_power = clip.fade_out_power;
      e.regions.push_back(std::move(r));
    }
    BorrowedNotes borrowed = midi_target_notes(project, t, rate);
    e.chain_midi = borrowed.found;
    if (has_comps) {
      std::uint64_t sig = e.compensation.signature;
      for (const CompPlayback& cp : e.comps) sig = fnv_fold(sig, cp.signature);
      e.compensation.signature = sig | 1ULL;
    }
    if (auto b = bus_position(t, t.output)) e.output_bus = *b;
    for (const TrackSend& s : t.sends)
      if (auto b = bus_position(t, s.bus)) e.sends.push_back(ResolvedSend{*b, db_to_gain(s.level_db)});
    if (auto cue = parse_direct_output(t.output)) {
      e.cue = true;
      e.cue_pair = *cue;
    }
    if (t.instrument) e.instrument = instance_of(&instances, t.instrument->id);
    if (t.kind == TrackKind::instrument && t.midi_fx) e.midi_fx = instance_of(&instances, t.midi_fx->id);
    std::vector<const Plugin*> chain_records;
    for (const Plugin& d : t.chain) {
      if (auto inst = instance_of(&instances, d.id)) {
        e.chain.push_back(inst);
        chain_records.push_back(&d);
      }
    }
    if (in.runtimes) {
      auto& slot = (*in.runtimes)[t.id];
      if (!slot) slot = std::make_shared<TrackRuntime>();
      e.runtime = slot;
      e.schedule = track_schedule(project, t, rate, *tempo, std::move(borrowed), slot.get());
    } else {
      e.runtime = std::make_shared<TrackRuntime>();
      e.schedule = track_schedule(project, t, rate, *tempo, std::move(borrowed), nullptr);
    }
    e.gain = db_to_gain(t.volume_db);
    e.pan = static_cast<float>(std::clamp(t.pan, -1.0, 1.0));
    e.mute = t.mute;
    e.solo = t.solo;
    e.monitor = t.monitor;
    e.armed = t.armed;
    e.kind = static_cast<std::uint8_t>(t.kind);
    e.midi_port = 255;
    if (t.midi_in && !t.midi_in->empty() && in.midi_port_index) e.midi_port = in.midi_port_index(*t.midi_in);
    e.midi_channel = std::min<std::uint8_t>(t.midi_ch, 16);
    e.emulate_sustain = e.instrument && t.instrument && t.instrument->kind == PluginKind::builtin;

    // 4.11 Lanes.
    bool any_playing = std::any_of(t.automation.lanes.begin(), t.automation.lanes.end(),
                                   [](const Lane& l) { return l.read && !l.points.empty(); });
    AutomationCache lanes_key;
    AutomationCache* lanes_cached = e.runtime && in.runtimes ? e.runtime->automation_cache.get() : nullptr;
    if (any_playing) {
      lanes_key.track = piece_of(&t);
      for (const ResolvedSend& s : e.sends) lanes_key.send_targets.push_back(order.tracks[s.target]->id);
      const TrackCompensation& tc = e.compensation;
      std::uint64_t il = 0;
      if (t.instrument) {
        auto it = comp.pdc->device_latency.find(t.instrument->id);
        il = it != comp.pdc->device_latency.end() ? it->second : 0;
      }
      std::uint64_t rate_bits = 0;
      static_assert(sizeof rate_bits == sizeof rate);
      std::memcpy(&rate_bits, &rate, sizeof rate);
      lanes_key.figures = {rate_bits, e.instrument != nullptr, il, tc.chain_input_latency, tc.output_latency,
                           chain_records.size()};
      for (std::size_t d = 0; d < chain_records.size(); ++d) {
        const DeviceCompensation* dc = d < tc.devices.size() ? &tc.devices[d] : nullptr;
        lanes_key.figures.push_back(reinterpret_cast<std::uintptr_t>(chain_records[d]));
        lanes_key.figures.push_back(dc ? 1 + static_cast<std::uint64_t>(dc->key_mode != KeyMode::None) : 0);
        lanes_key.figures.push_back(dc ? dc->pre_delay : 0);
        lanes_key.figures.push_back(dc ? dc->latency : 0);
      }
    }
    if (any_playing && lanes_cached && lanes_key.track && lanes_cached->track == lanes_key.track &&
        lanes_cached->send_targets == lanes_key.send_targets && lanes_cached->figures == lanes_key.figures) {
      if (lanes_cached->compiled) e.automation = std::make_unique<TrackAutomation>(*lanes_cached->compiled);
    } else if (any_playing) {
      auto ta = std::make_unique<TrackAutomation>();
      bool found = false;
      ta->volume = compile_lane(t.automation, "volume", rate, -60.0, 12.0);
      ta->pan = compile_lane(t.automation, "pan", rate, -1.0, 1.0);
      ta->mute = compile_lane(t.automation, "mute", rate, 0.0, 1.0);
      found = ta->volume || ta->pan || ta->mute;
      for (const ResolvedSend& s : e.sends) {
        ta->sends.push_back(compile_lane(t.automation, "send:" + order.tracks[s.target]->id, rate, -60.0, 12.0));
        if (ta->sends.back()) found = true;
      }
      const TrackCompensation& tc = e.compensation;
      if (t.instrument && e.instrument) {
        ta->instrument = compile_device_lanes(t.automation, *t.instrument, rate);
        if (ta->instrument) {
          auto it = comp.pdc->device_latency.find(t.instrument->id);
          std::uint64_t il = it != comp.pdc->device_latency.end() ? it->second : 0;
          ta->instrument->offset = tc.chain_input_latency > il ? tc.chain_input_latency - il : 0;
          found = true;
        }
      }
      std::uint64_t running = tc.chain_input_latency;
      for (std::size_t d = 0; d < chain_records.size(); ++d) {
        const DeviceCompensation* dc = d < tc.devices.size() ? &tc.devices[d] : nullptr;
        std::uint64_t pre = (dc && dc->key_mode != KeyMode::None) ? dc->pre_delay : 0;
        auto lanes = compile_device_lanes(t.automation, *chain_records[d], rate);
        if (lanes) {
          lanes->offset = running + pre;
          found = true;
        }
        ta->devices.push_back(std::move(lanes));
        running += pre + (dc ? dc->latency : 0);
      }
      ta->latency = static_cast<double>(tc.output_latency);
      ta->smoothing = smoothing;
      if (found) e.automation = std::move(ta);
      if (in.runtimes && e.runtime && lanes_key.track) {
        auto entry = std::make_shared<AutomationCache>(std::move(lanes_key));
        if (e.automation) entry->compiled = std::make_unique<const TrackAutomation>(*e.automation);
        e.runtime->automation_cache = std::move(entry);
      }
    }
    graph->entries.push_back(std::move(e));
  }
  // Runtimes of tracks that are gone keep their state, but not a copy of
  // their MIDI or lanes.
  if (in.runtimes && in.runtimes->size() > graph->entries.size()) {
    std::unordered_set<std::string_view> live;
    for (const LayoutEntry& entry : graph->entries) live.insert(entry.id);
    for (auto& [id, runtime] : *in.runtimes)
      if (runtime && !live.count(id)) {
        runtime->schedule_cache.reset();
        runtime->automation_cache.reset();
      }
  }

  // 5. Master and transport.
  graph->loop_enabled = project.loop_enabled && project.loop_end - project.loop_start > 0.05;
  graph->loop_start = to_frames(project.loop_start, rate);
  graph->loop_end = to_frames(project.loop_end, rate);
  {
    double db = std::clamp(project.metronome_db, -60.0, 6.0);
    float g = db_to_gain(db);
    pan_gains(static_cast<float>(std::clamp(project.metronome_pan, -1.0, 1.0)), g, graph->click_gain_left,
              graph->click_gain_right);
  }
  graph->master_gain = db_to_gain(project.master.volume_db);
  graph->metronome = project.metronome;
  graph->any_solo = std::any_of(project.tracks.begin(), project.tracks.end(), [](const Track& t) { return t.solo; });
  std::vector<const Plugin*> master_records;
  for (const Plugin& d : project.master.chain) {
    if (auto inst = instance_of(&instances, d.id)) {
      graph->master_devices.push_back(inst);
      master_records.push_back(&d);
    }
  }
  graph->master_compensation = std::move(comp.master_compensation);
  graph->master_declick = comp.master_declick;
  graph->pdc = comp.pdc;
  graph->master_signature = comp.master_signature;
  graph->graph_latency = comp.graph_latency;
  if (std::any_of(project.master.automation.lanes.begin(), project.master.automation.lanes.end(),
                  [](const Lane& l) { return l.read && !l.points.empty(); })) {
    auto ma = std::make_unique<MasterAutomation>();
    ma->volume = compile_lane(project.master.automation, "volume", rate, -60.0, 6.0);
    bool found = ma->volume.has_value();
    std::uint64_t running = comp.master_input_latency;
    for (std::size_t d = 0; d < master_records.size(); ++d) {
      const DeviceCompensation* dc = d < graph->master_compensation.size() ? &graph->master_compensation[d] : nullptr;
      std::uint64_t pre = (dc && dc->key_mode != KeyMode::None) ? dc->pre_delay : 0;
      auto lanes = compile_device_lanes(project.master.automation, *master_records[d], rate);
      if (lanes) {
        lanes->offset = running + pre;
        found = true;
      }
      ma->devices.push_back(std::move(lanes));
      running += pre + (dc ? dc->latency : 0);
    }
    ma->latency = static_cast<double>(comp.graph_latency);
    ma->smoothing = smoothing;
    if (found) graph->master_automation = std::move(ma);
  }
  graph->bpm = project.bpm;
  graph->time_sig_num = project.time_sig[0];
  graph->time_sig_den = project.time_sig[1];
  graph->master_runtime = in.master_runtime ? in.master_runtime : std::make_shared<TrackRuntime>();
  graph->note_preview = in.note_preview;
  graph->plan = plan_block(*graph);
  return graph;
}

}  // namespace vornell
