#pragma once
// A track's MIDI as a flat list of events in absolute sample frames, built
// when the graph is built so the audio thread only copies a range per block.
#include <cstdint>
#include <vector>

namespace vornell {

struct Project;
struct Track;
struct Clip;
class TempoMap;

enum class ScheduledKind : std::uint8_t { Note = 0, PitchBend = 1, Pressure = 2, Slide = 3, Controller = 4 };

struct ScheduledEvent {
  std::uint64_t frame = 0;
  std::uint16_t value = 0;
  std::uint8_t data = 0;
  std::uint8_t velocity = 0;
  std::uint8_t channel = 0;
  std::uint8_t kind = 0;
  std::uint8_t on = 0;
  bool operator==(const ScheduledEvent&) const = default;
};
static_assert(sizeof(ScheduledEvent) == 16);

// Frame order; at one frame notes first, note-offs before note-ons; stable.
void sort_schedule(std::vector<ScheduledEvent>& events);

// Appends one MIDI clip. `mpe_counter` counts the track's expressive notes
// across its clips; `bend_range` 0 turns note expression off. Graph builds
// keep a track's schedule while what this reads is unchanged (ScheduleCache
// in graph_build.cpp lists those inputs): a new input must be listed there.
void schedule_clip(const Track& track, const Clip& clip, double sample_rate, const TempoMap& tempo,
                   double bend_range, std::uint32_t& mpe_counter, std::vector<ScheduledEvent>& out);

struct BorrowedNotes {
  bool found = false;  // the chain has a device that plays along with another track
  std::vector<ScheduledEvent> events;
};
BorrowedNotes midi_target_notes(const Project& project, const Track& track, double sample_rate);

// The pitch-bend range used for note expression on this track.
double mpe_bend_range(const Track& track);

}  // namespace vornell
