#pragma once
// Chords to the notes of a clip (voiced with voice leading, played on a
// rhythm, strummed, the top note accented) and played notes back to chord
// labels. The music theory (a chord's tones, voicing, names) is the chord
// library's; callers pass it in.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vornell {

struct ProgressionNote {
  double start = 0.0;   // beats
  double length = 0.0;  // beats
  double reserved = 0.0;
  uint8_t pitch = 0;
  uint8_t velocity = 1;
};

struct ChordSpan {
  std::string name;
  double start = 0.0;   // beats
  double length = 0.0;  // beats
};

struct Voicing {
  std::array<uint8_t, 12> notes{};
  uint8_t count = 0;
};

struct RhythmHit {
  double position = 0.0;  // in quarters of the pattern cycle
  double length = 0.0;    // same unit
  double factor = 1.0;    // velocity factor
};

struct RhythmOptions {
  std::vector<RhythmHit> pattern;
  bool hold = false;             // each chord is one sustained hit
  bool bass_out_of_strum = false;  // the lowest note starts with the hit
};

struct ProgressionChord {
  std::string name;
  double length = 0.0;  // beats
  std::vector<int> tones;  // the chord's pitch set, as the chord library gives it
};

// The chord library's voicing of a pitch set, led from the previous voicing
// (count 0 before the first chord).
using VoiceChordFn = std::function<Voicing(const std::vector<int>& tones, const Voicing& previous)>;
// The chord library's name for a set of MIDI pitches, or "" for none.
using NameChordFn = std::function<std::string(const std::vector<int>& pitches)>;

struct RenderedProgression {
  std::vector<ProgressionNote> notes;
  std::vector<ChordSpan> spans;
  std::vector<Voicing> voicings;
  double length = 0.0;  // beats
};

RenderedProgression render_chord_progression(const std::vector<ProgressionChord>& chords, const RhythmOptions& rhythm,
                                             const VoiceChordFn& voice, Voicing previous, double cycle_beats,
                                             int base_velocity, double strum_beats);

struct PlayedNote {
  double start = 0.0, length = 0.0;
  int pitch = 0;
};

// Groups notes starting within `tolerance` beats of a group's first note,
// names each group of two or more, and merges a repeated chord.
std::vector<ChordSpan> chords_from_notes(std::vector<PlayedNote> notes, double tolerance, const NameChordFn& name);

}  // namespace vornell
