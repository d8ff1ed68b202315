// Constructors and lookups of the project document.
#include <cmath>

#include "engine/model/project.h"

namespace vornell {

Project Project::create(std::string name, double sample_rate) {
  Project p;
  p.name = std::move(name);
  p.sample_rate = sample_rate;
  return p;  // every other field starts at its member initialiser
}

const Track* Project::find_track(std::string_view id) const {
  for (const Track& t : tracks)
    if (t.id == id) return &t;
  return nullptr;
}

Track* Project::find_track(std::string_view id) {
  // Searched read-only, so only the track found becomes private.
  const PieceList<Track>& all = tracks;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].id == id) return &tracks[i];
  return nullptr;
}

Track Track::create(TrackKind kind, std::string name, std::uint64_t color_index) {
  Track t;
  t.id = new_id("trk");
  t.name = std::move(name);
  t.kind = kind;
  t.color = std::string(kTrackPalette[color_index & 7]);
  t.input = {0};
  t.output = "master";
  return t;
}

Clip Clip::new_midi(std::string name, double start, double length, std::vector<Note> notes) {
  Clip c;
  c.id = new_id("clip");
  c.name = std::move(name);
  c.kind = ClipKind::midi;
  c.start = start;
  c.length = length;
  c.notes = std::move(notes);
  return c;
}

Clip Clip::new_audio(std::string name, std::string asset, double start, double length) {
  Clip c;
  c.id = new_id("clip");
  c.name = std::move(name);
  c.kind = ClipKind::audio;
  c.start = start;
  c.length = length;
  c.asset = std::move(asset);
  return c;
}

bool notes_equal(const std::vector<Note>& a, const std::vector<Note>& b) { return a == b; }

double project_end(const Project& project) {
  double end = 0;
  for (const Track& t : project.tracks)
    for (const Clip& c : t.clips) {
      double e = c.start + c.length;
      if (!std::isnan(e) && e > end) end = e;
    }
  return end;
}

}  // namespace vornell
