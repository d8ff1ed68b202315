#pragma once
// Fixed test material for judging what a preset does to sound: a drum
// pattern and a short synthetic sung phrase, each followed by silence so
// that tails are heard.
#include <string>
#include <vector>

namespace vornell {

struct TestSignal {
  std::vector<double> measurements;  // empty; filled by whoever plays it
  std::vector<float> left, right;
  std::string name;  // "drums" or "voice"
  double extra = 0.0;  // the further value the signal's generator returns
};

// The drum pattern generator of the preset tools: a stereo signal at the
// rate (the second argument selects the pattern; 1 here).
using DrumsSignalMaker = TestSignal (*)(double sample_rate, int pattern);

// floor(seconds x rate) samples of a four-syllable synthetic voice with
// vibrato and three formants; samples outside the syllables are 0.
std::vector<float> voice_phrase(double sample_rate, double seconds);

// "drums" (the pattern, then 0.6 s of silence) and "voice" (1.5 s phrase in
// both channels, then 0.5 s of silence), in that order.
std::vector<TestSignal> test_signals(double sample_rate, DrumsSignalMaker drums);

}  // namespace vornell
