// MIDI clip creation, note replacement, quantize and transpose.
#include <algorithm>
#include <cmath>

#include "engine/commands/args.h"
#include "engine/commands/lent.h"
#include "engine/commands/transaction.h"
#include "engine/editing/commands.h"
#include "engine/editing/support.h"
#include "engine/model/document.h"
#include "engine/tempo/tempo_map.h"

namespace vornell::editing {

using nlohmann::json;

CommandResult midi_clip_create(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    Result<std::string> text = arg_str(a, "track");
    if (!text) return std::move(text).take_error();
    Result<std::string> id = resolve_track_id(project, *text);
    if (!id) return std::move(id).take_error();
    Track& track = *project.find_track(*id);
    if (track.kind != TrackKind::instrument) return fail("MIDI clips go on instrument tracks (track_add kind=instrument)");
    Result<double> start = arg_number(a, "start");
    if (!start) return std::move(start).take_error();
    Result<double> length = arg_number(a, "length");
    if (!length) return std::move(length).take_error();
    Result<std::vector<Note>> notes = read_notes_arg(a);
    if (!notes) return std::move(notes).take_error();
    Clip clip = Clip::new_midi("MIDI", std::max(*start, 0.0), std::max(*length, 0.05), std::move(*notes));
    json out = serialize_clip(clip);
    track.clips.push_back(std::move(clip));
    return out;
  });
}

CommandResult midi_notes_set(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    Result<std::vector<Note>> notes = read_notes_arg(a);
    if (!notes) return std::move(notes).take_error();
    Result<ClipPlace> place = clip_arg(project, a);
    if (!place) return std::move(place).take_error();
    Clip& clip = project.tracks[place->track].clips[place->clip];
    if (clip.kind != ClipKind::midi) return fail("not a MIDI clip");
    clip.notes = std::move(*notes);
    return json{{"notes", clip.notes.size()}};
  });
}

CommandResult midi_quantize(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    Result<std::string> grid_text = arg_str(a, "grid");
    if (!grid_text) return std::move(grid_text).take_error();
    Result<double> grid = parse_grid(*grid_text);
    if (!grid) return std::move(grid).take_error();
    double strength = std::clamp(arg_number_opt(a, "strength").value_or(1.0), 0.0, 1.0);
    TempoMap map = TempoMap::of(project);
    Result<ClipPlace> place = clip_arg(project, a);
    if (!place) return std::move(place).take_error();
    Clip& clip = project.tracks[place->track].clips[place->clip];
    if (clip.kind != ClipKind::midi) return fail("not a MIDI clip — use audio_quantize for audio");
    const double base = map.seconds_to_beat(clip.start);
    std::optional<std::set<std::uint64_t>> chosen = read_note_indices(a);
    double sum = 0.0;
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < clip.notes.size(); ++i) {
      if (chosen && !chosen->count(i)) continue;
      Note& note = clip.notes[i];
      double target = map.snap_beat(base + note.start, *grid);
      double d = std::max(target - base, 0.0) - note.start;
      note.start = note.start + strength * d;
      sum += std::fabs(d) * strength;
      ++count;
    }
    double mean = sum / static_cast<double>(count == 0 ? 1 : count);
    return json{{"notes", count}, {"avg_shift_beats", round_to(mean, 2)}};
  });
}

CommandResult midi_transpose(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    Result<double> semitones = arg_number(a, "semitones");
    if (!semitones) return std::move(semitones).take_error();
    const long long shift = static_cast<long long>(std::trunc(std::clamp(*semitones, -1e6, 1e6)));
    Result<ClipPlace> place = clip_arg(project, a);
    if (!place) return std::move(place).take_error();
    Track& track = project.tracks[place->track];
    Clip& clip = track.clips[place->clip];
    bool force = false;
    if (std::optional<bool> f = arg_bool(a, "force")) force = *f;
    else if (std::optional<bool> d = arg_bool(a, "drums")) force = *d;
    if (std::optional<std::string> reasons = drum_part_reasons(track, clip); reasons && !force)
      return fail("'" + track.name + "' looks like a drum or percussion part (" + *reasons +
                  "). On drums each pitch is a different drum, so transposing would move the hits onto other drums; "
                  "a key change leaves such clips as they are. Judge it yourself from the track and its notes: if "
                  "this really is a pitched part, or you mean to move hits to other pads, pass force=true.");
    std::optional<std::set<std::uint64_t>> chosen = read_note_indices(a);
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < clip.notes.size(); ++i) {
      if (chosen && !chosen->count(i)) continue;
      Note& note = clip.notes[i];
      note.pitch = static_cast<std::uint8_t>(std::clamp<long long>(note.pitch + shift, 0, 127));
      ++count;
    }
    return json{{"notes", count}};
  });
}

}  // namespace vornell::editing
