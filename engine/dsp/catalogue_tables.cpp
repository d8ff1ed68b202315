// Catalogue rows and parameter tables of the built-in device kinds.
// Generated from the device documentation tables; edit rows, not order:
// a row's position is its automation index.
#include "engine/dsp/catalogue.h"

namespace vornell {
namespace {

constexpr ParamSpec k_compressor_params[] = {
    {"threshold_db", "dB", "level above which gain reduction starts", -60.0, 0.0, -18.0},
    {"ratio", ":1", "compression ratio", 1.0, 20.0, 3.0},
    {"attack_ms", "ms", "attack time", 0.1, 200.0, 10.0},
    {"release_ms", "ms", "release time", 10.0, 2000.0, 120.0},
    {"knee_db", "dB", "soft knee width", 0.0, 24.0, 6.0},
    {"makeup_db", "dB", "make-up gain", -12.0, 24.0, 0.0},
    {"mix", "", "dry/wet (parallel compression below 1)", 0.0, 1.0, 1.0},
    {"range_db", "dB", "most gain reduction allowed; 60 = no limit. With a sidechain key and a low threshold this is the ducking depth", 0.0, 60.0, 60.0},
    {"key_hpf_hz", "Hz", "high-pass on what the detector hears (its own input or the sidechain key); 20 = off", 20.0, 2000.0, 20.0},
    {"key_listen", "bool", "hear the detector signal (the filtered key) instead of the compressed audio, for setting the key filter", 0.0, 1.0, 0.0},
};

constexpr ParamSpec k_deesser_params[] = {
    {"freq", "Hz", "split frequency", 2000.0, 12000.0, 6000.0},
    {"threshold_db", "dB", "sibilance threshold", -60.0, 0.0, -30.0},
    {"amount_db", "dB", "maximum reduction", 0.0, 24.0, 8.0},
};

constexpr ParamSpec k_limiter_params[] = {
    {"gain_db", "dB", "input gain", -12.0, 24.0, 0.0},
    {"ceiling_db", "dB", "output ceiling", -12.0, 0.0, -1.0},
    {"release_ms", "ms", "release time", 10.0, 1000.0, 120.0},
};

constexpr ParamSpec k_reverb_params[] = {
    {"size", "", "room dimensions: bigger spaces have sparser, later echoes (in classic it also sets the decay)", 0.0, 1.0, 0.6},
    {"damping", "", "how much faster the highs die than the lows", 0.0, 1.0, 0.4},
    {"predelay_ms", "ms", "gap before the reverb starts, keeps the dry sound clear (when predelay_sync is 0)", 0.0, 500.0, 20.0},
    {"low_cut", "Hz", "high-pass on the reverb: keeps the low end clean", 20.0, 1000.0, 200.0},
    {"width", "", "stereo width of the reverb", 0.0, 1.0, 1.0},
    {"mix", "", "dry/wet (use 1.0 on a send bus)", 0.0, 1.0, 0.2},
    {"algo", "enum", "0 classic (the original), 1 plate, 2 hall, 3 room, 4 chamber, 5 space (huge, evolving, very long)", 0.0, 5.0, 1.0},
    {"decay_s", "s", "time for the tail to fall 60 dB (not used by classic, where size sets it)", 0.1, 100.0, 1.8},
    {"predelay_sync", "beats", "pre-delay locked to the tempo in beats (0.25 = 1/16, 0.125 = 1/32); 0 = use predelay_ms", 0.0, 1.0, 0.0},
    {"high_cut", "Hz", "low-pass on the reverb: darker, further away; 20 kHz = off", 1000.0, 20000.0, 20000.0},
    {"mod_depth", "", "movement in the tail: smooths metallic ringing, chorus-like when high", 0.0, 1.0, 0.3},
    {"mod_rate", "Hz", "speed of that movement", 0.05, 5.0, 0.6},
    {"early", "", "early reflections against the tail: 0 tail only, 0.5 both, 1 reflections only", 0.0, 1.0, 0.5},
    {"duck", "", "reverb ducks while the dry signal plays and blooms in the gaps (1 = up to 24 dB)", 0.0, 1.0, 0.0},
};

constexpr ParamSpec k_amp_params[] = {
    {"model", "enum", "0 clean, 1 crunch, 2 high gain", 0.0, 2.0, 1.0},
    {"gain_db", "dB", "preamp gain", 0.0, 48.0, 24.0},
    {"bass", "dB", "tone stack bass", -12.0, 12.0, 0.0},
    {"mid", "dB", "tone stack mid", -12.0, 12.0, 0.0},
    {"treble", "dB", "tone stack treble", -12.0, 12.0, 0.0},
    {"presence", "dB", "presence (4 kHz)", -12.0, 12.0, 0.0},
    {"cab", "bool", "speaker cabinet on/off", 0.0, 1.0, 1.0},
    {"level_db", "dB", "output level", -36.0, 12.0, -10.0},
};

constexpr ParamSpec k_multiband_params[] = {
    {"low_freq", "Hz", "low/mid crossover", 40.0, 500.0, 150.0},
    {"high_freq", "Hz", "mid/high crossover", 800.0, 10000.0, 3000.0},
    {"low_threshold_db", "dB", "low band threshold", -60.0, 0.0, -20.0},
    {"low_ratio", ":1", "low band ratio", 1.0, 10.0, 2.0},
    {"low_gain_db", "dB", "low band output gain", -12.0, 12.0, 0.0},
    {"mid_threshold_db", "dB", "mid band threshold", -60.0, 0.0, -20.0},
    {"mid_ratio", ":1", "mid band ratio", 1.0, 10.0, 2.0},
    {"mid_gain_db", "dB", "mid band output gain", -12.0, 12.0, 0.0},
    {"high_threshold_db", "dB", "high band threshold", -60.0, 0.0, -20.0},
    {"high_ratio", ":1", "high band ratio", 1.0, 10.0, 2.0},
    {"high_gain_db", "dB", "high band output gain", -12.0, 12.0, 0.0},
    {"attack_ms", "ms", "attack (all bands)", 0.5, 200.0, 15.0},
    {"release_ms", "ms", "release (all bands)", 20.0, 1000.0, 150.0},
};

constexpr ParamSpec k_imager_params[] = {
    {"width", "", "side level multiplier", 0.0, 2.0, 1.0},
    {"mono_below", "Hz", "make everything below this mono; 0 = off", 0.0, 400.0, 0.0},
    {"output_db", "dB", "output trim", -12.0, 12.0, 0.0},
};

constexpr ParamSpec k_transient_params[] = {
    {"attack_db", "dB", "boost or soften the hit", -12.0, 12.0, 0.0},
    {"sustain_db", "dB", "lengthen or shorten the tail", -12.0, 12.0, 0.0},
};

constexpr ParamSpec k_chorus_params[] = {
    {"rate_hz", "Hz", "modulation rate", 0.05, 8.0, 0.8},
    {"depth_ms", "ms", "modulation depth", 0.0, 10.0, 3.0},
    {"delay_ms", "ms", "base delay", 1.0, 40.0, 12.0},
    {"feedback", "", "feedback", 0.0, 0.9, 0.0},
    {"mix", "", "wet level", 0.0, 1.0, 0.4},
};

constexpr ParamSpec k_tune_params[] = {
    {"mode", "enum", "0 live: no added latency, for tracking through it. 1 mix: looks ahead 10-20 ms for cleaner note starts", 0.0, 1.0, 0.0},
    {"voice", "enum", "pitch range the detector searches: 0 low (bass/baritone 60-440 Hz), 1 mid (alto/tenor 90-720 Hz), 2 high (soprano 140-1200 Hz), 3 instrument (60-1200 Hz)", 0.0, 3.0, 1.0},
    {"follow_project", "bool", "use the project's key and scale; off = use key and scale below", 0.0, 1.0, 1.0},
    {"key", "enum", "root note 0-11 (C=0 … B=11), or by name: \"A\", \"Bb\", \"F#\"", 0.0, 11.0, 0.0},
    {"scale", "enum", "0 major, 1 minor, 2 chromatic, 3 dorian, 4 phrygian, 5 lydian, 6 mixolydian, 7 locrian, 8 major_pentatonic, 9 minor_pentatonic, 10 blues, 11 harmonic_minor, 12 melodic_minor, 13 custom (the note_* switches); settable by name", 0.0, 13.0, 0.0},
    {"speed_ms", "ms", "retune speed: 0 = instant and robotic, 10-30 tight, 50-120 natural, 400 barely steering", 0.0, 400.0, 20.0},
    {"humanize", "", "slows the correction on notes that are held, so sustained notes keep their life while short notes are still caught", 0.0, 1.0, 0.3},
    {"vibrato", "", "how much of the singer's own vibrato survives: 1 keep, 0.5 reduce, 0 flatten", 0.0, 1.0, 1.0},
    {"amount", "", "how far each note is moved toward its target: 1 = all the way", 0.0, 1.0, 1.0},
    {"tolerance", "cents", "notes sung this close to their target are left exactly as sung", 0.0, 50.0, 0.0},
    {"transpose", "st", "shift the whole voice in semitones (formants stay unless formant_follow)", -12.0, 12.0, 0.0},
    {"fine", "cents", "fine transpose", -100.0, 100.0, 0.0},
    {"reference_hz", "Hz", "tuning reference: the frequency of A4", 415.0, 466.0, 440.0},
    {"formant", "st", "formant shift (throat length): negative = bigger, darker voice; positive = smaller, brighter", -12.0, 12.0, 0.0},
    {"formant_follow", "bool", "formants move with the pitch correction (like speeding a tape up) instead of staying put", 0.0, 1.0, 0.0},
    {"vib_depth", "cents", "added vibrato depth; 0 = none", 0.0, 100.0, 0.0},
    {"vib_rate_hz", "Hz", "added vibrato rate", 3.0, 9.0, 5.5},
    {"vib_delay_ms", "ms", "how long a note is held before the added vibrato comes in", 0.0, 2000.0, 350.0},
    {"mix", "", "dry/wet", 0.0, 1.0, 1.0},
    {"output_db", "dB", "output trim", -24.0, 12.0, 0.0},
    {"hard_tune", "bool", "the hard-tuned effect in one switch: speed 0, humanize 0, amount 100 %, vibrato flattened, whatever the knobs say", 0.0, 1.0, 0.0},
    {"midi_target", "bool", "MIDI notes arriving on the track (live, or from the track named with vocal_tune midi_from) are the only targets while held, in whichever octave is nearest; with no note held the scale applies", 0.0, 1.0, 0.0},
    {"range_low", "note", "lowest note (MIDI number) that is corrected; below it the voice passes as sung", 24.0, 108.0, 24.0},
    {"range_high", "note", "highest note (MIDI number) that is corrected", 24.0, 108.0, 108.0},
    {"note_c", "enum", "custom scale: 0 off (never a target), 1 on (a target), 2 bypass (sung near this note it is left exactly as sung)", 0.0, 2.0, 1.0},
    {"note_cs", "enum", "custom scale: 0 off (never a target), 1 on (a target), 2 bypass (sung near this note it is left exactly as sung)", 0.0, 2.0, 1.0},
    {"note_d", "enum", "custom scale: 0 off (never a target), 1 on (a target), 2 bypass (sung near this note it is left exactly as sung)", 0.0, 2.0, 1.0},
    {"note_ds", "enum", "custom scale: 0 off (never a target), 1 on (a target), 2 bypass (sung near this note it is left exactly as sung)", 0.0, 2.0, 1.0},
    {"note_e", "enum", "custom scale: 0 off (never a target), 1 on (a target), 2 bypass (sung near this note it is left exactly as sung)", 0.0, 2.0, 1.0},
    {"note_f", "enum", "custom scale: 0 off (never a target), 1 on (a target), 2 bypass (sung near this note it is left exactly as sung)", 0.0, 2.0, 1.0},
    {"note_fs", "enum", "custom scale: 0 off (never a target), 1 on (a target), 2 bypass (sung near this note it is left exactly as sung)", 0.0, 2.0, 1.0},
    {"note_g", "enum", "custom scale: 0 off (never a target), 1 on (a target), 2 bypass (sung near this note it is left exactly as sung)", 0.0, 2.0, 1.0},
    {"note_gs", "enum", "custom scale: 0 off (never a target), 1 on (a target), 2 bypass (sung near this note it is left exactly as sung)", 0.0, 2.0, 1.0},
    {"note_a", "enum", "custom scale: 0 off (never a target), 1 on (a target), 2 bypass (sung near this note it is left exactly as sung)", 0.0, 2.0, 1.0},
    {"note_as", "enum", "custom scale: 0 off (never a target), 1 on (a target), 2 bypass (sung near this note it is left exactly as sung)", 0.0, 2.0, 1.0},
    {"note_b", "enum", "custom scale: 0 off (never a target), 1 on (a target), 2 bypass (sung near this note it is left exactly as sung)", 0.0, 2.0, 1.0},
    {"detune", "cents", "offset of the whole target grid from the reference, for a track that was recorded sharp or flat", -100.0, 100.0, 0.0},
};

constexpr ParamSpec k_click_params[] = {
    {"sound", "enum", "0 Beep (sine, like the transport metronome), 1 Wood (wood block), 2 Tick (short and bright, cuts through loud headphones), 3 Bell (low clang)", 0.0, 3.0, 0.0},
    {"accent", "bool", "1 = the first beat of every bar is louder and higher", 0.0, 1.0, 1.0},
    {"accent_db", "dB", "how much louder the first beat of the bar is", 0.0, 12.0, 6.0},
    {"subdivision", "", "clicks per beat: 1 beats only, 2 eighths in 4/4, 3 triplets, 4 sixteenths (subdivisions are quieter)", 1.0, 4.0, 1.0},
    {"level_db", "dB", "level of a beat click (the fader comes after this)", -36.0, 6.0, -6.0},
};

constexpr ParamSpec k_fet_params[] = {
    {"input_db", "dB", "drive into the fixed threshold: more input means more compression and more colour", -12.0, 36.0, 6.0},
    {"output_db", "dB", "output level after compression", -36.0, 12.0, 0.0},
    {"attack_us", "us", "attack in microseconds: 20 grabs the very front of a transient, 800 lets some snap through", 20.0, 800.0, 200.0},
    {"release_ms", "ms", "release: 50 ms is the fast, breathing setting, 1100 ms the smooth one", 50.0, 1100.0, 250.0},
    {"ratio", ":1", "4, 8, 12 or 20 (snaps to the nearest)", 4.0, 20.0, 4.0},
    {"all", "bool", "all ratios at once: harder than 20:1 with an odd knee that over-compresses loud hits, slower attack, faster release, more distortion and pumping (drum smash)", 0.0, 1.0, 0.0},
    {"mix", "", "dry/wet; below 1 is parallel compression", 0.0, 1.0, 1.0},
};

constexpr ParamSpec k_opto_params[] = {
    {"peak_reduction", "", "how hard the light cell is driven; the only compression control (0 = none)", 0.0, 1.0, 0.4},
    {"gain_db", "dB", "make-up gain", -12.0, 30.0, 0.0},
    {"limit", "bool", "0 compress (gentle ratio, wide knee), 1 limit (higher ratio, firmer knee)", 0.0, 1.0, 0.0},
    {"warmth", "", "tube colour of the output stage, mostly even harmonics: 0 clean, 1 obvious", 0.0, 1.0, 0.3},
    {"mix", "", "dry/wet", 0.0, 1.0, 1.0},
};

constexpr ParamSpec k_buscomp_params[] = {
    {"threshold_db", "dB", "level above which gain reduction starts", -40.0, 0.0, -10.0},
    {"ratio", ":1", "2, 4 or 10 (snaps to the nearest)", 2.0, 10.0, 4.0},
    {"attack_ms", "ms", "0.1, 0.3, 1, 3, 10 or 30 ms (snaps to the nearest); 10-30 keeps the punch on a mix", 0.1, 30.0, 10.0},
    {"release_s", "s", "0.1, 0.3, 0.6 or 1.2 s (snaps to the nearest); ignored while auto_release is on", 0.1, 1.2, 0.6},
    {"auto_release", "bool", "program-dependent release: fast after single hits, slow under sustained compression (the usual mix-bus setting)", 0.0, 1.0, 1.0},
    {"makeup_db", "dB", "make-up gain", -6.0, 18.0, 0.0},
    {"mix", "", "dry/wet; below 1 is parallel compression", 0.0, 1.0, 1.0},
    {"sc_hpf_hz", "Hz", "high-pass on what the detector hears (its input or the sidechain key); 20 = off, 60-150 stops kick and bass pumping the mix", 20.0, 500.0, 20.0},
};

constexpr ParamSpec k_clipper_params[] = {
    {"input_db", "dB", "drive into the clipper", -12.0, 24.0, 0.0},
    {"ceiling_db", "dB", "nothing comes out above this (before the output trim)", -24.0, 0.0, -1.0},
    {"shape", "", "0 hard clip, up to 1 soft: the width of the knee below the ceiling", 0.0, 1.0, 0.3},
    {"output_db", "dB", "output trim after clipping", -24.0, 6.0, 0.0},
    {"delta", "bool", "hear only what is being clipped off (input minus output), to set the drive by ear", 0.0, 1.0, 0.0},
};

constexpr ParamSpec k_utility_params[] = {
    {"gain_db", "dB", "level trim", -24.0, 24.0, 0.0},
    {"delay_ms", "ms", "delay this track by up to 20 ms, to line a close mic up with a far one (1 ms is about 34 cm)", 0.0, 20.0, 0.0},
    {"polarity", "enum", "polarity: 0 normal, 1 flipped, 2 left flipped, 3 right flipped", 0.0, 3.0, 0.0},
    {"mono", "enum", "channels: 0 stereo, 1 mono", 0.0, 1.0, 0.0},
};

constexpr ParamSpec k_tubeeq_params[] = {
    {"low_freq", "enum", "low section frequency: 0 = 20 Hz, 1 = 30 Hz, 2 = 60 Hz, 3 = 100 Hz", 0.0, 3.0, 2.0},
    {"low_boost_db", "dB", "low shelf boost at low_freq", 0.0, 12.0, 3.0},
    {"low_atten_db", "dB", "cut shelf above low_freq (on its own a 10 dB setting cuts about 6 dB); with the boost it tightens the low end: bottom up, mud down", 0.0, 12.0, 2.0},
    {"high_freq", "enum", "high boost frequency: 0 = 3k, 1 = 4k, 2 = 5k, 3 = 8k, 4 = 10k, 5 = 12k, 6 = 16k", 0.0, 6.0, 4.0},
    {"high_boost_db", "dB", "high bell boost at high_freq", 0.0, 12.0, 2.0},
    {"high_bw", "", "high boost width: 0 sharp, 1 broad", 0.0, 1.0, 0.6},
    {"high_atten_freq", "enum", "high cut shelf frequency: 0 = 5k, 1 = 10k, 2 = 20k", 0.0, 2.0, 2.0},
    {"high_atten_db", "dB", "high shelf cut at high_atten_freq", 0.0, 12.0, 0.0},
    {"drive", "", "tube warmth: subtle even harmonics, more on louder signals", 0.0, 1.0, 0.25},
    {"output_db", "dB", "output level", -12.0, 12.0, 0.0},
};

constexpr ParamSpec k_shimmer_params[] = {
    {"decay_s", "s", "time for the tail to die away", 0.3, 40.0, 6.0},
    {"size", "", "size of the space", 0.0, 1.0, 0.8},
    {"damping", "", "high-frequency damping", 0.0, 1.0, 0.3},
    {"shimmer", "", "how much of the tail is fed back pitch-shifted: the rising halo", 0.0, 1.0, 0.4},
    {"pitch", "enum", "0 octave up, 1 fifth up, 2 two octaves up, 3 octave down", 0.0, 3.0, 0.0},
    {"mod", "", "slow movement inside the tail", 0.0, 1.0, 0.3},
    {"freeze", "bool", "hold the current tail and stop taking new sound", 0.0, 1.0, 0.0},
    {"predelay_ms", "ms", "pre-delay", 0.0, 250.0, 20.0},
    {"low_cut", "Hz", "high-pass on the wet signal", 20.0, 1000.0, 180.0},
    {"mix", "", "dry/wet (use 1.0 on a bus)", 0.0, 1.0, 0.3},
};

constexpr ParamSpec k_ott_params[] = {
    {"amount", "", "depth of both the downward and the upward compression", 0.0, 1.0, 0.5},
    {"attack_ms", "ms", "attack (the low band is slower, the high band faster)", 0.1, 200.0, 10.0},
    {"release_ms", "ms", "release", 10.0, 2000.0, 120.0},
    {"makeup_db", "dB", "output gain", -12.0, 24.0, 0.0},
    {"mix", "", "dry/wet", 0.0, 1.0, 1.0},
};

constexpr ParamSpec k_distortion_params[] = {
    {"type", "enum", "0 soft (tape), 1 tube, 2 hard clip, 3 fuzz, 4 fold, 5 bitcrush, 6 diode, 7 sine fold, 8 downsample, 9 asymmetric", 0.0, 9.0, 1.0},
    {"drive_db", "dB", "drive; the output is level-compensated", 0.0, 36.0, 12.0},
    {"tone_hz", "Hz", "low-pass after the shaper", 500.0, 20000.0, 20000.0},
    {"mix", "", "dry/wet", 0.0, 1.0, 1.0},
    {"pre_hz", "Hz", "high-pass before the shaper", 20.0, 2000.0, 20.0},
    {"dynamics", "", "1 = output follows the input's level, so drive changes tone and not loudness", 0.0, 1.0, 0.0},
    {"quality", "enum", "oversampling: 0 off (the original sound), 1 2x, 2 4x. Takes out the harsh fizz hard drive makes on high notes; adds under 1 ms of delay (compensated)", 0.0, 2.0, 0.0},
    {"bands", "bool", "multiband: split at low_hz and high_hz and drive each band on its own", 0.0, 1.0, 0.0},
    {"low_hz", "Hz", "multiband: low/mid split", 40.0, 1000.0, 150.0},
    {"high_hz", "Hz", "multiband: mid/high split", 1000.0, 12000.0, 3000.0},
    {"low_db", "dB", "multiband: low band drive, relative to drive_db", -36.0, 12.0, -12.0},
    {"high_db", "dB", "multiband: high band drive, relative to drive_db", -36.0, 12.0, -6.0},
};

constexpr ParamSpec k_shifter_params[] = {
    {"shift_hz", "Hz", "shift every partial by this many Hz (not a pitch shift). Small values = endless phasing", -2000.0, 2000.0, 20.0},
    {"mode", "enum", "0 frequency shift, 1 ring modulator", 0.0, 1.0, 0.0},
    {"feedback", "", "feedback", 0.0, 0.9, 0.0},
    {"spread", "", "1 = the right channel shifts the opposite way", 0.0, 1.0, 0.0},
    {"mix", "", "dry/wet", 0.0, 1.0, 0.5},
};

constexpr ParamSpec k_gater_params[] = {
    {"rate", "enum", "cycle length: 1 = 4 bars, 2 = 2 bars, 3 = 1 bar, 4 = 1/2, 5 = 1/2t, 6 = 1/4d, 7 = 1/4, 8 = 1/4t, 9 = 1/8d, 10 = 1/8, 11 = 1/8t, 12 = 1/16d, 13 = 1/16, 14 = 1/16t, 15 = 1/32", 1.0, 15.0, 13.0},
    {"pattern", "enum", "16-step pattern: 0 eighths, 1 sixteenths, 2 offbeat, 3 gallop, 4 tresillo, 5 syncopated, 6 broken, 7 rolling", 0.0, 7.0, 3.0},
    {"depth", "", "how far closed steps are turned down", 0.0, 1.0, 1.0},
    {"smooth", "", "edge softness", 0.0, 1.0, 0.1},
    {"mix", "", "dry/wet", 0.0, 1.0, 1.0},
};

constexpr ParamSpec k_autowah_params[] = {
    {"low_hz", "Hz", "where the filter sits with no signal", 100.0, 2000.0, 350.0},
    {"range", "oct.", "octaves the filter travels at full level", 0.0, 5.0, 2.5},
    {"sensitivity", "", "how easily playing opens it", 0.0, 1.0, 0.5},
    {"res", "", "resonance: the quack", 0.0, 1.0, 0.55},
    {"direction", "enum", "0 up (opens when you play hard), 1 down", 0.0, 1.0, 0.0},
    {"type", "enum", "0 band-pass (classic wah), 1 low-pass (keeps the low end)", 0.0, 1.0, 0.0},
    {"speed_ms", "ms", "how fast it falls back", 5.0, 1000.0, 120.0},
    {"mix", "", "dry/wet", 0.0, 1.0, 1.0},
};

constexpr ParamSpec k_pump_params[] = {
    {"rate", "enum", "cycle length: 1 = 4 bars, 2 = 2 bars, 3 = 1 bar, 4 = 1/2, 5 = 1/2t, 6 = 1/4d, 7 = 1/4, 8 = 1/4t, 9 = 1/8d, 10 = 1/8, 11 = 1/8t, 12 = 1/16d, 13 = 1/16, 14 = 1/16t, 15 = 1/32", 1.0, 15.0, 7.0},
    {"shape", "enum", "0 sidechain (duck on the beat), 1 hard duck, 2 swell, 3 reverse, 4 offbeat, 5 chop, 6 tremolo", 0.0, 6.0, 0.0},
    {"depth", "", "how far it ducks", 0.0, 1.0, 0.8},
    {"smooth", "", "edge softness", 0.0, 1.0, 0.2},
    {"mix", "", "dry/wet", 0.0, 1.0, 1.0},
    {"trigger", "enum", "0 tempo, 1 sidechain (ducks when its sidechain source plays, e.g. the kick, instead of on the beat)", 0.0, 1.0, 0.0},
};

constexpr ParamSpec k_delay_params[] = {
    {"time_ms", "ms", "delay time when sync is 0", 1.0, 2000.0, 350.0},
    {"sync", "beats", "tempo-synced time in beats; 0 = free. 0.25 = 1/16, 0.5 = 1/8, 0.75 = dotted 1/8, 1 = 1/4, 1.5 = dotted 1/4, 1/3 = 1/8 triplet, 2/3 = 1/4 triplet", 0.0, 4.0, 0.0},
    {"feedback", "", "how much of each repeat comes round again: more = more repeats", 0.0, 0.95, 0.35},
    {"ping_pong", "bool", "repeats alternate left and right (any style except space echo)", 0.0, 1.0, 0.0},
    {"low_cut", "Hz", "high-pass inside the loop: each repeat thinner", 20.0, 2000.0, 150.0},
    {"high_cut", "Hz", "low-pass inside the loop: each repeat darker", 500.0, 20000.0, 7000.0},
    {"mix", "", "dry/wet (use 1.0 on a send bus)", 0.0, 1.0, 0.25},
    {"style", "enum", "0 digital, 1 tape, 2 analog, 3 space echo, 4 ping-pong", 0.0, 4.0, 0.0},
    {"feel", "%", "swing between repeat pairs: + lays the second back (33 = triplet swing), - pushes it", -50.0, 50.0, 0.0},
    {"saturation", "", "drive inside the loop: repeats thicken and compress, and high feedback stays under control", 0.0, 1.0, 0.0},
    {"wobble", "", "wow and flutter: slow and fast pitch drift on the repeats", 0.0, 1.0, 0.0},
    {"duck", "", "repeats duck while the dry signal plays and come back in the gaps (1 = up to 24 dB)", 0.0, 1.0, 0.0},
    {"width", "", "stereo width of the repeats: 0 mono, 1 as is, 2 extra wide", 0.0, 2.0, 1.0},
    {"heads", "enum", "space echo playback heads: 0 '1', 1 '2', 2 '3', 3 '1+2', 4 '2+3', 5 '1+3', 6 '1+2+3' (multiples of the time)", 0.0, 6.0, 6.0},
};

constexpr ParamSpec k_phaser_params[] = {
    {"stages", "stages", "all-pass stages: 2 is subtle, 4-6 the classic swirl, 8-12 deep and vocal", 2.0, 12.0, 6.0},
    {"rate_hz", "Hz", "sweep rate when sync is 0", 0.02, 10.0, 0.4},
    {"sync", "beats", "sweep cycle locked to the song in beats (1 = a quarter note, 4 = a bar); 0 = free", 0.0, 16.0, 0.0},
    {"depth", "", "how far the notches sweep (up to ±2.5 octaves)", 0.0, 1.0, 0.7},
    {"feedback", "", "resonance: sharper, ringing notches; negative moves them", -0.9, 0.9, 0.3},
    {"center_hz", "Hz", "middle of the sweep", 100.0, 4000.0, 800.0},
    {"spread", "deg", "right channel's sweep offset; 0 = mono, 180 = opposite", 0.0, 180.0, 90.0},
    {"mix", "", "dry/wet; 0.5 gives the deepest notches", 0.0, 1.0, 0.5},
};

constexpr ParamSpec k_flanger_params[] = {
    {"delay_ms", "ms", "longest delay of the sweep (sets how low the comb reaches)", 0.1, 10.0, 2.5},
    {"rate_hz", "Hz", "sweep rate when sync is 0", 0.02, 10.0, 0.25},
    {"sync", "beats", "sweep cycle locked to the song in beats; 0 = free", 0.0, 16.0, 0.0},
    {"depth", "", "how far the delay sweeps down from delay_ms", 0.0, 1.0, 0.8},
    {"feedback", "", "resonance; positive is metallic, negative hollow", -0.95, 0.95, 0.5},
    {"through_zero", "bool", "tape-style flanging: the sweep passes through zero for the deep cancellation (adds 10 ms of latency, compensated)", 0.0, 1.0, 0.0},
    {"spread", "deg", "right channel's sweep offset; 0 = mono jet, 90 = wide", 0.0, 180.0, 0.0},
    {"mix", "", "dry/wet; 0.5 gives the deepest comb", 0.0, 1.0, 0.5},
};

constexpr ParamSpec k_tremolo_params[] = {
    {"rate_hz", "Hz", "speed when sync is 0", 0.05, 20.0, 4.0},
    {"sync", "beats", "cycle locked to the song in beats (0.5 = 1/8, 0.25 = 1/16); 0 = free", 0.0, 16.0, 0.0},
    {"depth", "", "how far the level dips; 1 = all the way to silence", 0.0, 1.0, 0.6},
    {"shape", "enum", "0 sine, 1 triangle, 2 square (choppy), 3 saw (falling)", 0.0, 3.0, 0.0},
    {"phase", "deg", "right channel's offset; 0 = tremolo, 180 = auto-pan", 0.0, 180.0, 0.0},
    {"smooth_ms", "ms", "rounds the corners of the square and saw so they do not click", 0.0, 20.0, 2.0},
    {"mix", "", "dry/wet", 0.0, 1.0, 1.0},
};

constexpr ParamSpec k_rider_params[] = {
    {"target_db", "dB", "the level the voice is ridden toward (RMS dBFS; about where it sits in the mix before compression)", -40.0, -6.0, -18.0},
    {"range_db", "dB", "the most it will boost or cut", 0.0, 18.0, 6.0},
    {"speed_ms", "ms", "how quickly it rides: 50-150 follows words, 200-400 follows phrases, 1000+ only slow drifts", 20.0, 2000.0, 250.0},
    {"gate_db", "dB", "below this the input is breath, noise or silence: never boosted", -80.0, -20.0, -50.0},
    {"output_db", "dB", "output trim", -12.0, 12.0, 0.0},
    {"voice_only", "bool", "measure through an 80 Hz high-pass so rumble and pops do not count", 0.0, 1.0, 1.0},
};

constexpr ParamSpec k_voice_params[] = {
    {"pitch", "st", "pitch shift in semitones (fractions allowed): -12 an octave down, +12 an octave up", -12.0, 12.0, 0.0},
    {"formant", "st", "formant shift (throat size), independent of pitch: negative = bigger, darker, more male; positive = smaller, brighter, more female/childlike", -12.0, 12.0, 0.0},
    {"quantize", "bool", "snap the shifted voice to the nearest note of the key, so a shifted part stays in tune", 0.0, 1.0, 0.0},
    {"follow_project", "bool", "quantize to the project's key and scale; off = key and scale below", 0.0, 1.0, 1.0},
    {"key", "enum", "root note 0-11 (C=0 … B=11) for quantize when not following the project; settable by name (\"A\", \"Bb\")", 0.0, 11.0, 0.0},
    {"scale", "enum", "scale for quantize when not following the project: 0 major, 1 minor, 2 chromatic, 3 dorian … 12 melodic_minor (the Vocal Tune scales); settable by name", 0.0, 12.0, 0.0},
    {"robot", "bool", "robot: flatten every note onto robot_note (nearest octave to the shifted voice), stepped, no vibrato", 0.0, 1.0, 0.0},
    {"robot_note", "enum", "the one note robot mode sings, 0-11 (C=0 … A=9 … B=11); settable by name", 0.0, 11.0, 9.0},
    {"drive_db", "dB", "saturation after the shift for grit and character; 0 = clean", 0.0, 24.0, 0.0},
    {"mix", "", "dry/wet: 1 = only the shifted voice; 0.5 blends it with the original (doubles)", 0.0, 1.0, 1.0},
    {"output_db", "dB", "output trim", -24.0, 12.0, 0.0},
    {"mode", "enum", "0 live: no latency, sing through it. 1 mix: 10-20 ms look-ahead for cleaner note starts", 0.0, 1.0, 0.0},
    {"voice", "enum", "pitch range the detector searches: 0 low (60-440 Hz), 1 mid (90-720 Hz), 2 high (140-1200 Hz), 3 instrument; set it to the singer's register if the shift jumps an octave", 0.0, 3.0, 1.0},
};

constexpr ParamSpec k_vocoder_params[] = {
    {"carrier", "enum", "what speaks: synth (the built-in one) or sidechain (another track, set with fx_sidechain; falls back to the synth while nothing is routed)", 0.0, 1.0, 0.0},
    {"notes", "enum", "where the synth's notes come from: follow (the voice's own pitch, on the key), chord (one held chord on root), midi (played live, or another track's notes via midi_from), harmony (chords from the key that change only when the sung note leaves the chord: steady under any voice)", 0.0, 3.0, 3.0},
    {"chord", "enum", "what is stacked on each note in follow and chord: unison, octave, fifth, triad, seventh, open. Triads and sevenths are built from the key's own notes", 0.0, 5.0, 3.0},
    {"root", "note", "the note the held chord sits on (notes = chord)", 24.0, 84.0, 48.0},
    {"octave", "oct", "moves the carrier up or down whole octaves", -2.0, 2.0, 0.0},
    {"snap", "", "follow: 1 lands every sung note on the key (the robot), 0 glides exactly with the voice", 0.0, 1.0, 1.0},
    {"glide_ms", "ms", "how fast the carrier moves between notes", 1.0, 500.0, 25.0},
    {"follow_project", "bool", "use the project's key and scale", 0.0, 1.0, 1.0},
    {"key", "enum", "root of the scale, C = 0 (when not following the project)", 0.0, 11.0, 0.0},
    {"scale", "enum", "major, minor, chromatic, dorian, phrygian, lydian, mixolydian, locrian, major_pentatonic, minor_pentatonic, blues, harmonic_minor, melodic_minor", 0.0, 12.0, 0.0},
    {"wave", "enum", "synth wave: saw, square, pulse (narrow, reedy, the most readable), super (five detuned saws)", 0.0, 3.0, 3.0},
    {"detune", "", "spread of the unison voices", 0.0, 1.0, 0.3},
    {"noise", "", "breath: crossfades the synth toward noise; 1 is a pure whisper with no notes in it", 0.0, 1.0, 0.04},
    {"bands", "bands", "how many bands: 8-12 is the vintage robot, 20 and up reads like speech", 8.0, 32.0, 20.0},
    {"low_hz", "Hz", "bottom of the band range", 50.0, 500.0, 90.0},
    {"high_hz", "Hz", "top of the band range", 2000.0, 16000.0, 9000.0},
    {"formant", "st", "slides the voice's shape up (smaller, younger) or down (bigger, darker) without changing the notes", -12.0, 12.0, 0.0},
    {"sharpness", "", "how narrow each band is: low is smooth and blurred, high rings", 0.0, 1.0, 0.5},
    {"clarity", "", "levels the carrier band by band so the words come through whatever the carrier is; 0 keeps the carrier's own tone", 0.0, 1.0, 0.6},
    {"consonants", "", "noise takes over from the carrier on S, T, K and breaths", 0.0, 1.0, 0.6},
    {"attack_ms", "ms", "how fast the bands open", 0.5, 100.0, 3.0},
    {"release_ms", "ms", "how fast they close; long smears the words into a pad", 5.0, 2000.0, 60.0},
    {"freeze", "bool", "hold the vowel that is sounding now", 0.0, 1.0, 0.0},
    {"gate_db", "dB", "voice level under which the carrier shuts (keeps spill and room noise from playing it)", -90.0, -20.0, -60.0},
    {"tilt_db", "dB", "tone: darker below 0, brighter above", -12.0, 12.0, 0.0},
    {"width", "", "spreads neighbouring bands left and right", 0.0, 1.0, 0.35},
    {"mix", "", "dry voice to vocoded", 0.0, 1.0, 1.0},
    {"output_db", "dB", "output level", -24.0, 24.0, 0.0},
};

constexpr ParamSpec k_synth_params[] = {
    {"wave", "enum", "0 saw, 1 square, 2 sine, 3 triangle", 0.0, 3.0, 0.0},
    {"attack_ms", "ms", "amp attack", 0.5, 2000.0, 5.0},
    {"decay_ms", "ms", "amp decay", 1.0, 4000.0, 200.0},
    {"sustain", "", "amp sustain", 0.0, 1.0, 0.7},
    {"release_ms", "ms", "amp release", 1.0, 5000.0, 250.0},
    {"cutoff", "Hz", "filter cutoff", 60.0, 18000.0, 6000.0},
    {"resonance", "Q", "filter resonance", 0.3, 8.0, 0.8},
    {"gain_db", "dB", "output level", -36.0, 6.0, -12.0},
};

constexpr ParamSpec k_drums_params[] = {
    {"kit", "enum", "0 Studio, 1 Deep (long low kick), 2 Electro (hard, bright), 3 Dusty (short, dark)", 0.0, 3.0, 0.0},
    {"tune_st", "st", "tune the whole kit", -12.0, 12.0, 0.0},
    {"decay", "", "decay time multiplier: under 1 tighter, over 1 longer", 0.3, 2.5, 1.0},
    {"tone", "", "darker (-) or brighter (+) noise and cymbals", -1.0, 1.0, 0.0},
    {"drive", "", "saturation on the kit", 0.0, 1.0, 0.15},
    {"kick_db", "dB", "kick level", -24.0, 12.0, 0.0},
    {"snare_db", "dB", "snare, clap and rim level", -24.0, 12.0, 0.0},
    {"hats_db", "dB", "closed and open hat level", -24.0, 12.0, 0.0},
    {"toms_db", "dB", "tom level", -24.0, 12.0, 0.0},
    {"cymbals_db", "dB", "crash and ride level", -24.0, 12.0, 0.0},
    {"perc_db", "dB", "perc level", -24.0, 12.0, 0.0},
    {"gain_db", "dB", "output level", -36.0, 6.0, -6.0},
};

constexpr ParamSpec k_saturator_params[] = {
    {"drive_db", "dB", "input drive into the curve", 0.0, 36.0, 6.0},
    {"mode", "enum", "0 soft, 1 warm, 2 hard clip, 3 fuzz, 4 tube preamp, 5 console, 6 tape, 7 pentode, 8 transistor", 0.0, 8.0, 4.0},
    {"tone_hz", "Hz", "high cut on the saturated signal", 500.0, 20000.0, 20000.0},
    {"mix", "", "dry/wet (parallel saturation below 1)", 0.0, 1.0, 1.0},
    {"output_db", "dB", "output trim", -24.0, 12.0, 0.0},
    {"tilt_db", "dB", "tone tilt around 700 Hz on the saturated signal: negative darker, positive brighter", -6.0, 6.0, 0.0},
    {"low_cut_hz", "Hz", "low cut on the saturated signal; 20 = off", 20.0, 1000.0, 20.0},
    {"punish", "bool", "18 dB of extra drive, for crushed and destroyed sounds", 0.0, 1.0, 0.0},
    {"auto_gain", "bool", "keep the output about as loud as the input whatever the drive", 0.0, 1.0, 1.0},
    {"oversample", "enum", "0 = 2x, 1 = 4x (cleaner top end on hard modes, more CPU)", 0.0, 1.0, 0.0},
};

constexpr ParamSpec k_retro_params[] = {
    {"noise", "", "noise level (crackle, hiss or hum)", 0.0, 1.0, 0.15},
    {"noise_type", "enum", "0 vinyl crackle, 1 tape hiss, 2 hum 50 Hz, 3 hum 60 Hz", 0.0, 3.0, 0.0},
    {"wobble", "", "wow and flutter depth (pitch drift)", 0.0, 1.0, 0.2},
    {"wobble_rate_hz", "Hz", "speed of the slow pitch drift (wow); flutter stays fast", 0.1, 6.0, 0.6},
    {"distort", "", "soft drive", 0.0, 1.0, 0.15},
    {"digital", "", "blend of the bit-crushed, down-sampled signal", 0.0, 1.0, 0.0},
    {"bits", "bits", "bit depth of the digital module", 4.0, 16.0, 10.0},
    {"rate_hz", "Hz", "sample rate of the digital module", 1000.0, 48000.0, 12000.0},
    {"space", "", "short dark room", 0.0, 1.0, 0.1},
    {"magnetic", "", "tape: saturation, head bump, softer top and dropouts", 0.0, 1.0, 0.2},
    {"tone", "", "master tone: negative darker, positive thinner", -1.0, 1.0, -0.15},
    {"magnitude", "", "scales every module at once", 0.0, 1.0, 1.0},
    {"mix", "", "dry/wet", 0.0, 1.0, 1.0},
    {"output_db", "dB", "output level", -12.0, 12.0, 0.0},
};

constexpr ParamSpec k_halftime_params[] = {
    {"mode", "enum", "0 halftime (half speed, an octave down), 1 stutter (repeat the first slice), 2 reverse (each slice played backwards), 3 tape stop (slows to a halt); settable by name", 0.0, 3.0, 0.0},
    {"length_beats", "beats", "the window, synced to the beat grid: 4 = one bar of 4/4, 2 = half a bar, 1 = a beat", 0.25, 8.0, 4.0},
    {"slice_beats", "beats", "stutter / reverse slice: 1 = 1/4 note, 0.5 = 1/8, 0.25 = 1/16, 0.125 = 1/32", 0.0625, 2.0, 0.25},
    {"active", "bool", "effect on; automate it per bar to throw the effect in only where wanted", 0.0, 1.0, 1.0},
    {"pattern", "steps", "which of every eight windows are affected, one bit per window (bit 0 = the first): 255 all, 128 only the 8th, 136 the 4th and 8th; or a string like \"...x...x\"", 0.0, 255.0, 255.0},
    {"mix", "", "dry/wet while the effect is on", 0.0, 1.0, 1.0},
    {"smooth_ms", "ms", "crossfade at every jump, so slices do not click", 1.0, 20.0, 4.0},
};

constexpr ParamSpec k_gate_params[] = {
    {"threshold_db", "dB", "opens above this level", -80.0, 0.0, -45.0},
    {"range_db", "dB", "attenuation when closed", -80.0, 0.0, -40.0},
    {"attack_ms", "ms", "opening time", 0.1, 50.0, 1.0},
    {"hold_ms", "ms", "hold before closing", 0.0, 500.0, 60.0},
    {"release_ms", "ms", "closing time", 5.0, 1000.0, 120.0},
};

constexpr ParamSpec k_bassenh_params[] = {
    {"freq", "Hz", "crossover: harmonics are generated from everything below it", 40.0, 250.0, 100.0},
    {"harmonics", "", "amount of generated harmonics", 0.0, 1.0, 0.5},
    {"bass_db", "dB", "level of the original band below freq", -24.0, 6.0, 0.0},
    {"output_db", "dB", "output level", -12.0, 12.0, 0.0},
};

}  // namespace

const DeviceSpec BUILTIN_DEVICES[kBuiltinDeviceCount] = {
    {"eq", "EQ", "Parametric EQ with up to 24 bands (b1…b24). Each band: on, type (bell, low/high shelf, low/high cut, notch, band-pass, tilt), freq, gain, Q, slope for cuts, stereo placement (stereo/left/right/mid/side) and an optional dynamic range that compresses or expands just that band. Setting any property of a band turns it on; eq_band_add picks a free band for you. Zero latency, minimum phase.", {}, false},
    {"compressor", "Compressor", "Feed-forward stereo-linked compressor with soft knee and parallel mix. Takes a sidechain key from another track or bus (fx_sidechain, or duck for the usual kick-ducks-bass move); key_hpf_hz filters what the detector hears, range_db caps the gain reduction.", k_compressor_params, false},
    {"gate", "Gate", "Noise gate / expander. Takes a sidechain key from another track or bus (fx_sidechain), so one track can open another.", k_gate_params, false},
    {"deesser", "De-esser", "Split-band de-esser: compresses only the band above `freq` when sibilance crosses the threshold.", k_deesser_params, false},
    {"saturator", "Saturator", "Saturation and distortion with nine characters (mode): 0 soft (smooth, the original tape curve), 1 warm (asymmetric, the original tube curve), 2 hard clip, 3 fuzz, 4 tube preamp (even harmonics, rounds the top), 5 console (transformer weight, the lows saturate first), 6 tape (soft top, head bump, glues), 7 pentode (aggressive, bites), 8 transistor (hard, buzzy fuzz). drive_db pushes into the curve; punish adds 18 dB more for destruction. After the curve: tilt_db (dark to bright), low_cut_hz and tone_hz (high cut). mix below 1 for parallel saturation. auto_gain keeps the loudness about the same as drive changes, so judge the colour, not the volume. Oversampled 2x (oversample 0) or 4x (oversample 1).", k_saturator_params, false},
    {"limiter", "Limiter", "Look-ahead brickwall limiter (5 ms). Push `gain_db` into `ceiling_db` for loudness.", k_limiter_params, false},
    {"delay", "Delay", "Styled stereo echo: style 0 digital (clean), 1 tape (saturation, wow and flutter, repeats that darken), 2 analog (dark, a little lo-fi), 3 space echo (three playback heads, pick them with heads), 4 ping-pong. sync > 0 locks time to tempo in beats (0.25 = 1/16, 0.5 = 1/8, 0.75 = dotted 1/8, 1 = 1/4, 1.5 = dotted 1/4, 1/3 = 1/8 triplet). feel swings the repeats, low_cut/high_cut and saturation sit inside the feedback loop, wobble adds wow and flutter, duck turns the repeats down while the dry signal plays (the classic vocal throw), width spreads them.", k_delay_params, false},
    {"reverb", "Reverb", "Algorithmic reverb: algo 1 plate (vocals, snares), 2 hall (big and smooth), 3 room (tight, drums), 4 chamber (dense and warm), 5 space (huge, slowly evolving tails up to 100 s, for pads and ambient washes), 0 classic (the original). decay_s is the time to fall 60 dB; size sets the room's dimensions; predelay_ms (or predelay_sync in beats) keeps the dry sound clear; damping darkens the tail over time, high_cut/low_cut shape it; mod_depth/mod_rate keep long tails moving; early balances reflections against the tail; duck lets it bloom in the gaps.", k_reverb_params, false},
    {"amp", "Amp", "Guitar/bass amp simulator with cabinet. model 0 clean, 1 crunch, 2 high gain. Put it first on a DI guitar or bass; also useful subtly on vocals or keys for grit.", k_amp_params, false},
    {"tonecast", "Tonecast", "Tonecast: an amp and cabinet matched to a recording. tonecast_capture points it at a section of a song where a guitar or bass plays (tonecast_scan finds the sections in a whole song) and captures the rig so a DI through it lands near that tone: a quick match first (fitted gain stages, tight/boost input, sag, a short cabinet response), then a learned amp (a small network read from the section by a pretrained model, or trained from the DI of the same take when there is one); never delay, reverb or modulation. It is a blind match, not a clone: tonecast_describe gives the match score and what limited it. After capture the controls are offsets on the captured tone: gain, bass/mid/treble/presence, tight, cab_blend, level_db, input_db; ab 1 plays the target section at matched loudness. Without a capture it is a plain amp (tonecast_load picks a starting rig: clean, edge, crunch, high gain, fuzz; bass clean, grit, driven). Put it first on a DI guitar or bass.", {}, false},
    {"multiband", "Multiband Compressor", "Three-band compressor (crossovers at low_freq and high_freq). For controlling low end on a bass or the mix bus, taming harsh upper mids only when they jump out, or gluing a master. Takes a sidechain key (fx_sidechain): each band then follows the same band of the key.", k_multiband_params, false},
    {"imager", "Stereo Imager", "Stereo width (mid/side) and bass mono. width 0 = mono, 1 = unchanged, 2 = double the sides. mono_below keeps the low end centred.", k_imager_params, false},
    {"transient", "Transient Shaper", "Level-independent attack and sustain control. More attack for punch on drums, less sustain to dry up room or ring.", k_transient_params, false},
    {"chorus", "Chorus", "Stereo chorus / doubler. Short delay_ms with feedback gets flanger-like; rate near 0.3 with depth 5 thickens pads and backing vocals.", k_chorus_params, false},
    {"tune", "Vocal Tune", "Real-time pitch correction for a lead vocal or any monophonic line, to sing through while tracking or to leave on in the mix. Finds the sung note, moves it to the nearest note of the key (follows the project key unless told otherwise) at speed_ms, and keeps the formants so the voice does not change character. Breaths, consonants and anything within `tolerance` pass untouched. mode live adds no latency; mode mix looks ahead 10-20 ms for cleaner note starts. hard_tune is the robotic stepped effect. key, scale, mode, voice and the note_* switches can be set by name. Put it first in the chain, before compression. Use vocal_tune to set it up in one step; for fixing individual notes of a recorded take use audio_tune instead.", k_tune_params, false},
    {"synth", "Basic Synth", "16-voice subtractive synth. wave 0 saw, 1 square, 2 sine, 3 triangle.", k_synth_params, true},
    {"velune", "Velune", "Flagship wavetable synth: 3 wavetable oscillators (160 tables, unison to 16, warp), sub, noise, 2 multimode filters, 4 envelopes, 4 LFOs, 4 macros, a 32-slot modulation matrix and an effects rack. Program it with synth_patch (presets, partial patches, readable mod rows), read it with synth_describe; synth_presets and synth_tables list what ships. Every control is also a plain parameter for fx_set (osc1_table, filter1_cutoff, env1_attack_ms, lfo1_rate, mod1_src, macro1, fx_reverb_mix ...).", {}, true},
    {"drums", "Drum Kit", "Twelve synthesized drum pads on the General MIDI notes: kick 36, rim 37, snare 38, clap 39, low tom 41, closed hat 42, mid tom 45, open hat 46, high tom 48, crash 49, ride 51, perc 56. kit 0 Studio, 1 Deep, 2 Electro, 3 Dusty. Program it with pattern_set.", k_drums_params, true},
    {"pandrel", "Pandrel", "Signature drum sampler: plays sampled drum kits (acoustic, electronic, percussion, lo-fi) from the kit library. Pads on General MIDI notes (36 kick, 38 snare, 42/46 hats ...), velocity layers, round robins, multi-mic kits with a mic mixer. Load a kit with pandrel_kit_load, read it with pandrel_describe, shape pads with pandrel_pad_set (level, tune, decay, filter, drive, choke ...), mics with pandrel_mic_set. Kit-wide parameters (fx_set): level_db, glue, room, humanize, and the kit bus (bus_low_db, bus_mid_db, bus_presence_db, bus_air_db, parallel, bus_drive). Kits come with produced mixes (pandrel_mix picks one, or raw: the samples as recorded); kit-wide values set while a mix is on move relative to that mix.", {}, true},
    {"chop", "Chop", "Signature vocal chop instrument: a vocal (or any recording) cut into slices by sung note, transient or grid, played from the keyboard. keymap split (default): pads from C2 pick and play a cut, keys from C4 play that cut as a melody, so one hand swaps cuts while the other plays; slices: every key its own slice; keys: one cut across the keyboard. Classic repitch with pitch_lock (the key you press is the note you hear). Gate, one-shot or loop playback, tempo-synced stutter, glide and mono legato, filter with synced wobble, drive, crush, multiband squash, compressor, delay, reverb. Make one with the chop command (from a track, a time range or a file); edit cuts with chop_slice; read it with chop_describe.", {}, true},
    {"delvin", "Delvin", "Signature crate-digging sampler: a crate of short original 60s-80s style records (soul, funk, gospel, Italo disco, quiet storm, bossa, psych and film cues ...), each with its key, tempo, beats and bars. Dig one up with the delvin command and it is cut on its own beats (or bars, half-beats, hits, sung notes) onto pads from C2, tuned to the song's key. Same engine and parameters as Chop: keymap slices (default: every key its own cut, the classic chop), split or keys (one cut played as a melody), gate/one-shot/loop playback, stutter, glide, filter, drive, crush, squash, compressor, delay, reverb. delvin_crate lists the records; chop_slice edits cuts.", {}, true},
    {"sampled", "Core", "Core, the signature sampled-instrument player: plays real recorded instruments from the instrument library (recorded with Vornell Capture, or imported from SFZ with sampled_import_sfz). Load one with sampled_load, read it with sampled_describe (profile, range, strings, articulations and their keyswitches), pick an articulation with sampled_articulation (or play its keyswitch note). Fretted instruments pick strings like a player (hand position, low-fret bias), keep each string monophonic, and turn overlapping notes into hammer-ons, pull-offs and slides. Parameters (fx_set): level_db, tone, release_ms, legato, slide_ms, release_noise, fret_noise, humanize, vel_curve, string_lock, chan_strings, blend.", {}, true},
    {"mirrel", "Mirrel", "Signature analog-style mono/duo synth in the classic 70s American monosynth tradition: 3 band-limited oscillators (triangle, sharktooth, saw, square, wide/narrow pulse, variable; osc 3 doubles as an LFO), sub and noise, a mixer with an overdrive feedback path, a self-oscillating 4-pole ladder low-pass (6-24 dB, drive, key tracking), two snappy ADSRs, two LFOs, a six-row mod matrix with mod-wheel depth, glide, mono or duo paraphonic voicing, an arpeggiator, a 16-step sequencer (accent, glide, tie, rest), output drive, tape delay and spring reverb. Program it with mirrel_patch (presets, params), read it with mirrel_describe; mirrel_presets lists 120+ factory sounds; mirrel_arp and mirrel_seq drive the pattern section.", {}, true},
    {"click", "Click", "The metronome as a track: a click on every beat of the session's tempo and meter maps (an eighth-note click in 17/8, the bar's first beat accented), with its own fader, mute, solo, inserts and output. Add one with click_track_add (its output defaults to the monitor, so it never lands in a mix); shape it with click_set (sound beep/wood/tick/bell, accent, subdivision); print it to audio with click_bounce.", k_click_params, true},
    {"fet", "FET Compressor", "Fast, aggressive character compressor: the first compressor in a vocal chain to catch peaks, and the one that smashes drums. Turn `input_db` up to drive it into its fixed threshold (more input = more compression and more colour), bring `output_db` down to match. Attack in microseconds (20-800), release 50-1100 ms, ratio 4/8/12/20, and `all` for every ratio at once (over-compression, distortion and pumping; use it in parallel with mix 0.3-0.5). Harmonic colour rises with gain reduction.", k_fet_params, false},
    {"opto", "Opto Compressor", "Slow, smooth, program-dependent leveller (light-dependent cell): about 10 ms attack, then a fast ~60 ms release of half the reduction and a slow 1-5 s tail that gets longer the longer and harder it was working. One control does the work: `peak_reduction`; `gain_db` makes it back up. `limit` 1 for a firmer ratio. Put it after a fast compressor to level a vocal or bass; `warmth` adds subtle tube colour.", k_opto_params, false},
    {"buscomp", "Bus Compressor", "VCA mix-bus glue compressor, stereo linked and feed-forward. Ratio 2/4/10, attack 0.1/0.3/1/3/10/30 ms, release 0.1/0.3/0.6/1.2 s or auto_release (fast after hits, slow under sustained compression). For 1-3 dB of glue on a mix or drum bus, or slammed in parallel (mix < 1). sc_hpf_hz keeps the low end from pumping it. Takes a sidechain key (fx_sidechain).", k_buscomp_params, false},
    {"clipper", "Clipper", "4x oversampled soft/hard clipper with a ceiling that is never exceeded. Shaves peaks off drums, 808s or a whole mix before the limiter so the limiter works less. `input_db` drives it, `shape` 0 hard to 1 soft, `delta` 1 plays only what is being clipped off. 48 samples of latency (1 ms at 48 kHz, compensated).", k_clipper_params, false},
    {"utility", "Utility", "Polarity flip, a short delay for lining up two mics on one source, mono sum and level trim. Flip the polarity of a snare-bottom mic, a DI against its amp, or one of a pair that phase_check says is fighting its partner.", k_utility_params, false},
    {"tubeeq", "Tube EQ", "Passive-style program EQ with tube warmth, for weight and air that never sounds harsh. Low section: pick low_freq (0 = 20, 1 = 30, 2 = 60, 3 = 100 Hz), then low_boost_db raises a shelf there and low_atten_db cuts a shelf a little higher; use both together for the classic tight, deep low end (the bottom comes up, the mud just above goes down). High section: high_boost_db is a bell at high_freq (0 = 3k, 1 = 4k, 2 = 5k, 3 = 8k, 4 = 10k, 5 = 12k, 6 = 16k) whose width is high_bw (0 sharp, 1 broad); high_atten_db is a gentle shelf cut at high_atten_freq (0 = 5k, 1 = 10k, 2 = 20k) to smooth the very top. drive adds subtle even harmonics. Kick, bass, vocals, the mix bus and the master.", k_tubeeq_params, false},
    {"retro", "Retro", "Lo-fi colour box for vintage texture on anything: samples, keys, drums, vocals, the whole beat. Six modules, each off at 0: noise (noise_type 0 vinyl crackle, 1 tape hiss, 2 hum 50 Hz, 3 hum 60 Hz; generated, plays only while the transport runs), wobble (wow and flutter, wobble_rate_hz sets the slow drift; free-running, not tempo-synced), distort (soft drive), digital (bit depth `bits` and sample-rate reduction `rate_hz`), space (a short dark room) and magnetic (tape saturation, head bump, top-end loss and random dropouts). tone darkens (negative) or thins (positive) the result; magnitude scales every module at once; mix blends with the dry signal. 6 ms latency, compensated.", k_retro_params, false},
    {"bassenh", "Bass Enhancer", "Psychoacoustic bass: makes kick and bass audible on phones, laptops and small speakers without adding sub energy. freq is the crossover: the band below it is used to generate harmonics (2x, 3x, 4x the note) that the ear hears as the missing low note. harmonics sets how much of them; bass_db sets the level of the original low band (turn it down to save headroom while keeping the perceived bass). Use on a kick, 808 or bass track, or gently on the mix bus.", k_bassenh_params, false},
    {"voice", "Ruvev Avavavo", "Real-time pitch and formant shifting for vocal character: deeper or higher voices, chipmunk, gender flips, an octave-down double, a monotone robot. pitch moves the voice in semitones, formant changes the size of the throat independently (deeper/darker or smaller/brighter without changing the note), quantize keeps the shifted voice on the key, robot flattens every note onto robot_note, drive adds grit, mix blends with the original (0.5 for a double). Zero latency in live mode. Put it early in the chain, after any tuning.", k_voice_params, false},
    {"resonance", "Resonance Suppressor", "Dynamic resonance suppressor: finds the frequencies that ring or stick out of the sound moment to moment (harsh 2-5 kHz on a vocal, boxy room modes, cymbal fizz, whistling guitar) and pulls only those down, leaving the rest of the tone alone. depth_db is the most it cuts, sharpness how narrow, selectivity how much a peak must stick out, low_hz/high_hz the range it works in, delta plays what it removes. Use it where a static EQ cut would dull the sound: \"it's harsh at 3k\" is depth 5-8 with focus 2-6 kHz. Latency: one frame (about 21 ms at 48 kHz), compensated.", {}, false},
    {"rider", "Dedad Irivu", "Rides the vocal's gain toward a target level in real time, before compression, like an engineer riding the fader: quiet words come up, loud ones come down, at most range_db either way, at speed_ms. Breaths and silence (below gate_db) are never boosted. No latency. Put it before the compressor. rider_write renders the rides into the track's volume automation (and bypasses the device) so they can be seen and edited.", k_rider_params, false},
    {"halftime", "Halftime / Stutter", "Tempo-synced rhythm effect on whatever plays through it: halftime (the window plays at half speed, an octave down: the half-time drop), stutter (the first slice repeats, 1/4 to 1/32), reverse (slices played backwards) and tape stop (slows to a halt). length_beats is the synced window (4 = a bar), slice_beats the stutter/reverse slice. pattern picks which of every eight windows are hit, or automate active per bar: \"halftime the last bar\" is length 4 with pattern \".......x\" (or active automated on for that bar only). No latency. On a bus or the master it does the whole mix.", k_halftime_params, false},
    {"vocoder", "Calvex", "Vocoder with its own synth: the track's voice shapes a carrier so the carrier speaks the words. Put it on the vocal track. notes: harmony (what the vocoder command sets up: chords from the project key that move only when the melody leaves them, steady on any voice), follow (the carrier takes every sung note onto the key and stacks a chord on it: for clean, tuned leads), chord (one held chord on root), midi (notes from another track: the vocoder command's midi_from, or played live). carrier sidechain uses another track (a pad, a guitar) as the carrier instead: route it with fx_sidechain. 8-32 bands, formant shift, clarity (carrier levelling), consonants (noise on S/T/K), freeze, gate, width. No latency, so it can be sung through live. The vocoder command sets all of this up in one step.", k_vocoder_params, false},
    {"phaser", "Phaser", "Stereo phaser: 2-12 all-pass stages swept by an LFO, free (rate_hz) or locked to the song (sync in beats per cycle). feedback sharpens the notches, center_hz sets where they sweep, spread offsets the right side for width. Slow and subtle on keys and guitars, deep on pads and drums.", k_phaser_params, false},
    {"flanger", "Flanger", "Flanger: a 0.1-10 ms delay swept by an LFO (free or synced), with positive or negative feedback. through_zero gives the deep tape-style cancellation (10 ms latency, compensated). The jet sweep on drums, guitars and risers.", k_flanger_params, false},
    {"tremolo", "Tremolo / Auto-pan", "Level modulation: free (rate_hz) or locked to the song (sync in beats), sine/triangle/square/saw. phase offsets the right side; 180 makes it an auto-pan. Square at 1/16 chops a pad into a rhythm.", k_tremolo_params, false},
};

const DeviceSpec MORE_DEVICES[kMoreDeviceCount] = {
    {"shimmer", "Shimmer Reverb", "Long, lush reverb (up to 40 s) with a pitch-shifted halo fed back into the tail, and freeze. For huge pads, vocals throws and cinematic space.", k_shimmer_params, false},
    {"ott", "Multiband Squash", "Three-band upward and downward compression: squeezes the loud parts and lifts quiet detail, the hyped, aggressive sound used on basses, leads and drum buses. One amount knob.", k_ott_params, false},
    {"distortion", "Distortion", "Ten distortion curves (tape, tube, clip, fuzz, fold, bitcrush, diode, sine fold, downsample, asymmetric) with a high-pass before and a low-pass after, and a mode that keeps the dynamics.", k_distortion_params, false},
    {"shifter", "Frequency Shifter", "Frequency shifter / ring modulator. A few Hz gives endless barber-pole phasing; hundreds make metallic, inharmonic tones.", k_shifter_params, false},
    {"gater", "Gater", "Tempo-synced gate with eight 16-step patterns: turns a held chord or pad into a rhythm. Follows the song position.", k_gater_params, false},
    {"autowah", "Auto-Wah", "Envelope-following wah: the harder you play, the further the filter opens (or closes). For guitar, clav, bass and keys.", k_autowah_params, false},
    {"pump", "Pump", "Tempo-synced volume shaper: sidechain-style ducking on every beat without a sidechain, plus swell, reverse, offbeat, chop and tremolo shapes. With a sidechain source and trigger 1 it ducks from the real key instead.", k_pump_params, false},
};

const DeviceSpec CURRENT_DEVICE = {"current", "Current", "Signature chord instrument (a MIDI effect ahead of the track's instrument): one key plays a full, voiced chord from a curated set for a genre and mood. Set it up with current_set (set, key, voicing, bass, strum, arp ...), read the key map with current_describe, write progressions to clips with current_write.", {}, false};

}  // namespace vornell
