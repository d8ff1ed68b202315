#include "engine/sounds/tables.h"

#include <string>

namespace vornell {

const std::vector<SynthSound> SYNTH_SOUNDS = {
    {"Soft Keys", "Keys", "keys piano electric mellow", "Rounded triangle keys with a gentle tail",
     {{"wave", 3}, {"attack_ms", 4}, {"decay_ms", 900}, {"sustain", 0.35}, {"release_ms", 380}, {"cutoff", 3800}, {"resonance", 0.7}, {"gain_db", -10}}},
    {"Glass Bell", "Keys", "bell keys bright pluck", "Sine bell, fast decay, long ring",
     {{"wave", 2}, {"attack_ms", 1}, {"decay_ms", 1400}, {"sustain", 0}, {"release_ms", 1200}, {"cutoff", 12000}, {"resonance", 0.6}, {"gain_db", -9}}},
    {"Reed Organ", "Keys", "organ keys sustained", "Hollow square organ, no decay",
     {{"wave", 1}, {"attack_ms", 8}, {"decay_ms", 100}, {"sustain", 1}, {"release_ms", 90}, {"cutoff", 2600}, {"resonance", 0.7}, {"gain_db", -16}}},
    {"Sub Bass", "Bass", "bass sub deep sine", "Clean sine sub for under a kick",
     {{"wave", 2}, {"attack_ms", 3}, {"decay_ms", 300}, {"sustain", 0.9}, {"release_ms", 120}, {"cutoff", 900}, {"resonance", 0.6}, {"gain_db", -8}}},
    {"Saw Bass", "Bass", "bass saw analog gritty", "Filtered saw with bite",
     {{"wave", 0}, {"attack_ms", 2}, {"decay_ms", 260}, {"sustain", 0.55}, {"release_ms", 110}, {"cutoff", 950}, {"resonance", 1.8}, {"gain_db", -11}}},
    {"Rubber Bass", "Bass", "bass square pluck funk", "Short square pluck bass",
     {{"wave", 1}, {"attack_ms", 1}, {"decay_ms", 180}, {"sustain", 0.2}, {"release_ms", 80}, {"cutoff", 1300}, {"resonance", 2.4}, {"gain_db", -12}}},
    {"Warm Pad", "Pad", "pad warm slow soft", "Slow saw pad, dark and wide open on release",
     {{"wave", 0}, {"attack_ms", 520}, {"decay_ms", 1200}, {"sustain", 0.8}, {"release_ms", 1600}, {"cutoff", 1500}, {"resonance", 0.7}, {"gain_db", -15}}},
    {"Air Pad", "Pad", "pad airy bright triangle", "Light triangle pad that stays out of the way",
     {{"wave", 3}, {"attack_ms", 700}, {"decay_ms", 800}, {"sustain", 0.9}, {"release_ms", 2200}, {"cutoff", 7000}, {"resonance", 0.6}, {"gain_db", -12}}},
    {"Pluck", "Pluck", "pluck short saw arp", "Tight saw pluck for arps and hooks",
     {{"wave", 0}, {"attack_ms", 1}, {"decay_ms", 220}, {"sustain", 0}, {"release_ms", 180}, {"cutoff", 2800}, {"resonance", 1.6}, {"gain_db", -11}}},
    {"Square Lead", "Lead", "lead square retro", "Plain square lead",
     {{"wave", 1}, {"attack_ms", 3}, {"decay_ms", 300}, {"sustain", 0.75}, {"release_ms", 160}, {"cutoff", 5200}, {"resonance", 1.0}, {"gain_db", -15}}},
    {"Bright Lead", "Lead", "lead saw bright cutting", "Open saw lead that cuts through",
     {{"wave", 0}, {"attack_ms", 2}, {"decay_ms", 400}, {"sustain", 0.8}, {"release_ms", 200}, {"cutoff", 9000}, {"resonance", 1.2}, {"gain_db", -15}}},
};

const std::vector<DrumKitStyle> DRUM_KIT_STYLES = {
    {0, "Studio", "drums kit acoustic tight pop rock", "Tight all-round kit"},
    {1, "Deep", "drums kit deep long sub hip hop trap", "Long low kick, loose snare"},
    {2, "Electro", "drums kit electro hard bright dance", "Hard sweeps and bright noise"},
    {3, "Dusty", "drums kit dusty short dark lofi boom bap", "Short, dark and a little worn"},
};

const std::vector<EffectPreset> EFFECT_PRESETS = {
    // eq
    {"eq", "Vocal Clarity", "vocal eq presence air", "Low cut at 90 Hz, less mud, a lift at 4 k and air",
     {{"b1_type", 3}, {"b1_freq", 90}, {"b1_slope", 18}, {"b2_type", 0}, {"b2_freq", 280}, {"b2_gain", -2.5}, {"b2_q", 1.2},
      {"b3_type", 0}, {"b3_freq", 4000}, {"b3_gain", 2}, {"b3_q", 0.9}, {"b4_type", 2}, {"b4_freq", 11000}, {"b4_gain", 2.5}}},
    {"eq", "Kick Shape", "kick eq drums punch", "Weight at 60 Hz, less box at 350, click at 4 k",
     {{"b1_type", 0}, {"b1_freq", 60}, {"b1_gain", 3}, {"b1_q", 1.1}, {"b2_type", 0}, {"b2_freq", 350}, {"b2_gain", -4}, {"b2_q", 1.4},
      {"b3_type", 0}, {"b3_freq", 4000}, {"b3_gain", 3}, {"b3_q", 1.0}}},
    {"eq", "Clean Low End", "eq low cut clean mud", "Low cut at 120 Hz and a little less mud",
     {{"b1_type", 3}, {"b1_freq", 120}, {"b1_slope", 24}, {"b2_type", 0}, {"b2_freq", 300}, {"b2_gain", -2}, {"b2_q", 1.0}}},
    {"eq", "Master Polish", "master eq polish air mastering", "A gentle low shelf, a touch less mud and some air",
     {{"b1_type", 3}, {"b1_freq", 25}, {"b1_slope", 12}, {"b2_type", 1}, {"b2_freq", 80}, {"b2_gain", 1}, {"b3_type", 0}, {"b3_freq", 350},
      {"b3_gain", -1}, {"b3_q", 0.8}, {"b4_type", 2}, {"b4_freq", 12000}, {"b4_gain", 1.5}}},
    // compressor
    {"compressor", "Vocal Leveler", "vocal compressor smooth", "3:1, medium attack, evens out a performance",
     {{"threshold_db", -22}, {"ratio", 3}, {"attack_ms", 12}, {"release_ms", 140}, {"knee_db", 8}, {"makeup_db", 3}}},
    {"compressor", "Drum Punch", "drums compressor punch bus", "4:1 with a slow attack that lets the hits through",
     {{"threshold_db", -18}, {"ratio", 4}, {"attack_ms", 30}, {"release_ms", 100}, {"knee_db", 4}, {"makeup_db", 3}}},
    {"compressor", "Bus Glue", "bus compressor glue mix master", "2:1, slow attack, a dB or two of glue",
     {{"threshold_db", -16}, {"ratio", 2}, {"attack_ms", 30}, {"release_ms", 200}, {"knee_db", 6}, {"makeup_db", 1.5}}},
    {"compressor", "Bass Hold", "bass compressor even", "4:1, quick attack: an even bass line",
     {{"threshold_db", -20}, {"ratio", 4}, {"attack_ms", 8}, {"release_ms", 120}, {"knee_db", 6}, {"makeup_db", 3}}},
    {"compressor", "Parallel Smash", "drums compressor parallel smash", "Hard compression blended under the dry hits",
     {{"threshold_db", -35}, {"ratio", 10}, {"attack_ms", 1}, {"release_ms", 80}, {"knee_db", 2}, {"makeup_db", 10}, {"mix", 0.35}}},
    // gate
    {"gate", "Tight Drum Gate", "gate drums tight tom snare", "Fast open and close between hits",
     {{"threshold_db", -30}, {"range_db", -60}, {"attack_ms", 0.5}, {"hold_ms", 30}, {"release_ms", 60}}},
    {"gate", "Gentle Noise Gate", "gate noise gentle voice podcast", "Turns room noise down between phrases",
     {{"threshold_db", -50}, {"range_db", -15}, {"attack_ms", 2}, {"hold_ms", 120}, {"release_ms", 250}}},
    // deesser
    {"deesser", "Soft De-ess", "vocal deesser sibilance", "A few dB off the esses", {{"freq", 6500}, {"threshold_db", -32}, {"amount_db", 6}}},
    // vocoder
    {"vocoder", "Robot Lead", "vocoder robot classic lead vocal calvex", "The classic: one saw note on the sung melody, twelve bands",
     {{"notes", 0}, {"chord", 0}, {"wave", 0}, {"detune", 0.15}, {"bands", 12}, {"sharpness", 0.65}, {"snap", 1}, {"glide_ms", 12},
      {"clarity", 0.5}, {"consonants", 0.5}, {"width", 0.15}}},
    {"vocoder", "Instant Choir", "vocoder choir chords harmony vocal calvex", "Full chords of the song under every word",
     {{"notes", 3}, {"chord", 3}, {"wave", 3}, {"detune", 0.4}, {"bands", 24}, {"clarity", 0.6}, {"width", 0.8}}},
    {"vocoder", "Talkbox Lead", "vocoder talkbox funk lead vocal calvex", "A square lead that talks like a tube in the mouth",
     {{"notes", 0}, {"wave", 1}, {"bands", 16}, {"sharpness", 0.8}, {"glide_ms", 40}, {"formant", 2}, {"width", 0.1}}},
    {"vocoder", "Whisper", "vocoder whisper noise breathy vocal calvex", "Mostly noise: the words as a breathy whisper",
     {{"noise", 0.8}, {"bands", 20}, {"consonants", 0.9}, {"mix", 0.8}, {"width", 0.5}}},
    {"vocoder", "Deep Machine", "vocoder deep low machine dark vocal calvex", "An octave down, dark and mechanical",
     {{"notes", 0}, {"octave", -1}, {"wave", 0}, {"bands", 10}, {"formant", -4}, {"tilt_db", -3}}},
    {"vocoder", "Words Through A Chord", "vocoder chord pad words vocal calvex", "A held chord that speaks the words",
     {{"notes", 2}, {"chord", 2}, {"wave", 3}, {"bands", 20}, {"detune", 0.3}, {"width", 0.6}}},
    {"vocoder", "Played From Keys", "vocoder keys midi played vocal calvex", "The carrier follows the notes you play",
     {{"notes", 1}, {"wave", 0}, {"bands", 20}, {"glide_ms", 5}}},
    {"vocoder", "Vintage Eight Band", "vocoder vintage eight band retro vocal calvex", "Eight wide bands, soft and retro",
     {{"bands", 8}, {"sharpness", 0.3}, {"clarity", 0.4}, {"high_hz", 6000}}},
    {"vocoder", "Another Track Speaks", "vocoder carrier sidechain track vocal calvex", "Another track's sound is the carrier",
     {{"carrier", 1}, {"bands", 24}, {"clarity", 0.7}}},
    // chop (an instrument kind)
    {"chop", "Pitched Hook", "chop vocal hook pitched", "Slices by sung note, tuned to the keys", {{"keymap", 1}, {"pitch_lock", 1}, {"comp", 0.4}}},
    {"chop", "Stutter Chops", "chop vocal stutter glitch", "Short repeats on every pad", {{"stutter", 3}, {"release_ms", 40}}},
    {"chop", "Future Bass Lead", "chop vocal future bass lead", "Bright chops with glide and width", {{"glide_ms", 60}, {"width", 0.7}, {"reverb", 0.25}}},
    {"chop", "Vocal Pluck", "chop vocal pluck short", "Short plucked slices", {{"release_ms", 80}, {"filter", 1}, {"cutoff", 6000}}},
    {"chop", "Wobble Vox", "chop vocal wobble bass", "Slices through a wobbling filter", {{"wobble", 0.6}, {"wobble_rate", 3}, {"filter", 1}}},
    {"chop", "Lo-Fi Chops", "chop vocal lofi crushed", "Crushed and dark", {{"crush", 0.4}, {"filter", 1}, {"cutoff", 3500}}},
    {"chop", "Raw Pads", "chop vocal raw pads", "Slices as they were cut", {{"comp", 0}, {"velocity", 0.3}}},
    // voice
    {"voice", "Deeper Male Voice", "ruvev avavavo deep low pitch formant vocal male", "Three semitones down with a bigger throat: deeper, still natural",
     {{"pitch", -3}, {"formant", -3}, {"mix", 1}}},
    {"voice", "Chipmunk", "ruvev avavavo chipmunk high cartoon vocal", "An octave up with a small throat", {{"pitch", 12}, {"formant", 8}, {"mix", 1}}},
    {"voice", "Robot Voice", "ruvev avavavo robot monotone vocal", "One steady note, every word", {{"robot", 1}, {"robot_note", 9}, {"mix", 1}}},
    {"voice", "Male to Female", "ruvev avavavo gender female vocal", "Up four semitones with a smaller throat", {{"pitch", 4}, {"formant", 3}, {"mix", 1}}},
    {"voice", "Female to Male", "ruvev avavavo gender male vocal", "Down four semitones with a bigger throat", {{"pitch", -4}, {"formant", -3}, {"mix", 1}}},
    {"voice", "Octave-Down Double", "ruvev avavavo octave double low vocal", "An octave-down copy under the voice", {{"pitch", -12}, {"formant", 0}, {"mix", 0.45}}},
    {"voice", "Gritty Character Vocal", "ruvev avavavo gritty drive character vocal", "A small pitch drop with drive", {{"pitch", -1}, {"formant", -1}, {"drive_db", 12}, {"mix", 1}}},
    // resonance
    {"resonance", "Harsh Female Vocal 3-5 kHz", "resonance harsh vocal female", "Tames the ringing 3-5 kHz of a bright voice",
     {{"depth_db", 6}, {"low_hz", 3000}, {"high_hz", 5000}, {"sharpness", 0.7}}},
    {"resonance", "Harsh Male Vocal 2-4 kHz", "resonance harsh vocal male", "Tames the ringing 2-4 kHz of a pushed voice",
     {{"depth_db", 6}, {"low_hz", 2000}, {"high_hz", 4000}, {"sharpness", 0.7}}},
    {"resonance", "Boxy Room Vocal", "resonance boxy room vocal", "Takes the room's boxy modes out", {{"depth_db", 5}, {"low_hz", 200}, {"high_hz", 800}, {"selectivity", 0.6}}},
    {"resonance", "Cymbal Fizz", "resonance cymbal fizz drums", "Calms fizzy cymbals", {{"depth_db", 8}, {"low_hz", 6000}, {"high_hz", 14000}}},
    {"resonance", "Bright Electric Guitar", "resonance guitar bright electric", "Smooths a spiky guitar top", {{"depth_db", 6}, {"low_hz", 1500}, {"high_hz", 6000}}},
    {"resonance", "Master De-harsh", "resonance master harsh mastering", "A light hand on the harsh parts of a mix", {{"depth_db", 3}, {"low_hz", 1500}, {"high_hz", 8000}, {"sharpness", 0.5}}},
    // rider
    {"rider", "Lead Vocal", "rider lead vocal level ride pop", "Phrase-speed rides, 6 dB either way", {{"target_db", -18}, {"range_db", 6}, {"speed_ms", 250}, {"gate_db", -50}}},
    {"rider", "Rap Vocal", "rider rap vocal level fast", "Faster rides for dense words", {{"target_db", -16}, {"range_db", 8}, {"speed_ms", 120}, {"gate_db", -50}}},
    {"rider", "R&B Vocal", "rider rnb vocal level gentle", "Gentle, slow rides", {{"target_db", -18}, {"range_db", 5}, {"speed_ms", 400}, {"gate_db", -55}}},
    {"rider", "Podcast Voice", "rider podcast voice speech level", "Even speech level, 9 dB either way", {{"target_db", -20}, {"range_db", 9}, {"speed_ms", 300}, {"gate_db", -45}}},
    {"rider", "Backing Vocals", "rider backing vocals level", "Keeps the backing voices steady", {{"target_db", -22}, {"range_db", 6}, {"speed_ms", 350}, {"gate_db", -50}}},
    // halftime
    {"halftime", "Halftime Drop", "halftime drop half speed beat bass edm trap", "Every bar at half speed, an octave down", {{"mode", 0}, {"length_beats", 4}, {"pattern", 255}}},
    {"halftime", "Halftime Last Bar", "halftime last bar fill", "Only the last bar of four at half speed", {{"mode", 0}, {"length_beats", 4}, {"pattern", 136}}},
    {"halftime", "1/16 Stutter", "halftime stutter sixteenth glitch", "Sixteenth-note repeats", {{"mode", 1}, {"slice_beats", 0.25}, {"length_beats", 1}}},
    {"halftime", "1/32 Stutter Fill", "halftime stutter fill roll", "Thirty-second repeats for a fill", {{"mode", 1}, {"slice_beats", 0.125}, {"length_beats", 1}}},
    {"halftime", "Tape Stop Ending", "halftime tape stop ending", "The beat winds down like a stopped tape", {{"mode", 2}, {"length_beats", 2}}},
    {"halftime", "Reverse Swell", "halftime reverse swell transition", "The window plays backwards into the next bar", {{"mode", 3}, {"length_beats", 1}}},
    // saturator, first run
    {"saturator", "Tape Warmth", "saturator warm tape", "Light drive with the top rolled off", {{"drive_db", 6}, {"mode", 0}, {"tone_hz", 12000}, {"mix", 1}, {"output_db", -2}}},
    {"saturator", "Crunch", "saturator crunch grit distortion", "Hard clip crunch, half wet", {{"drive_db", 14}, {"mode", 2}, {"tone_hz", 9000}, {"mix", 0.6}, {"output_db", -4}}},
    // delay
    {"delay", "Rap vocal - slap", "delay slap rap vocal short", "One short slap off the words", {{"style", 0}, {"time_ms", 110}, {"sync", 0}, {"feedback", 0.1}, {"low_cut", 300}, {"high_cut", 6000}, {"mix", 0.18}}},
    {"delay", "Pop vocal - 1/4 dotted throw", "delay dotted throw pop vocal", "Dotted-quarter repeats that sit behind the vocal",
     {{"style", 0}, {"sync", 1.5}, {"feedback", 0.35}, {"low_cut", 250}, {"high_cut", 5000}, {"mix", 0.2}}},
    {"delay", "Trap ad-lib throw", "delay trap adlib throw wide", "Eighth-note ping-pong throws", {{"style", 0}, {"sync", 0.5}, {"feedback", 0.45}, {"ping_pong", 1}, {"low_cut", 400}, {"mix", 0.3}}},
    {"delay", "Dub tape echo", "delay tape dub reggae saturated long", "Dotted-eighth tape repeats that darken, warble and pile up",
     {{"style", 1}, {"sync", 0.75}, {"feedback", 0.72}, {"saturation", 0.6}, {"wobble", 0.45}, {"low_cut", 250}, {"high_cut", 3500}, {"mix", 0.35}}},
    {"delay", "Wide ping-pong - 1/8", "delay ping pong wide eighth", "Eighth notes bouncing left and right", {{"style", 0}, {"sync", 0.5}, {"feedback", 0.4}, {"ping_pong", 1}, {"width", 2}, {"mix", 0.25}}},
    {"delay", "Vocal doubler - thickener", "delay doubler thick vocal short", "A very short, wide repeat that thickens", {{"style", 0}, {"time_ms", 25}, {"feedback", 0}, {"width", 2}, {"mix", 0.3}}},
    {"delay", "Space echo - three heads", "delay space echo heads tape", "Three tape heads and a warm tail", {{"style", 3}, {"sync", 0.75}, {"feedback", 0.5}, {"heads", 6}, {"saturation", 0.4}, {"mix", 0.3}}},
    {"delay", "Guitar - analog echo", "delay analog guitar dark", "Dark analog repeats for a lead guitar", {{"style", 2}, {"time_ms", 380}, {"feedback", 0.4}, {"high_cut", 3000}, {"mix", 0.25}}},
    // reverb
    {"reverb", "R&B vocal - lush plate", "reverb plate lush vocal rnb", "A long, smooth plate with a little pre-delay",
     {{"algo", 1}, {"decay_s", 2.4}, {"size", 0.7}, {"predelay_ms", 30}, {"damping", 0.45}, {"low_cut", 250}, {"mix", 0.22}}},
    {"reverb", "Rap vocal - tight plate", "reverb plate tight rap vocal", "A short plate that keeps the words dry",
     {{"algo", 1}, {"decay_s", 1.0}, {"size", 0.45}, {"predelay_ms", 15}, {"damping", 0.5}, {"low_cut", 300}, {"mix", 0.14}}},
    {"reverb", "Ballad hall", "reverb hall ballad long", "A big hall with pre-delay", {{"algo", 2}, {"decay_s", 3.2}, {"size", 0.85}, {"predelay_ms", 45}, {"low_cut", 200}, {"mix", 0.25}}},
    {"reverb", "Drum room", "reverb room drums kit short", "A real-sounding room around a kit: mostly early reflections",
     {{"algo", 3}, {"decay_s", 0.7}, {"size", 0.45}, {"predelay_ms", 2}, {"damping", 0.35}, {"low_cut", 150}, {"early", 0.65}, {"mix", 0.18}}},
    {"reverb", "Snare chamber", "reverb chamber snare dense", "A dense, warm chamber", {{"algo", 4}, {"decay_s", 1.6}, {"size", 0.55}, {"predelay_ms", 10}, {"low_cut", 250}, {"mix", 0.2}}},
    {"reverb", "Endless pad space", "reverb space pad endless ambient", "A huge, slowly moving space", {{"algo", 5}, {"decay_s", 20}, {"size", 1}, {"mod_depth", 0.6}, {"mix", 0.35}}},
    {"reverb", "Ambient wash", "reverb ambient wash long", "A long, dark wash", {{"algo", 2}, {"decay_s", 8}, {"size", 0.95}, {"high_cut", 6000}, {"mix", 0.4}}},
    {"reverb", "Guitar small room", "reverb room guitar small", "A small room that adds depth, not wash", {{"algo", 3}, {"decay_s", 0.6}, {"size", 0.35}, {"predelay_ms", 5}, {"mix", 0.15}}},
    // chorus
    {"chorus", "Wide Doubler", "chorus doubler wide vocal", "A slow, wide double", {{"rate_hz", 0.3}, {"depth_ms", 5}, {"delay_ms", 18}, {"mix", 0.35}}},
    {"chorus", "Lush Chorus", "chorus lush pad keys", "A deep chorus for pads and keys", {{"rate_hz", 0.8}, {"depth_ms", 6}, {"delay_ms", 14}, {"feedback", 0.2}, {"mix", 0.5}}},
    // phaser
    {"phaser", "Guitar - slow swirl", "phaser guitar slow swirl", "A slow four-stage swirl", {{"stages", 4}, {"rate_hz", 0.3}, {"depth", 0.7}, {"feedback", 0.4}, {"mix", 0.5}}},
    {"phaser", "Keys - electric piano phase", "phaser keys electric piano", "The classic electric piano phase", {{"stages", 6}, {"rate_hz", 0.6}, {"depth", 0.6}, {"feedback", 0.3}, {"mix", 0.5}}},
    {"phaser", "Synth pad - deep sweep", "phaser synth pad deep sweep", "Twelve stages sweeping slowly", {{"stages", 12}, {"rate_hz", 0.1}, {"depth", 0.9}, {"feedback", 0.6}, {"mix", 0.6}}},
    {"phaser", "Drum bus - 1/4 phase", "phaser drums bus synced", "A quarter-note phase on the drums", {{"stages", 6}, {"sync", 1}, {"depth", 0.5}, {"mix", 0.35}}},
    {"phaser", "Vocal - subtle movement", "phaser vocal subtle", "Barely there movement on a voice", {{"stages", 4}, {"rate_hz", 0.2}, {"depth", 0.3}, {"mix", 0.2}}},
    // flanger
    {"flanger", "Drums - jet sweep", "flanger drums jet sweep", "The jet-plane sweep over a beat", {{"delay_ms", 3}, {"rate_hz", 0.15}, {"depth", 0.9}, {"feedback", 0.7}, {"mix", 0.5}}},
    {"flanger", "Guitar - classic flange", "flanger guitar classic", "A classic flange for a clean guitar", {{"delay_ms", 2.5}, {"rate_hz", 0.3}, {"depth", 0.8}, {"feedback", 0.5}, {"mix", 0.5}}},
    {"flanger", "Riser - through-zero", "flanger riser through zero tape", "Deep tape-style cancellation for a riser", {{"through_zero", 1}, {"sync", 8}, {"depth", 1}, {"feedback", 0.3}, {"mix", 0.5}}},
    {"flanger", "Vocal - metallic", "flanger vocal metallic", "A short, metallic ring on a voice", {{"delay_ms", 1}, {"rate_hz", 0.5}, {"depth", 0.6}, {"feedback", -0.8}, {"mix", 0.4}}},
    {"flanger", "Bass - slow wide flange", "flanger bass slow wide", "A slow, wide flange that leaves the low end", {{"delay_ms", 4}, {"rate_hz", 0.08}, {"spread", 90}, {"depth", 0.7}, {"mix", 0.35}}},
    // tremolo
    {"tremolo", "Guitar - vintage tremolo", "tremolo guitar vintage amp", "An amp-style sine tremolo", {{"rate_hz", 5}, {"depth", 0.6}, {"shape", 0}}},
    {"tremolo", "Keys - 1/8 auto-pan", "tremolo keys auto pan eighth", "Eighth-note auto-pan", {{"sync", 0.5}, {"depth", 0.7}, {"phase", 180}}},
    {"tremolo", "Pad - 1/16 chop", "tremolo pad chop square sixteenth", "A square sixteenth chop on a pad", {{"sync", 0.25}, {"depth", 1}, {"shape", 2}, {"smooth_ms", 3}}},
    {"tremolo", "Electric piano - slow pan", "tremolo electric piano slow pan", "A slow stereo pan", {{"rate_hz", 1.5}, {"depth", 0.5}, {"phase", 180}}},
    {"tremolo", "Synth - 1/8 triplet pulse", "tremolo synth triplet pulse", "Eighth-triplet pulses", {{"sync", 0.333}, {"depth", 0.8}, {"shape", 1}}},
    // single rows
    {"transient", "More Snap", "transient snap drums attack", "More attack, a little less tail", {{"attack_db", 4}, {"sustain_db", -2}}},
    {"imager", "Wide, Mono Lows", "imager wide mono bass stereo", "Wider sides with the lows in mono", {{"width", 1.3}, {"mono_below", 120}}},
    {"limiter", "Streaming Ceiling", "limiter master loud", "Catches peaks at -1 dB", {{"gain_db", 3}, {"ceiling_db", -1}, {"release_ms", 120}}},
    // amp
    {"amp", "Clean Amp", "amp clean guitar", "A clean amp with a little sparkle", {{"model", 0}, {"gain_db", 12}, {"treble", 2}, {"level_db", -10}}},
    {"amp", "Crunch Amp", "amp crunch guitar rock", "A crunchy amp for rhythm parts", {{"model", 1}, {"gain_db", 26}, {"mid", 2}, {"level_db", -12}}},
    // fet
    {"fet", "Vocal Peak Catcher", "fet vocal peak fast", "Fast grab of the loudest syllables", {{"input_db", 8}, {"attack_us", 100}, {"release_ms", 120}, {"ratio", 4}}},
    {"fet", "Rap Vocal - Aggressive", "fet rap vocal aggressive", "Driven hard for an in-your-face rap vocal", {{"input_db", 16}, {"attack_us", 200}, {"release_ms", 100}, {"ratio", 8}}},
    {"fet", "Rock Vocal - Upfront", "fet rock vocal upfront", "Pushed forward and a bit gritty", {{"input_db", 12}, {"attack_us", 300}, {"release_ms", 150}, {"ratio", 8}}},
    {"fet", "Drum Smash (Parallel)", "fet drums smash parallel all buttons", "All buttons in, blended under the drums", {{"input_db", 20}, {"all", 1}, {"mix", 0.3}}},
    {"fet", "Bass Control", "fet bass control", "Steady bass level", {{"input_db", 8}, {"attack_us", 400}, {"release_ms", 200}, {"ratio", 4}}},
    {"fet", "Room Crush", "fet room crush drums", "Room mics crushed flat", {{"input_db", 24}, {"ratio", 20}, {"release_ms", 60}}},
    {"fet", "Snare Snap", "fet snare snap", "A slower attack for snare crack", {{"input_db", 10}, {"attack_us", 800}, {"release_ms", 80}, {"ratio", 4}}},
    // opto
    {"opto", "Vocal Leveller - Smooth", "opto vocal smooth level", "Slow, even levelling", {{"peak_reduction", 0.45}, {"gain_db", 4}}},
    {"opto", "R&B Vocal - Silky", "opto rnb vocal silky warm", "Silky levelling with some warmth", {{"peak_reduction", 0.4}, {"gain_db", 3}, {"warmth", 0.5}}},
    {"opto", "Podcast Voice", "opto podcast voice speech", "Steady speech level", {{"peak_reduction", 0.55}, {"gain_db", 5}}},
    {"opto", "Bass Smoother", "opto bass smooth", "Smooths a bass line", {{"peak_reduction", 0.5}, {"gain_db", 4}}},
    {"opto", "Acoustic Guitar", "opto acoustic guitar gentle", "Gentle levelling of a strummed guitar", {{"peak_reduction", 0.3}, {"gain_db", 2}}},
    {"opto", "Gentle Bus", "opto bus gentle glue", "A light touch on a group", {{"peak_reduction", 0.2}, {"gain_db", 1}, {"mix", 0.8}}},
    // buscomp
    {"buscomp", "Mix Glue 2 dB", "bus compressor mix glue master gentle", "2:1, 30 ms attack, auto release: about 2 dB on the loud parts of a mix",
     {{"threshold_db", -14}, {"ratio", 2}, {"attack_ms", 30}, {"release_s", 0.6}, {"auto_release", 1}, {"makeup_db", 1.5}, {"mix", 1}, {"sc_hpf_hz", 20}}},
    {"buscomp", "Drum Bus Slam", "bus compressor drums slam", "10:1, fast: drums slammed together", {{"threshold_db", -24}, {"ratio", 10}, {"attack_ms", 1}, {"release_s", 0.1}, {"makeup_db", 8}}},
    {"buscomp", "Parallel Crunch", "bus compressor parallel crunch", "4:1 blended in at half", {{"threshold_db", -25}, {"ratio", 4}, {"attack_ms", 3}, {"release_s", 0.3}, {"makeup_db", 6}, {"mix", 0.5}}},
    {"buscomp", "Master Gentle", "bus compressor master gentle", "2:1, slow attack, a dB of glue", {{"threshold_db", -10}, {"ratio", 2}, {"attack_ms", 30}, {"auto_release", 1}, {"makeup_db", 1}, {"sc_hpf_hz", 80}}},
    {"buscomp", "Vocal Bus Glue", "bus compressor vocal glue", "Glues a stack of vocals", {{"threshold_db", -16}, {"ratio", 4}, {"attack_ms", 10}, {"release_s", 0.3}, {"makeup_db", 2}}},
    // clipper
    {"clipper", "Drum Bus Clip", "clipper drums bus loud", "Shaves drum peaks before the limiter", {{"input_db", 4}, {"ceiling_db", -2}, {"shape", 0.4}, {"output_db", 1}}},
    {"clipper", "Master Pre-Limiter", "clipper master pre limiter", "A soft clip just before the limiter", {{"input_db", 2}, {"ceiling_db", -1.5}, {"shape", 0.5}}},
    {"clipper", "808 Tamer", "clipper 808 bass sub trap", "Soft knee 3 dB down: an 808 that stays loud without poking out",
     {{"input_db", 4}, {"ceiling_db", -3}, {"shape", 0.6}, {"output_db", 2}, {"delta", 0}}},
    {"clipper", "Transparent Peak Shave", "clipper transparent peaks", "Only the highest peaks, softly", {{"input_db", 1}, {"ceiling_db", -1}, {"shape", 0.8}}},
    {"clipper", "Hard Clip - Loud Drums", "clipper hard loud drums", "A hard clip for loud drums", {{"input_db", 8}, {"ceiling_db", -2}, {"shape", 0}, {"output_db", 1}}},
    // tubeeq
    {"tubeeq", "Kick - weight", "tubeeq kick weight low", "The low boost-and-cut trick at 60 Hz", {{"low_freq", 2}, {"low_boost_db", 5}, {"low_atten_db", 3}}},
    {"tubeeq", "808 / bass - tight low end", "tubeeq 808 bass tight", "Weight at 30 Hz with the boom held back", {{"low_freq", 1}, {"low_boost_db", 4}, {"low_atten_db", 4}}},
    {"tubeeq", "Pop vocal - air", "tubeeq vocal air pop", "Air on top of a pop vocal", {{"high_freq", 5}, {"high_boost_db", 4}, {"high_bw", 0.7}}},
    {"tubeeq", "R&B vocal - silky top", "tubeeq vocal silky rnb", "A soft, silky top end", {{"high_freq", 4}, {"high_boost_db", 3}, {"high_bw", 0.8}, {"drive", 0.3}}},
    {"tubeeq", "Mix bus - sheen", "tubeeq mix bus sheen", "A little sheen on a mix", {{"high_freq", 5}, {"high_boost_db", 2}, {"low_boost_db", 1}}},
    {"tubeeq", "Master - gentle smile", "tubeeq master gentle smile", "A touch of lows and highs", {{"low_freq", 1}, {"low_boost_db", 2}, {"high_freq", 5}, {"high_boost_db", 2}}},
    // saturator, second run
    {"saturator", "Rap vocal - grit", "saturator rap vocal grit", "Grit that helps a voice cut", {{"drive_db", 10}, {"mode", 4}, {"tone_hz", 10000}, {"mix", 0.5}}},
    {"saturator", "R&B vocal - warm", "saturator rnb vocal warm", "Warm, even harmonics", {{"drive_db", 6}, {"mode", 1}, {"tone_hz", 14000}, {"mix", 0.5}}},
    {"saturator", "Drums - crush parallel", "saturator drums crush parallel", "Crushed drums blended under the dry", {{"drive_db", 20}, {"mode", 3}, {"mix", 0.3}}},
    {"saturator", "Bass - warmth", "saturator bass warmth", "Harmonics that let the bass read", {{"drive_db", 8}, {"mode", 1}, {"tone_hz", 8000}, {"mix", 0.7}}},
    {"saturator", "Synth - fizz", "saturator synth fizz bright", "Bright fizz on a synth", {{"drive_db", 14}, {"mode", 3}, {"mix", 0.6}}},
    {"saturator", "Lo-fi - edge", "saturator lofi edge", "A dark, edgy crunch", {{"drive_db", 12}, {"mode", 2}, {"tone_hz", 5000}, {"mix", 0.7}}},
    {"saturator", "Mix bus - console glue", "saturator mix bus console glue", "A console's light colour", {{"drive_db", 3}, {"mode", 0}, {"mix", 1}}},
    // retro
    {"retro", "Lo-fi hip hop keys", "lofi keys piano retro vinyl wobble", "Crackle, slow wobble, tape and a dark top",
     {{"noise", 0.25}, {"noise_type", 0}, {"wobble", 0.35}, {"wobble_rate_hz", 0.5}, {"distort", 0.15}, {"digital", 0}, {"space", 0.15}, {"magnetic", 0.35}, {"tone", -0.35}}},
    {"retro", "Dusty sample", "retro dusty sample vinyl", "Vinyl dust and a narrow band", {{"noise", 0.35}, {"noise_type", 0}, {"tone", -0.5}, {"digital", 0.2}}},
    {"retro", "Cassette", "retro cassette tape hiss", "Hiss, wow and a soft top", {{"noise", 0.2}, {"noise_type", 1}, {"wobble", 0.3}, {"magnetic", 0.4}, {"tone", -0.25}}},
    {"retro", "Warped vinyl", "retro warped vinyl wobble", "A warped record that wobbles", {{"noise", 0.3}, {"wobble", 0.7}, {"wobble_rate_hz", 0.4}}},
    {"retro", "Broken radio", "retro broken radio lofi", "A small, crushed radio", {{"noise", 0.3}, {"noise_type", 2}, {"digital", 0.6}, {"bits", 6}, {"tone", 0.3}, {"distort", 0.4}}},
    {"retro", "Vocal - old record", "retro vocal old record vintage", "A voice from an old record", {{"noise", 0.3}, {"tone", -0.4}, {"distort", 0.2}, {"space", 0.1}}},
    {"retro", "Subtle vibe", "retro subtle vibe", "Barely there age", {{"noise", 0.05}, {"wobble", 0.1}, {"magnetic", 0.1}}},
    // bassenh
    {"bassenh", "Kick - hits on phones", "bassenh kick phones small speakers", "Kick harmonics that show on phones", {{"freq", 90}, {"harmonics", 0.6}}},
    {"bassenh", "808 - small speakers", "bassenh 808 small speakers", "An 808 that reads on small speakers", {{"freq", 110}, {"harmonics", 0.7}}},
    {"bassenh", "Bass line - lift", "bassenh bass line lift", "A little lift for a bass line", {{"freq", 120}, {"harmonics", 0.4}}},
    {"bassenh", "Mix bus - laptop help", "bassenh mix bus laptop", "Low end that survives laptop speakers", {{"freq", 100}, {"harmonics", 0.3}}},
};

namespace {

ChainStep step(std::string_view kind, std::string_view preset) {
  for (const EffectPreset& p : EFFECT_PRESETS)
    if (p.kind == kind && p.name == preset) return ChainStep{kind, preset, p.params};
  return ChainStep{kind, preset, {}};
}

ChainStep deesser_step() { return ChainStep{"deesser", "", {{"freq", 6500}, {"threshold_db", -32}, {"amount_db", 6}}}; }
ChainStep limiter_step() { return ChainStep{"limiter", "", {{"gain_db", 3}, {"ceiling_db", -1}, {"release_ms", 120}}}; }

}  // namespace

const std::vector<EffectChain> EFFECT_CHAINS = {
    {"Vocal Chain", "vocal chain lead voice", "EQ, leveling, de-ess, a plate and a slap: a lead vocal that sits forward",
     {step("eq", "Vocal Clarity"), step("compressor", "Vocal Leveler"), deesser_step(), step("delay", "Rap vocal - slap"),
      step("reverb", "R&B vocal - lush plate")}},
    {"Vocal Chain - Two Compressors", "vocal chain lead fet opto catch level rap pop",
     "EQ, a fast compressor to catch the peaks, a slow one to level it, de-ess and a plate",
     {step("eq", "Vocal Clarity"), step("fet", "Vocal Peak Catcher"), step("opto", "Vocal Leveller - Smooth"), deesser_step(),
      step("reverb", "Rap vocal - tight plate")}},
    {"Backing Vocals", "vocal chain backing bvs harmony", "Thinner, flatter and wider so they sit behind the lead",
     {step("eq", "Clean Low End"), step("compressor", "Bass Hold"), step("chorus", "Wide Doubler"), step("reverb", "R&B vocal - lush plate")}},
    {"Drum Bus", "drums chain bus glue punch", "Glue compression, a little tape and snap for a drum group",
     {step("compressor", "Drum Punch"), step("saturator", "Tape Warmth"), step("transient", "More Snap")}},
    {"Bass Chain", "bass chain di", "Even level and some harmonics so the bass reads on small speakers",
     {step("compressor", "Bass Hold"), step("saturator", "Tape Warmth")}},
    {"Guitar Chain", "guitar chain electric amp", "Crunch amp, low end cleaned up, a short room",
     {step("amp", "Crunch Amp"), step("eq", "Clean Low End"), step("reverb", "Guitar small room")}},
    {"Keys and Pads", "keys pad chain wide", "Out of the way of the vocal, wide, with a long tail",
     {step("eq", "Clean Low End"), step("chorus", "Lush Chorus"), step("reverb", "Ballad hall")}},
    {"Master Chain", "master chain mastering loud", "Polish EQ, bus glue, width with mono lows, and a limiter at -1 dB",
     {step("eq", "Master Polish"), step("compressor", "Bus Glue"), step("imager", "Wide, Mono Lows"), limiter_step()}},
    {"Rap Vocal", "vocal chain rap hip hop lead aggressive upfront",
     "Ride, de-harsh, fast FET grab, grit, opto level, air, a tight slap and plate: loud, forward and clear",
     {step("rider", "Rap Vocal"), step("resonance", "Harsh Male Vocal 2-4 kHz"), step("fet", "Rap Vocal - Aggressive"),
      step("saturator", "Rap vocal - grit"), step("opto", "Vocal Leveller - Smooth"), deesser_step(), step("tubeeq", "Pop vocal - air"),
      step("delay", "Rap vocal - slap"), step("reverb", "Rap vocal - tight plate")}},
    {"Trap Ad-libs", "vocal chain trap adlib ad-lib hype background throw",
     "Cleaned up, crushed and thrown: ad-libs that answer the lead from the sides",
     {step("eq", "Clean Low End"), step("fet", "Rap Vocal - Aggressive"), step("saturator", "Rap vocal - grit"),
      step("imager", "Wide, Mono Lows"), step("delay", "Trap ad-lib throw"), step("reverb", "Rap vocal - tight plate")}},
    {"R&B Vocal", "vocal chain rnb r&b soul smooth silky lead",
     "Gentle rides, a silky opto, warm tube colour and air, a dotted throw and a lush plate",
     {step("rider", "R&B Vocal"), step("opto", "R&B Vocal - Silky"), step("saturator", "R&B vocal - warm"),
      step("tubeeq", "R&B vocal - silky top"), deesser_step(), step("delay", "Pop vocal - 1/4 dotted throw"),
      step("reverb", "R&B vocal - lush plate")}},
    {"Pop Vocal", "vocal chain pop lead belt bright female male",
     "Harshness smoothed, peaks caught then levelled, clarity and air, a dotted throw and a plate",
     {step("resonance", "Harsh Female Vocal 3-5 kHz"), step("fet", "Vocal Peak Catcher"), step("opto", "Vocal Leveller - Smooth"),
      step("eq", "Vocal Clarity"), deesser_step(), step("tubeeq", "Pop vocal - air"), step("delay", "Pop vocal - 1/4 dotted throw"),
      step("reverb", "R&B vocal - lush plate")}},
    {"Rock Vocal", "vocal chain rock punk grunge lead gritty", "Upfront FET, saturation, opto, a slapback and a chamber",
     {step("eq", "Vocal Clarity"), step("fet", "Rock Vocal - Upfront"), step("saturator", "Crunch"), step("opto", "Vocal Leveller - Smooth"),
      deesser_step(), step("delay", "Rap vocal - slap"), step("reverb", "Snare chamber")}},
    {"Ballad Vocal", "vocal chain ballad slow piano worship acoustic hall",
     "Natural rides and a smooth opto, air, a long throw and a hall with pre-delay",
     {step("rider", "Lead Vocal"), step("opto", "R&B Vocal - Silky"), step("tubeeq", "Pop vocal - air"), deesser_step(),
      step("delay", "Pop vocal - 1/4 dotted throw"), step("reverb", "Ballad hall")}},
    {"Lo-fi Vocal", "vocal chain lofi lo-fi vintage old record bedroom", "Squashed, narrow-band and dusty, with a tape echo",
     {step("fet", "Vocal Peak Catcher"), step("retro", "Vocal - old record"), step("delay", "Dub tape echo"), step("reverb", "Guitar small room")}},
    {"Podcast Voice", "voice chain podcast speech spoken dialogue voiceover",
     "Even level, room noise gated, boxiness tamed, smooth compression and a safe ceiling",
     {step("rider", "Podcast Voice"), step("gate", "Gentle Noise Gate"), step("resonance", "Boxy Room Vocal"), step("opto", "Podcast Voice"),
      step("eq", "Vocal Clarity"), deesser_step(), limiter_step()}},
    {"Drum Bus - Hard", "drums chain bus hip hop trap loud punch clip",
     "Slammed bus comp, parallel crush and a clipper so the drums hit loud without the limiter working",
     {step("buscomp", "Drum Bus Slam"), step("saturator", "Drums - crush parallel"), step("transient", "More Snap"),
      step("clipper", "Drum Bus Clip")}},
    {"808 Chain", "808 bass chain trap sub phones", "Warmth, harmonics that read on phones, and a clipper to keep the peaks in line",
     {step("saturator", "Bass - warmth"), step("bassenh", "808 - small speakers"), step("clipper", "808 Tamer")}},
    {"Lo-fi Keys", "keys chain lofi lo-fi hip hop chill dusty", "Dusty, wobbly keys with low end cleaned and a small room",
     {step("eq", "Clean Low End"), step("retro", "Lo-fi hip hop keys"), step("reverb", "Guitar small room")}},
    {"Loud Master", "master chain mastering loud streaming club",
     "Gentle smile, bus glue, mono lows, a pre-limiter clipper and a -1 dB ceiling",
     {step("tubeeq", "Master - gentle smile"), step("buscomp", "Master Gentle"), step("resonance", "Master De-harsh"),
      step("imager", "Wide, Mono Lows"), step("clipper", "Master Pre-Limiter"), limiter_step()}},
};

const EffectPreset* find_effect_preset_by_id(std::string_view id) {
  for (const EffectPreset& p : EFFECT_PRESETS)
    if (id == "fxpreset:" + std::string(p.kind) + ":" + std::string(p.name)) return &p;
  return nullptr;
}

const EffectChain* find_effect_chain_by_id(std::string_view id) {
  for (const EffectChain& c : EFFECT_CHAINS)
    if (id == "chain:" + std::string(c.name)) return &c;
  return nullptr;
}

const SynthSound* find_synth_sound(std::string_view name) {
  for (const SynthSound& s : SYNTH_SOUNDS)
    if (s.name == name) return &s;
  return nullptr;
}

}  // namespace vornell
