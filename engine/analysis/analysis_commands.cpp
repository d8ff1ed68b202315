#include "engine/analysis/analysis_commands.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/loudness_stats.h"
#include "engine/analysis/pitch_track.h"
#include "engine/analysis/report.h"
#include "engine/analysis/section_render.h"
#include "engine/analysis/spectral.h"
#include "engine/analysis/spectrogram.h"
#include "engine/analysis/spectrum_detail.h"
#include "engine/commands/args.h"
#include "engine/commands/device_records.h"
#include "engine/commands/runtime_sync.h"
#include "engine/commands/transaction.h"
#include "engine/dsp/pitch/key_scale.h"
#include "engine/editing/recording_and_render.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

using nlohmann::json;

namespace {

json dp(double x, int decimals) { return json_number(round_to(x, decimals)); }

std::vector<float> mono_of(const RenderedSection& s) { return mid_channel(s.left, s.right); }

std::vector<json> insert_rows(Engine& engine, const std::string& target, const std::vector<DeviceStats>& meters) {
  std::vector<json> rows;
  if (meters.empty()) return rows;
  Result<RenderTarget> resolved = resolve_render_target(engine, target);
  if (!resolved || resolved->kind == RenderTarget::Kind::clip) return rows;
  EngineLock guard = lock_project(engine);
  const Project& p = guard->project;
  const std::vector<Plugin>* chain = nullptr;
  if (resolved->kind == RenderTarget::Kind::mix) {
    chain = &p.master.chain;
  } else if (const Track* t = p.find_track(resolved->id)) {
    chain = &t->chain;
  }
  if (!chain) return rows;
  for (std::size_t i = 0; i < chain->size() && i < meters.size(); ++i)
    rows.push_back(insert_report_row((*chain)[i], meters[i]));
  return rows;
}

}  // namespace

CommandResult analyze_command(Engine& engine, const json& args) {
  open_insert_meters();
  Result<std::string> target = arg_str(args, "target");
  if (!target) {
    take_insert_meters();
    return std::move(target).take_error();
  }
  const std::optional<double> start = arg_number_opt(args, "start"), end = arg_number_opt(args, "end");
  const bool post_fx = arg_bool(args, "post_fx").value_or(true);
  Result<RenderedSection> section = render_section(engine, *target, start, end, post_fx);
  const std::vector<DeviceStats> meters = take_insert_meters();
  if (!section) return std::move(section).take_error();
  json report = analyze_audio(section->left, section->right, section->sample_rate);
  const std::vector<json> rows = insert_rows(engine, *target, meters);
  json detail, against;
  if (arg_bool(args, "detail").value_or(false))
    detail = spectrum_detail(section->left, section->right, section->sample_rate);
  if (std::optional<std::string> other = arg_str_opt(args, "against"); other && !other->empty()) {
    Result<RenderedSection> o = render_section(engine, *other, start, end, true);
    if (!o) return std::move(o).take_error();
    against = compare_spectra(mono_of(*section), mono_of(*o), section->sample_rate);
    against["other"] = o->description;
  }
  if (!report.is_object()) return report;
  report["measured"] = section->description;
  if (!detail.is_null()) report["detail"] = std::move(detail);
  if (!against.is_null()) report["against"] = std::move(against);
  if (!rows.empty()) report["inserts"] = rows;
  return report;
}

CommandResult spectrogram_command(Engine& engine, const json& args) {
  Result<std::string> target = arg_str(args, "target");
  if (!target) return std::move(target).take_error();
  Result<RenderedSection> section =
      render_section(engine, *target, arg_number_opt(args, "start"), arg_number_opt(args, "end"), true);
  if (!section) return std::move(section).take_error();
  Result<std::vector<std::uint8_t>> png = compute_spectrogram(mono_of(*section), section->sample_rate);
  if (!png) return std::move(png).take_error();
  json out = json::object();
  out["image_png_base64"] = base64_encode(*png);
  out["axes"] =
      "x = time (left to right), y = frequency, log scale 30 Hz (bottom) to 20 kHz (top); brighter = louder, 90 dB "
      "range";
  out["measured"] = section->description;
  return out;
}

std::string midi_note_name(int midi) {
  static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  const int pc = ((midi % 12) + 12) % 12;
  const int octave = static_cast<int>(std::floor(static_cast<double>(midi) / 12.0)) - 1;
  return std::string(kNames[pc]) + std::to_string(octave);
}

int nearest_in_key(float sung_midi, int root, const std::vector<int>& scale) {
  const int r = static_cast<int>(std::round(sung_midi));
  int best = r;
  float best_distance = INFINITY;
  for (int c = r - 2; c <= r + 2; ++c) {
    const int step = (((c - root) % 12) + 12) % 12;
    if (std::find(scale.begin(), scale.end(), step) == scale.end()) continue;
    const float d = std::fabs(sung_midi - static_cast<float>(c));
    if (d < best_distance) {
      best_distance = d;
      best = c;
    }
  }
  return best;
}

