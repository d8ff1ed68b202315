#include "engine/dsp/pitch/chord_progression.h"

#include <algorithm>
#include <cmath>

namespace vornell {

namespace {
double microbeats(double v) { return std::round(v * 1000000.0) / 1000000.0; }
}  // namespace

RenderedProgression render_chord_progression(const std::vector<ProgressionChord>& chords, const RhythmOptions& rhythm,
                                             const VoiceChordFn& voice, Voicing previous, double b, int v,
                                             double s) {
  RenderedProgression out;
  double t = 0.0;
  for (const ProgressionChord& chord : chords) {
    const double L = std::max(chord.length, 0.25);
    const Voicing voicing = voice(chord.tones, previous);
    previous = voicing;
    out.voicings.push_back(voicing);
    out.spans.push_back({chord.name, t, L});

    std::vector<RhythmHit> hits;  // start, length, factor in beats
    if (rhythm.hold) {
      hits.push_back({t, L, 1.0});
    } else if (b > 0.0) {
      const auto first = int64_t(std::floor(t / b)), last = int64_t(std::ceil((t + L) / b));
      for (int64_t j = first; j <= last; ++j)
        for (const RhythmHit& h : rhythm.pattern) {
          const double start = h.position * b / 4.0 + double(j) * b;
          if (t - 1e-9 <= start && start < t + L - 1e-9)
            hits.push_back({start, std::min(h.length * b / 4.0, t + L - start), h.factor});
        }
    }
    if (hits.empty()) hits.push_back({t, std::min(L, 1.0), 1.0});

    for (const RhythmHit& hit : hits) {
      for (uint8_t k = 0; k < voicing.count; ++k) {
        double offset = 0.0;
        if (s > 0.0 && k >= 1) offset = rhythm.bass_out_of_strum ? double(k - 1) * s : double(k) * s;
        offset = std::min(offset, hit.length / 2.0);
        const double a = k + 1 == voicing.count ? 1.04 : 1.0;
        const double vel = std::clamp(std::round(hit.factor * double(v) * a), 1.0, 127.0);
        out.notes.push_back({microbeats(hit.position + offset), microbeats(std::max(hit.length - offset, 0.05)), 0.0,
                             voicing.notes[k], uint8_t(vel)});
      }
    }
    t += L;
  }
  out.length = t;
  return out;
}

std::vector<ChordSpan> chords_from_notes(std::vector<PlayedNote> notes, double x, const NameChordFn& name) {
  std::stable_sort(notes.begin(), notes.end(),
                   [](const PlayedNote& a, const PlayedNote& b) { return a.start < b.start; });
  std::vector<ChordSpan> spans;
  std::size_t i = 0;
  while (i < notes.size()) {
    const double b = notes[i].start;
    std::vector<int> pitches;
    double c = b;
    std::size_t j = i;
    while (j < notes.size() && notes[j].start <= b + x) {
      pitches.push_back(notes[j].pitch);
      c = std::max(c, notes[j].start + notes[j].length);
      ++j;
    }
    i = j;
    if (pitches.size() < 2) continue;
    const std::string label = name(pitches);
    if (label.empty()) continue;
    if (!spans.empty() && spans.back().name == label && spans.back().start + spans.back().length >= b - 1e-6) {
      spans.back().length = std::max(spans.back().length, c - spans.back().start);
    } else {
      spans.push_back({label, b, c - b});
    }
  }
  return spans;
}

}  // namespace vornell
