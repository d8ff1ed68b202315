#pragma once
// Crossfades between audio clips of one track: the left clip's fade-out and
// the right clip's fade-in over their overlap.
#include <string>
#include <vector>

#include "engine/model/project.h"

namespace vornell {

struct CrossfadeSpan {
  std::string left;   // the clip that fades out
  std::string right;  // the clip that fades in
  double start = 0;   // the right clip's start
  double end = 0;     // the left clip's end
  bool equal_power = false;
};

// The audio clip that meets `clip` on its track (the one starting where it
// ends, else the one it starts after), or nullptr.
const Clip* find_crossfade_neighbour(const Track& track, const Clip& clip);

// Every crossfaded pair of the track.
std::vector<CrossfadeSpan> list_track_crossfades(const Track& track);

}  // namespace vornell