namespace {

bool in_scale(int midi, int root, const std::vector<int>& scale) {
  const int step = (((midi - root) % 12) + 12) % 12;
  return std::find(scale.begin(), scale.end(), step) != scale.end();
}

// A planned note of the tuning plan; the list stays empty until a tuning
// plan is made for the clip.
struct PlannedNote {
  std::size_t index = 0;
  std::uint64_t start_frame = 0, end_frame = 0;
  float sung = 0.0f, target = 0.0f, shift_cents = 0.0f;
};

json pitch_row(std::size_t i, const PitchNote& n, const PitchTrack& track, float rate, double clip_start, int root,
               const std::vector<int>& scale, const std::optional<TuneState>& tune,
               const std::vector<PlannedNote>& plan, bool detail) {
  const int key_note = nearest_in_key(n.sung_midi, root, scale);
  auto seconds = [&](std::uint64_t frame) { return dp(static_cast<double>(frame) / rate + clip_start, 3); };
  json row = json::object();
  row["index"] = i;
  row["start"] = seconds(n.start_sample);
  row["end"] = seconds(n.end_sample);
  row["sung"] = midi_note_name(n.midi);
  row["sung_midi"] = dp(n.sung_midi, 2);
  row["cents_from_semitone"] = dp(n.cents_from_semitone, 0);
  row["nearest_in_key"] = midi_note_name(key_note);
  row["cents_from_key_note"] = dp((n.sung_midi - static_cast<float>(key_note)) * 100.0f, 0);
  row["drift_cents"] = dp(n.drift_cents, 0);
  row["vibrato_cents"] = dp(n.vibrato_cents, 0);
  if (tune) {
    auto planned = std::find_if(plan.begin(), plan.end(), [&](const PlannedNote& p) { return p.index == i; });
    if (planned != plan.end()) {
      row["now"] = json{{"start", seconds(planned->start_frame)},
                        {"end", seconds(planned->end_frame)},
                        {"midi", dp(planned->target, 2)},
                        {"note", midi_note_name(static_cast<int>(std::round(planned->target)))}};
      row["changed"] = planned->start_frame != n.start_sample || planned->end_frame != n.end_sample ||
                       std::fabs(planned->shift_cents) > 0.5f;
    }
    for (const NoteEdit& e : tune->notes)
      if (e.index == i) {
        row["edit"] = json{{"pitch", e.pitch ? json(*e.pitch) : json(nullptr)},
                           {"start_shift", e.start_shift},
                           {"end_shift", e.end_shift}};
        break;
      }
  }
  if (detail) {
    const std::size_t first = static_cast<std::size_t>(n.start_frame);
    const std::size_t count = static_cast<std::size_t>(n.end_frame - n.start_frame);
    const std::size_t step = std::max<std::size_t>(1, count / 24);
    json curve = json::array();
    for (std::size_t k = 0; k < count && first + k < track.hz.size(); k += step)
      curve.push_back(dp(hz_to_midi(track.hz[first + k]), 2));
    row["curve"] = std::move(curve);
  }
  return row;
}

}  // namespace

