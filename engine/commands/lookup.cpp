// Argument readers that look into the project: tracks, chains and devices.
#include "engine/commands/args.h"
#include "engine/commands/lent.h"
#include "engine/commands/text.h"
#include "engine/model/project.h"

#include <set>

namespace vornell {

Result<std::string> resolve_track_id(const Project& project, std::string_view text) {
  for (const Track& t : project.tracks)
    if (t.id == text) return t.id;
  std::string wanted = cmdtext::lower(text);
  std::vector<const Track*> found;
  for (const Track& t : project.tracks)
    if (cmdtext::lower(t.name) == wanted) found.push_back(&t);
  if (found.size() == 1) return found.front()->id;
  if (found.empty()) {
    std::string list;
    for (const Track& t : project.tracks) {
      if (!list.empty()) list += ", ";
      list += t.name + " (" + t.id + ")";
    }
    return fail("no track '" + std::string(text) + "'. Tracks: " + list);
  }
  return fail("several tracks are named '" + std::string(text) + "' — use the track id");
}

Result<std::vector<Plugin>*> target_chain(Project& project, std::string_view text) {
  if (text == "master") return &project.master.chain;
  Result<std::string> id = resolve_track_id(project, text);
  if (!id) return std::move(id).take_error();
  return &project.find_track(*id)->chain;
}

namespace {
// Where a device sits: its track (none for the master) and its place there
// (-1 instrument, -2 MIDI effect, else the chain position).
struct DevicePlace {
  std::optional<std::size_t> track;
  std::ptrdiff_t slot = 0;
};

std::optional<DevicePlace> find_device_place(const Project& project, std::string_view id) {
  for (std::size_t i = 0; i < project.tracks.size(); ++i) {
    const Track& t = project.tracks[i];
    if (t.instrument && t.instrument->id == id) return DevicePlace{i, -1};
    if (t.midi_fx && t.midi_fx->id == id) return DevicePlace{i, -2};
    for (std::size_t k = 0; k < t.chain.size(); ++k)
      if (t.chain[k].id == id) return DevicePlace{i, static_cast<std::ptrdiff_t>(k)};
  }
  for (std::size_t k = 0; k < project.master.chain.size(); ++k)
    if (project.master.chain[k].id == id) return DevicePlace{std::nullopt, static_cast<std::ptrdiff_t>(k)};
  return std::nullopt;
}
}  // namespace

Plugin* find_plugin_mut(Project& project, std::string_view id) {
  // Found read-only, so only the track holding the device becomes private.
  std::optional<DevicePlace> at = find_device_place(project, id);
  if (!at) return nullptr;
  if (!at->track) return &project.master.chain[static_cast<std::size_t>(at->slot)];
  Track& t = project.tracks[*at->track];
  if (at->slot == -1) return &*t.instrument;
  if (at->slot == -2) return &*t.midi_fx;
  return &t.chain[static_cast<std::size_t>(at->slot)];
}

const Plugin* find_plugin(const Project& project, std::string_view id) {
  std::optional<DevicePlace> at = find_device_place(project, id);
  if (!at) return nullptr;
  if (!at->track) return &project.master.chain[static_cast<std::size_t>(at->slot)];
  const Track& t = project.tracks[*at->track];
  if (at->slot == -1) return &*t.instrument;
  if (at->slot == -2) return &*t.midi_fx;
  return &t.chain[static_cast<std::size_t>(at->slot)];
}

std::string unique_track_name(const Project& project, std::string_view wanted) {
  auto taken = [&](std::string_view name) {
    for (const Track& t : project.tracks)
      if (cmdtext::ascii_iequal(t.name, name)) return true;
    return false;
  };
  if (!taken(wanted)) return std::string(wanted);
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = std::string(wanted) + " " + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

std::optional<std::string> drum_part_reasons(const Track& track, const Clip& clip) {
  std::vector<std::string> reasons;
  if (track.instrument) {
    const Plugin& inst = *track.instrument;
    if (inst.type == "chop" || inst.type == "pandrel")
      reasons.push_back("its instrument, " + inst.name + ", plays a different sound on each key");
    else if (name_means_drums(inst.name))
      reasons.push_back("its instrument is " + inst.name);
  }
  if (name_means_drums(track.name)) reasons.push_back("the track is named " + track.name);
  const std::vector<Note>& notes = clip.notes;
  const std::size_t n = notes.size();
  if (n >= 8) {
    std::set<int> pitches;
    std::size_t in_range = 0, together = 0;
    for (const Note& note : notes) {
      pitches.insert(note.pitch);
      if (note.pitch >= 35 && note.pitch <= 59) ++in_range;
    }
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        if (i != j && notes[j].pitch != notes[i].pitch && std::abs(notes[j].start - notes[i].start) < 0.01) {
          ++together;
          break;
        }
      }
    }
    std::size_t p = pitches.size();
    if (p <= 8 && 10 * in_range >= 8 * n && 10 * together >= 2 * n && n >= 3 * p)
      reasons.push_back("its " + std::to_string(n) + " notes use only " + std::to_string(p) +
                        " pitches in the drum range, repeated, with different ones struck together");
  }
  if (reasons.empty()) return std::nullopt;
  std::string out;
  for (const std::string& r : reasons) {
    if (!out.empty()) out += "; ";
    out += r;
  }
  return out;
}

}  // namespace vornell