CommandResult pitch_notes_command(Engine& engine, const json& args) {
  Result<std::string> clip_id = arg_str(args, "clip");
  if (!clip_id) return std::move(clip_id).take_error();
  const bool detail = arg_bool(args, "detail").value_or(false);
  ClipAudio audio;
  std::string key, scale;
  double clip_start = 0.0;
  float rate = 48000.0f;
  {
    // The audio is taken under the lock; the shared decoded audio stays alive
    // in `audio` while the analysis runs without it.
    EngineLock guard = lock_project(engine);
    Result<const Clip*> found = find_clip(*guard, *clip_id);
    if (!found) return std::move(found).take_error();
    const Clip clip = **found;
    Result<ClipAudio> a = clip_audio_for_tuning(*guard, clip);
    if (!a) return std::move(a).take_error();
    audio = std::move(*a);
    clip_start = clip.start;
    rate = static_cast<float>(guard->sample_rate);
    key = audio.tune ? audio.tune->key : guard->project.key;
    scale = audio.tune ? audio.tune->scale : guard->project.scale;
  }
  const std::vector<float> mono = downmix(audio);
  const PitchTrack track = detect_pitch_hz(mono, rate);
  const std::vector<PitchNote> notes = pitch_track_to_notes(track, rate);
  if (notes.empty())
    return json{{"notes", json::array()},
                {"note",
                 "no clear pitch found — this clip may be polyphonic, percussive or noisy; pitch tools only work on "
                 "single-note material"}};
  const int root = parse_pitch_class(key).value_or(0);
  const std::vector<int> steps = scale_intervals(scale);
  std::size_t voiced = 0;
  for (float hz : track.hz)
    if (hz > 0.0f) ++voiced;
  double sum_abs = 0.0, worst = 0.0;
  std::size_t outside = 0, over_20 = 0;
  for (const PitchNote& n : notes) {
    const double cents = (n.sung_midi - static_cast<float>(nearest_in_key(n.sung_midi, root, steps))) * 100.0f;
    sum_abs += std::fabs(cents);
    worst = std::max(worst, std::fabs(cents));
    if (std::fabs(cents) > 20.0) ++over_20;
    if (!in_scale(n.midi, root, steps)) ++outside;
  }
  const std::vector<PlannedNote> plan;  // no tuning plan in this build
  json rows = json::array();
  const std::size_t limit = detail ? 2000 : 400;
  for (std::size_t i = 0; i < notes.size() && i < limit; ++i)
    rows.push_back(pitch_row(i, notes[i], track, rate, clip_start, root, steps, audio.tune, plan, detail));
  json out = json::object();
  out["song_key"] = key + " " + scale;
  out["source"] = audio.tune ? "the take as recorded; `now` shows each note after this clip's current edits"
                             : "this clip's audio (no note edits yet)";
  if (audio.tune) {
    const TuneState& t = *audio.tune;
    out["settings"] = json{{"drift", t.drift},       {"formant", t.formant},   {"key", t.key},
                           {"scale", t.scale},       {"speed_ms", t.speed_ms}, {"strength", t.strength},
                           {"tolerance_cents", t.tolerance_cents},            {"vibrato", t.vibrato}};
  } else {
    out["settings"] = nullptr;
  }
  out["notes_found"] = notes.size();
  out["voiced_share"] = dp(static_cast<double>(voiced) / static_cast<double>(std::max<std::size_t>(track.hz.size(), 1)), 2);
  out["mean_abs_cents_from_key_note"] = dp(sum_abs / static_cast<double>(notes.size()), 0);
  out["notes_outside_key"] = outside;
  out["worst_cents"] = dp(worst, 0);
  out["notes_over_20_cents_off"] = over_20;
  out["how_to_read"] =
      "cents_from_key_note is how far the note's centre is from the nearest note of the song key. drift = slow "
      "wander inside the note; vibrato = fast modulation. A sung note outside the key may be intentional — check "
      "before forcing it.";
  out["notes"] = std::move(rows);
  return out;
}

CommandResult onsets_command(Engine& engine, const json& args) {
  Result<std::string> clip_id = arg_str(args, "clip");
  if (!clip_id) return std::move(clip_id).take_error();
  ClipAudio audio;
  double clip_start = 0.0, step = 0.0, bpm = 120.0;
  float rate = 48000.0f;
  TempoMap map;
  {
    EngineLock guard = lock_project(engine);
    Result<ClipAudio> a = clip_audio(*guard, *clip_id);
    if (!a) return std::move(a).take_error();
    audio = std::move(*a);
    Result<const Clip*> clip = find_clip(*guard, *clip_id);
    if (clip) clip_start = (*clip)->start;
    Result<double> grid = parse_grid(arg_str_opt(args, "grid").value_or("1/16"));
    if (!grid) return std::move(grid).take_error();
    step = *grid;
    map = TempoMap::of(guard->project);
    bpm = map.bpm_at_seconds(clip_start);
    rate = static_cast<float>(guard->sample_rate);
  }
  const std::vector<std::uint64_t> onsets = detect_onsets(downmix(audio), rate, 1.0f);
  double sum_abs = 0.0, sum = 0.0, worst = 0.0;
  json rows = json::array();
  for (std::uint64_t p : onsets) {
    const double t = static_cast<double>(p) / rate + clip_start;
    double off = 0.0;
    if (step > 0.0) off = (t - map.beat_to_seconds(map.snap_beat(map.seconds_to_beat(t), step))) * 1000.0;
    sum_abs += std::fabs(off);
    sum += off;
    worst = std::max(worst, std::fabs(off));
    if (rows.size() < 400) rows.push_back(json{{"off_grid_ms", dp(off, 0)}, {"time", dp(t, 2)}});
  }
  const double count = static_cast<double>(std::max<std::size_t>(onsets.size(), 1));
  json out = json::object();
  out["count"] = onsets.size();
  out["grid_ms"] = dp(step * 60000.0 / bpm, 2);
  out["mean_abs_off_grid_ms"] = onsets.empty() ? json(0.0) : dp(sum_abs / count, 2);
  out["bias_ms"] = onsets.empty() ? json(0.0) : dp(sum / count, 2);
  out["bias_note"] = "positive = late / behind the beat, negative = early";
  out["worst_ms"] = dp(worst, 2);
  out["onsets"] = std::move(rows);
  return out;
}

std::optional<CommandResult> run_analysis_command(Engine& engine, const std::string& name, json& args) {
  if (name == "analyze") return analyze_command(engine, args);
  if (name == "spectrogram") return spectrogram_command(engine, args);
  if (name == "pitch_notes") return pitch_notes_command(engine, args);
  if (name == "onsets") return onsets_command(engine, args);
  if (name == "master_match_loudness") return master_match_loudness_command(engine, args);
  return std::nullopt;
}

}  // namespace vornell
