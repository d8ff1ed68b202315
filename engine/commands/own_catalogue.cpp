// The executor's own catalogue entries, in catalogue order.
#include "engine/commands/catalogue.h"

namespace vornell {

namespace {

using nlohmann::json;

constexpr const char* kTrackOrMaster = "A track id or track name, or \"master\".";
constexpr const char* kPluginOnTarget = "Plugin id, type or name on that target";
constexpr const char* kClipId = "Clip id.";
constexpr const char* kSeconds = "Seconds";

}  // namespace

std::vector<CommandSpec> own_command_specs() {
  std::vector<CommandSpec> specs;
  specs.reserve(66);
  {
    json p = json::object();
    specs.push_back(object_schema("project_get",
                                "Return the whole project: tempo, key, tracks, clips, plugins and their parameters, assets.",
                                std::move(p), {}, true));
  }
  {
    json p = json::object();
    p["name"] = schema_prop("string", "Project name");
    specs.push_back(object_schema("project_new",
                                "Start an empty project.",
                                std::move(p), {}, false));
  }
  {
    json p = json::object();
    p["path"] = schema_prop("string", "Project folder");
    specs.push_back(object_schema("project_save",
                                "Save the project. `path` is a project folder; omit to save where it already lives (or ~/Music/Vornell/<name>).",
                                std::move(p), {}, false));
  }
  {
    json p = json::object();
    p["path"] = schema_prop("string", "Project folder");
    specs.push_back(object_schema("project_load",
                                "Open a project folder (or its project.json).",
                                std::move(p), {"path"}, false));
  }
  {
    json p = json::object();
    p["bpm"] = schema_prop("number", "Tempo, 20–400");
    p["key"] = schema_prop("string", "Tonic, e.g. C, F#, Bb");
    p["name"] = schema_prop("string", "");
    p["scale"] = schema_prop("string", "major, minor, dorian, mixolydian, minor pentatonic, chromatic, …");
    p["time_sig"] = [] { json p = list_prop("integer", "e.g. [4,4]"); p["minItems"] = 2; p["maxItems"] = 2; return p; }();
    specs.push_back(object_schema("project_set",
                                "Set song-level properties.",
                                std::move(p), {}, false));
  }
  {
    json p = json::object();
    specs.push_back(object_schema("undo",
                                "Undo the last change.",
                                std::move(p), {}, false));
  }
  {
    json p = json::object();
    specs.push_back(object_schema("redo",
                                "Redo the last undone change.",
                                std::move(p), {}, false));
  }
  {
    json p = json::object();
    specs.push_back(object_schema("audio_devices",
                                "List audio inputs/outputs and the current device settings with measured latency.",
                                std::move(p), {}, true));
  }
  {
    json p = json::object();
    p["buffer_size"] = schema_prop("integer", "Frames per buffer, 32–4096. Lower = less latency, more CPU");
    p["driver"] = schema_prop("string", "Driver type from audio_devices.drivers: alsa, jack or null");
    p["input"] = schema_prop("string", "Input device name");
    p["output"] = schema_prop("string", "Output device name");
    p["sample_rate"] = schema_prop("integer", "e.g. 44100, 48000, 96000");
    specs.push_back(object_schema("audio_configure",
                                "Choose audio interface, sample rate and buffer size. Omitted fields keep their value. input \"none\" disables input. `driver` picks the driver type: \"alsa\" (works with every device), \"jack\" (the JACK server, lowest latency; one device for input and output) or \"null\" (no sound card: a silent device kept in time by a clock). Switching driver type starts from that type's default device unless output is given.",
                                std::move(p), {}, false));
  }
  {
    json p = json::object();
    specs.push_back(object_schema("audio_control_panel",
                                "Open the audio driver's own settings window. Errors for driver types without one (on this system: every driver).",
                                std::move(p), {}, true));
  }
  {
    json p = json::object();
    specs.push_back(object_schema("midi_devices",
                                "List connected MIDI inputs. Every armed or monitoring instrument track hears all of them unless track_set midi_in picks one.",
                                std::move(p), {}, true));
  }
  {
    json p = json::object();
    p["on"] = schema_prop("boolean", "");
    p["param"] = schema_prop("string", "");
    p["plugin"] = schema_prop("string", "plugin id");
    p["track"] = schema_prop("string", "track id or name, or master");
    specs.push_back(object_schema("midi_learn",
                                "MIDI learn: on, the next control moved in Vornell (a plugin knob, a fader, pan, mute, solo, record arm) and the next knob/fader/button moved on a MIDI controller, in either order, are linked; it stays on for more until turned off. Without `on` it toggles. With `param` (and `track`, plus `plugin` for a plugin parameter; track controls: volume|pan|mute|solo|arm) it learns just that control from the next controller moved, then stops (what right-click > MIDI Learn does).",
                                std::move(p), {}, false));
  }
  {
    json p = json::object();
    specs.push_back(object_schema("midi_learn_state",
                                "While learning: what is waiting for its other half, and the last control learned.",
                                std::move(p), {}, true));
  }
  {
    json p = json::object();
    specs.push_back(object_schema("midi_map_list",
                                "Hardware controls learned to this project's controls.",
                                std::move(p), {}, true));
  }
  {
    json p = json::object();
    p["map"] = schema_prop("object", "{port?: input name, ch: 0 any or 1-16, cc: 0-119, track: id or \"master\", plugin?: plugin id, param: volume|pan|mute|solo|arm or the plugin parameter name, min, max, stepped?, log?}");
    specs.push_back(object_schema("midi_map_add",
                                "Link a hardware CC to a control directly (what midi_learn does).",
                                std::move(p), {"map"}, false));
  }
  {
    json p = json::object();
    p["all"] = schema_prop("boolean", "");
    p["index"] = schema_prop("integer", "");
    p["param"] = schema_prop("string", "");
    p["plugin"] = schema_prop("string", "");
    p["track"] = schema_prop("string", "");
    specs.push_back(object_schema("midi_map_remove",
                                "Forget a learned control: by index (from midi_map_list), by control (track, plugin?, param), or all of them.",
                                std::move(p), {}, false));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", "MIDI clip id");
    p["controller"] = schema_prop("string", "\"sustain\", \"bend\", \"mod\", \"aftertouch\", \"expression\", or \"cc N\"");
    p["points"] = [] { json p = schema_prop("array", "[[beat, value], ...]; empty clears it"); p["items"] = {{"type", "array"}, {"items", {{"type", "number"}}}}; return p; }();
    specs.push_back(object_schema("midi_ctl_set",
                                "Replace one controller's moves in a MIDI clip (the sustain pedal, pitch bend, mod wheel or any CC), as played back with the notes, never on an automation lane. Points are [beats from the clip start, value]: CC 0-127; bend -1..1 (0 = centre); aftertouch 0-127.",
                                std::move(p), {"clip", "controller", "points"}, false));
  }
  {
    json p = json::object();
    p["from"] = schema_prop("number", kSeconds);
    specs.push_back(object_schema("transport_play",
                                "Start playback, optionally from a time in seconds.",
                                std::move(p), {}, false));
  }
  {
    json p = json::object();
    specs.push_back(object_schema("transport_stop",
                                "Stop playback. If recording, finishes the take and creates clips. Stopping while stopped returns to the start.",
                                std::move(p), {}, false));
  }
  {
    json p = json::object();
    p["time"] = schema_prop("number", kSeconds);
    specs.push_back(object_schema("transport_seek",
                                "Move the playhead.",
                                std::move(p), {"time"}, false));
  }
  {
    json p = json::object();
    p["midi"] = enum_prop("Instrument tracks: takes (default) = a new take per pass; merge = overdub, every pass adds its notes to one clip", {"takes", "merge"});
    p["takes"] = schema_prop("boolean", "Default true. false = the loop is ignored while recording and each recording is a separate clip");
    specs.push_back(object_schema("transport_record",
                                "Record every armed track from the playhead: audio tracks from their hardware inputs, instrument tracks from MIDI in. Stop with transport_stop. With the loop on, the transport cycles and every pass becomes a take in one take group on the track; recording again over an existing region adds a take to it (see takes_list). The newest full pass plays until a comp is made.",
                                std::move(p), {}, false));
  }
  {
    json p = json::object();
    p["loop_enabled"] = schema_prop("boolean", "");
    p["loop_end"] = schema_prop("number", kSeconds);
    p["loop_start"] = schema_prop("number", kSeconds);
    p["metronome"] = schema_prop("boolean", "");
    p["metronome_db"] = schema_prop("number", "Metronome level in dB, -60 to +6 (0 = default)");
    p["metronome_pan"] = schema_prop("number", "Metronome pan, -1 left to 1 right");
    specs.push_back(object_schema("transport_set",
                                "Loop range and metronome (on/off, level, pan).",
                                std::move(p), {}, false));
  }
  {
    json p = json::object();
    p["color"] = schema_prop("string", "#rrggbb");
    p["kind"] = json{{"type", "string"}, {"enum", {"audio", "instrument", "bus", "click"}}};
    p["name"] = schema_prop("string", "");
    specs.push_back(object_schema("track_add",
                                "Add a track. kind: audio (recordings, files), instrument (MIDI into a synth/sampler), bus (group or effect return), click (a click track, see click_track_add).",
                                std::move(p), {}, false));
  }
  {
    json p = json::object();
    p["track"] = schema_prop("string", kTrackOrMaster);
    p["tracks"] = list_prop("string", "Several track ids or names, removed together in one undo step (instead of `track`)");
    specs.push_back(object_schema("track_remove",
                                "Delete a track and everything on it. `tracks` deletes several at once, as one undo step.",
                                std::move(p), {}, false));
  }
  {
    json p = json::object();
    p["armed"] = schema_prop("boolean", "Record-arm");
    p["color"] = schema_prop("string", "#rrggbb");
    p["input"] = list_prop("integer", "Hardware input channel indexes, e.g. [0] mono or [0,1] stereo");
    p["low_latency"] = schema_prop("boolean", "Low-latency monitoring (default on): while monitor is on, this track skips the delay that lines it up with slower paths, so the performer hears the input as early as possible. Anything already recorded on the track plays that much early while it is monitoring");
    p["midi_channel"] = schema_prop("integer", "Instrument tracks: listen to one MIDI channel, 1-16; 0 = all channels (the default)");
    p["midi_in"] = schema_prop("string", "Instrument tracks: the MIDI input it plays and records from, by device name (midi_devices; a partial name is matched); \"all\" = every input (the default). A device that is not plugged in is kept by name and plays once it is. Two keyboards can play two tracks at once");
    p["monitor"] = schema_prop("boolean", "Hear the live input through the track's inserts");
    p["mute"] = schema_prop("boolean", "");
    p["name"] = schema_prop("string", "");
    p["output"] = schema_prop("string", "\"master\", a bus track id/name, or a monitor-only route that is heard but never mixed or exported: \"monitor\", \"out 3-4\", \"out 5-6\", \"out 7-8\"");
    p["pan"] = schema_prop("number", "-1 left … 1 right");
    p["sends"] = object_list_prop("Replaces the track's sends (post-fader)", [&] {
        json q = json::object();
        q["bus"] = schema_prop("string", "Bus track id/name");
        q["level_db"] = schema_prop("number", "");
        return q;
      }(), {"bus", "level_db"});
    p["solo"] = schema_prop("boolean", "");
    p["track"] = schema_prop("string", kTrackOrMaster);
    p["volume_db"] = schema_prop("number", "Fader, -60 (off) to +12");
    specs.push_back(object_schema("track_set",
                                "Change track properties: fader, pan, mute/solo, record arm, input monitoring, hardware input channels, output routing, sends.",
                                std::move(p), {"track"}, false));
  }
  {
    json p = json::object();
    p["params"] = schema_prop("object", "Built-in instrument parameters");
    p["track"] = schema_prop("string", kTrackOrMaster);
    p["type"] = schema_prop("string", "Built-in type, or plugin uid/name");
    specs.push_back(object_schema("track_set_instrument",
                                "Swap the instrument on an instrument track, one undo step; the MIDI clips stay and undo brings the old instrument back with its settings. type is a built-in (\"velune\": the full wavetable synth, programmed and given presets with synth_patch; \"pandrel\": the sampled drum kit player, see pandrel_kit_load; \"sampled\": Core, the sampled-instrument player for recorded instruments such as basses, see sampled_load; \"mirrel\": the analog-style mono/duo synth with arp and sequencer, see mirrel_patch; \"synth\" basic; \"drums\"…) or an installed VST3/AU instrument by uid or name (plugins_list kind=instrument lists them; a partial name is matched). For a library sound by name (\"Warm Pad\", a kit, a preset) use sound_add with track instead.",
                                std::move(p), {"track", "type"}, false));
  }
  {
    json p = json::object();
    p["path"] = schema_prop("string", "File path");
    p["start"] = schema_prop("number", "Timeline position in seconds (default 0)");
    p["track"] = schema_prop("string", kTrackOrMaster);
    specs.push_back(object_schema("clip_import",
                                "Import an audio file (wav, aiff, flac, mp3, ogg, m4a) onto an audio track. Omit `track` to put it on a new track named after the file.",
                                std::move(p), {"path"}, false));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    p["fade_in"] = schema_prop("number", kSeconds);
    p["fade_out"] = schema_prop("number", kSeconds);
    p["gain_db"] = schema_prop("number", "Clip gain, -60…+36");
    p["keep_notes_in_place"] = schema_prop("boolean", "MIDI clips: when changing `start`, keep notes at their timeline position (left-edge trim)");
    p["length"] = schema_prop("number", "");
    p["muted"] = schema_prop("boolean", "");
    p["name"] = schema_prop("string", "");
    p["offset"] = schema_prop("number", "");
    p["start"] = schema_prop("number", "");
    specs.push_back(object_schema("clip_set",
                                "Change clip properties. Times in seconds; `offset` is where in the source audio the clip begins.",
                                std::move(p), {"clip"}, false));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    p["start"] = schema_prop("number", kSeconds);
    p["track"] = schema_prop("string", "Destination track");
    specs.push_back(object_schema("clip_move",
                                "Move a clip in time and/or to another track.",
                                std::move(p), {"clip", "start"}, false));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    p["time"] = schema_prop("number", kSeconds);
    specs.push_back(object_schema("clip_split",
                                "Cut a clip in two at a timeline time.",
                                std::move(p), {"clip", "time"}, false));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    p["start"] = schema_prop("number", kSeconds);
    specs.push_back(object_schema("clip_duplicate",
                                "Copy a clip (default: right after itself).",
                                std::move(p), {"clip"}, false));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    specs.push_back(object_schema("clip_delete",
                                "Delete a clip.",
                                std::move(p), {"clip"}, false));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    specs.push_back(object_schema("clip_revert",
                                "Restore a clip's original audio after audio_tune / audio_denoise / audio_reverse / clip_stretch / clip_pitch / warping.",
                                std::move(p), {"clip"}, false));
  }
  {
    json p = json::object();
    p["volume_db"] = schema_prop("number", "-60 to +6");
    specs.push_back(object_schema("master_set",
                                "Master fader.",
                                std::move(p), {"volume_db"}, false));
  }
  {
    json p = json::object();
    p["length"] = schema_prop("number", kSeconds);
    p["notes"] = midi_note_list_schema();
    p["start"] = schema_prop("number", kSeconds);
    p["track"] = schema_prop("string", kTrackOrMaster);
    specs.push_back(object_schema("midi_clip_create",
                                "Create a MIDI clip on an instrument track. Note times are in beats from the clip start.",
                                std::move(p), {"track", "start", "length"}, false));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    p["notes"] = midi_note_list_schema();
    specs.push_back(object_schema("midi_notes_set",
                                "Replace all notes in a MIDI clip.",
                                std::move(p), {"clip", "notes"}, false));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    p["grid"] = schema_prop("string", "1/4, 1/8, 1/16, 1/8T (triplet), 1/8D (dotted)");
    p["notes"] = list_prop("integer", "Only these notes (indices into the clip's notes); omit for all");
    p["strength"] = schema_prop("number", "0–1, default 1");
    specs.push_back(object_schema("midi_quantize",
                                "Snap MIDI note starts to a grid.",
                                std::move(p), {"clip", "grid"}, false));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    p["force"] = schema_prop("boolean", "Transpose even though the clip looks like a drum part: it is really pitched, or the hits should move to other pads");
    p["notes"] = list_prop("integer", "Only these notes (indices); omit for all");
    p["semitones"] = schema_prop("integer", "");
    specs.push_back(object_schema("midi_transpose",
                                "Transpose a MIDI clip. Only pitched parts are transposed: before changing a song's key, decide for each MIDI track whether it is drums or percussion (its name, its instrument, and its notes: a few pitches repeated as short hits, several struck together) and leave those alone, whatever plugin plays them. A clip that looks like drums is refused unless force=true.",
                                std::move(p), {"clip", "semitones"}, false));
  }
  {
    json p = json::object();
    p["retry"] = schema_prop("string", "Try again only failed files whose name contains this");
    p["retry_failed"] = schema_prop("boolean", "Also try every file recorded as failed");
    specs.push_back(object_schema("plugins_scan",
                                "Scan the system for VST3 and AU plugins. Slow the first time; results are cached. Plugins that check a licence may open their own windows while they are scanned, so only run this when the user asks. Files that crashed or hung before are skipped unless retry_failed=true (all of them) or retry=<part of the file name> (just those).",
                                std::move(p), {}, false));
  }
  {
    json p = json::object();
    p["kind"] = enum_prop("Only instruments or only effects", {"instrument", "effect"});
    p["query"] = schema_prop("string", "Filter by name/vendor");
    specs.push_back(object_schema("plugins_list",
                                "List available effects and instruments: built-ins with their parameter ranges, plus scanned VST3/AU.",
                                std::move(p), {}, true));
  }
  {
    json p = json::object();
    p["index"] = schema_prop("integer", "Position in the chain (default: end)");
    p["params"] = schema_prop("object", "Initial parameters (built-ins). See plugins_list for names and ranges.");
    p["post_fader"] = schema_prop("boolean", "With sidechain: take the key after the source's fader. Default false (before the fader, so a muted or turned-down source still keys)");
    p["sidechain"] = schema_prop("string", "compressor, buscomp, gate, multiband, pump: track or bus id/name whose signal keys this effect (same as calling fx_sidechain afterwards)");
    p["target"] = schema_prop("string", kTrackOrMaster);
    p["type"] = schema_prop("string", "Built-in type or plugin uid/name");
    specs.push_back(object_schema("fx_add",
                                "Insert an effect on a track or the master. Built-ins: eq, compressor, fet (fast FET character compressor: catch the peaks), opto (slow program-dependent leveller: level it), buscomp (mix-bus glue compressor), clipper (4x oversampled clipper before the limiter), utility (polarity flip, a short delay to line up two mics, mono, trim), multiband, gate, deesser, transient, saturator (nine characters: tube, console, tape, pentode, transistor ...), tubeeq (passive program EQ: low boost/cut trick, air, tube warmth), retro (lo-fi colour: vinyl, wobble, bit-crush, tape), bassenh (bass harmonics that read on phones), amp, tonecast (Tonecast: an amp and cabinet matched to a recording; use tonecast_capture / tonecast_load rather than adding it bare), chorus, delay (styled echo: digital, tape, analog, space echo, ping-pong), reverb (plate, hall, room, chamber, space), phaser, flanger, tremolo (tremolo / auto-pan), imager, limiter, shimmer (long shimmer reverb), ott (multiband squash), distortion, shifter (frequency shifter), gater (rhythmic gate), autowah, pump (sidechain-style ducking), tune (Vocal Tune, real-time pitch correction; vocal_tune sets it up in one step), voice (Ruvev Avavavo: pitch and formant shifting, robot), vocoder (Calvex: the voice shapes a synth or another track so it speaks the words; set it up with the vocoder command), resonance (Resonance Suppressor: dynamic cuts on harsh, ringing frequencies), rider (Dedad Irivu: rides the vocal toward a target level; rider_write turns the rides into volume automation), halftime (Halftime / Stutter: tempo-synced halftime, stutter, reverse slices, tape stop) (plugins_list gives every parameter and range). The eq has 24 bands named b1…b24 (bN_on, bN_type, bN_freq, bN_gain, bN_q, bN_slope, bN_place, bN_dyn_thresh, bN_dyn_range, bN_bypass); setting any property of a band turns it on, and the older hp_/ls_/hs_/lp_ names still work. Or a VST3/AU by uid or name.",
                                std::move(p), {"target", "type"}, false));
  }
  {
    json p = json::object();
    p["bypass"] = schema_prop("boolean", "");
    p["isolate"] = schema_prop("boolean", "VST3/AU only. true (default) runs the plugin in its own process so a crash cannot stop the session; false runs it inside the app for the lowest overhead. Changing it restarts the plugin with its settings kept.");
    p["params"] = schema_prop("object", "name → value");
    p["plugin"] = schema_prop("string", kPluginOnTarget);
    p["target"] = schema_prop("string", kTrackOrMaster);
    specs.push_back(object_schema("fx_set",
                                "Change an effect's parameters and/or bypass. Built-ins take real units (dB, Hz, ms). VST3/AU parameters are addressed by name with a normalised 0–1 value (see fx_params).",
                                std::move(p), {"target", "plugin"}, false));
  }
  {
    json p = json::object();
    p["all"] = schema_prop("boolean", "eq / velune: include everything that is off or unused");
    p["plugin"] = schema_prop("string", "Plugin id, type or name");
    p["target"] = schema_prop("string", kTrackOrMaster);
    specs.push_back(object_schema("fx_params",
                                "List an effect's parameters with current values and ranges. For the built-in eq this lists the global parameters, every band that is on, and the next free band; pass all=true for all 24 bands. For the velune synth it lists what the patch uses (sections that are on, envelopes and LFOs that modulate something, matrix rows in use and the next free one); all=true lists all 495.",
                                std::move(p), {"target", "plugin"}, true));
  }
  {
    json p = json::object();
    p["dyn_range"] = schema_prop("number", "dB, -30…30. 0 (default) = ordinary static band");
    p["dyn_thresh"] = schema_prop("number", "dB, -90…0: level in the band where the gain starts to move. Default -30");
    p["freq"] = schema_prop("number", "Hz, 10–30000");
    p["gain"] = schema_prop("number", "dB, -30…30 (bell, shelves, tilt). Default 0");
    p["place"] = enum_prop("Which part of the stereo signal the band works on. Default stereo", {"stereo", "left", "right", "mid", "side"});
    p["plugin"] = schema_prop("string", "Which eq, by plugin id (default: the first eq on the target)");
    p["q"] = schema_prop("number", "0.05–40. Default 1 for bells, 0.71 for shelves and cuts");
    p["slope"] = schema_prop("number", "Cuts only, dB/oct: 6, 12, 18, 24, 36, 48, 72 or 96. Default 12");
    p["target"] = schema_prop("string", kTrackOrMaster);
    p["type"] = enum_prop("Default bell. low_cut = high-pass, high_cut = low-pass", {"bell", "low_shelf", "high_shelf", "low_cut", "high_cut", "notch", "band_pass", "tilt"});
    specs.push_back(object_schema("eq_band_add",
                                "Add a band to a built-in eq without hunting for a free slot: turns on the first unused band (of 24) with these settings and returns its number N, after which it is edited with fx_set as bN_freq, bN_gain, bN_q, bN_type, bN_slope, bN_place, bN_dyn_thresh, bN_dyn_range, bN_bypass, and removed with bN_on = 0. A dynamic band is a band whose gain moves with the level inside it: give dyn_range (negative = turn down when loud, e.g. tame harshness only when it appears; positive = turn up) and dyn_thresh.",
                                std::move(p), {"target", "freq"}, false));
  }
  {
    json p = json::object();
    p["plugin"] = schema_prop("string", kPluginOnTarget);
    p["post_fader"] = schema_prop("boolean", "Take the key after the source's fader (follows its volume and mute). Default false");
    p["source"] = schema_prop("string", "Track or bus id/name to listen to, or \"none\"");
    p["target"] = schema_prop("string", kTrackOrMaster);
    specs.push_back(object_schema("fx_sidechain",
                                "Key an effect from another track or bus: its detector then listens to that signal instead of its own input (compressor: ducking and pumping; gate: one track opens another; multiband: each band follows that band of the key). Works on the built-in compressor, buscomp, gate and multiband. The key is taken after the source's inserts and before its fader unless post_fader, and is delay-compensated. source \"none\" removes the key. A key that would feed back on itself (the keyed track feeds the source) is refused. For the common \"duck X under Y\" use duck instead.",
                                std::move(p), {"target", "plugin"}, false));
  }
  {
    json p = json::object();
    p["attack_ms"] = schema_prop("number", "How fast it dips. Default 5");
    p["depth_db"] = schema_prop("number", "How far it dips, 1–40 dB. Default 6 (subtle 3, obvious pumping 10+)");
    p["post_fader"] = schema_prop("boolean", "Key from after the source's fader. Default false");
    p["release_ms"] = schema_prop("number", "How fast it comes back. Default 150 (tight 60–100, slow swell 250–400)");
    p["source"] = schema_prop("string", "What it makes room for: track or bus id/name (the key)");
    p["target"] = schema_prop("string", "What gets turned down: track or bus id/name, or \"master\"");
    specs.push_back(object_schema("duck",
                                "Duck one track or bus under another in one step (\"duck the bass under the kick\", \"sidechain the pad to the kick\", \"pull the music down when the voice comes in\"): puts a compressor named Ducker on target, keyed from source, that turns target down by depth_db whenever source plays and lets it come back over release_ms. The depth does not depend on how loud the source is. Calling it again for the same pair adjusts that ducker instead of adding another; remove it with fx_remove plugin=Ducker.",
                                std::move(p), {"target", "source"}, false));
  }
  {
    json p = json::object();
    specs.push_back(object_schema("latency_get",
                                "Plugin delay compensation report: the session's total latency in samples and ms, which plugins cause it (look-ahead limiters, some VST3/AU), and how much each track is delayed to stay aligned. Everything is compensated automatically; this is for explaining or checking it.",
                                std::move(p), {}, true));
  }
  {
    json p = json::object();
    p["plugin"] = schema_prop("string", "");
    p["target"] = schema_prop("string", kTrackOrMaster);
    specs.push_back(object_schema("fx_remove",
                                "Remove an effect.",
                                std::move(p), {"target", "plugin"}, false));
  }
  {
    json p = json::object();
    p["index"] = schema_prop("integer", "");
    p["plugin"] = schema_prop("string", "");
    p["target"] = schema_prop("string", kTrackOrMaster);
    specs.push_back(object_schema("fx_move",
                                "Reorder an effect within its chain.",
                                std::move(p), {"target", "plugin", "index"}, false));
  }
  {
    json p = json::object();
    p["plugin"] = schema_prop("string", "");
    p["target"] = schema_prop("string", kTrackOrMaster);
    specs.push_back(object_schema("fx_open_editor",
                                "Open a VST3/AU plugin's own window (\"open the synth\", \"show me the compressor\"). plugin \"instrument\" is the track's instrument. Built-in devices have no window of their own; they are edited in the app's inspector.",
                                std::move(p), {"target", "plugin"}, true));
  }
  {
    json p = json::object();
    p["plugin"] = schema_prop("string", kPluginOnTarget);
    p["target"] = schema_prop("string", kTrackOrMaster);
    specs.push_back(object_schema("fx_reload",
                                "Restart a VST3/AU plugin that has crashed, stopped answering, or was held back for crashing on load, and restore the last settings the app has for it. While a plugin is down its track keeps playing without it (an instrument is silent). project_get and fx_status show which plugins need this. Not an undo step.",
                                std::move(p), {"target", "plugin"}, false));
  }
  {
    json p = json::object();
    p["plugin"] = schema_prop("string", kPluginOnTarget);
    p["target"] = schema_prop("string", kTrackOrMaster);
    specs.push_back(object_schema("fx_status",
                                "Health of VST3/AU plugins: status (ok, crashed, unresponsive, held), why, whether each runs isolated in its own process, crashes this session and audio blocks dropped for answering late. Give target and plugin for one plugin, or neither for every hosted plugin in the project.",
                                std::move(p), {}, true));
  }
  {
    json p = json::object();
    p["against"] = schema_prop("string", "Another track, bus or \"master\" to set the target beside over the same time: level difference band by band, how much of the target is covered by the other, and whether their low ends add or cancel");
    p["detail"] = schema_prop("boolean", "Add the closer look: third-octave levels, how far each band's loud moments stand over its average (hits, spikes, sibilance), stereo width band by band, mid/side and left/right balance, the level second by second, and how even the hits are");
    p["end"] = schema_prop("number", kSeconds);
    p["post_fx"] = schema_prop("boolean", "Tracks only: measure after inserts (default true)");
    p["start"] = schema_prop("number", "Seconds (default: whole thing)");
    p["target"] = schema_prop("string", "\"master\", a track id/name, or a clip id");
    specs.push_back(object_schema("analyze",
                                "Measure audio: integrated LUFS, peak/true peak, crest, loudness range, energy per frequency band, resonances, stereo correlation/width, noise floor, clipping, tempo and key estimates, plus flagged problems. A track, bus or the master also gets `inserts`: what each effect in its chain did (level and peak in and out, and the gain reduction a compressor, limiter, gate or de-esser read on its own meter). target = \"master\" (the whole mix through the master chain), a track (after its inserts unless post_fx=false), or a clip id (raw audio).",
                                std::move(p), {"target"}, true));
  }
  {
    json p = json::object();
    p["end"] = schema_prop("number", "");
    p["start"] = schema_prop("number", "");
    p["target"] = schema_prop("string", "");
    specs.push_back(object_schema("spectrogram",
                                "Render a spectrogram image (log frequency 30 Hz–20 kHz, time left to right) of the master, a track or a clip.",
                                std::move(p), {"target"}, true));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    p["detail"] = schema_prop("boolean", "Include each note's pitch contour (for drawing)");
    specs.push_back(object_schema("pitch_notes",
                                "Detect the notes in a monophonic audio clip (vocal, bass, lead): start, end, sung pitch, cents off the song key, drift and vibrato per note. On a clip that has note edits it reports the take as recorded plus where each note is now.",
                                std::move(p), {"clip"}, true));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    p["grid"] = schema_prop("string", "Default 1/16");
    specs.push_back(object_schema("onsets",
                                "Detect transients in an audio clip and how far each is from the grid, in milliseconds.",
                                std::move(p), {"clip"}, true));
  }
  {
    json p = json::object();
    p["asset"] = schema_prop("string", "Asset id");
    p["bins"] = schema_prop("integer", "");
    specs.push_back(object_schema("asset_peaks",
                                "Waveform overview of an audio asset (min/max per bin).",
                                std::move(p), {"asset"}, true));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    p["grid"] = schema_prop("string", "1/4, 1/8, 1/16, 1/8T …");
    p["mode"] = enum_prop("Default auto", {"auto", "stretch", "slice"});
    p["strength"] = schema_prop("number", "0–1, how far to move toward the grid (default 1; ~0.6 keeps feel)");
    p["track"] = schema_prop("string", kTrackOrMaster);
    specs.push_back(object_schema("audio_quantize",
                                "Tighten timing of audio toward the grid. mode=stretch is elastic: each note start becomes a warp anchor that moves toward the grid and the audio between is time-stretched, so sustained bass, guitars and vocals tighten up without gaps, overlaps or chopped notes (\"tighten the bass without chopping it\"). mode=slice cuts at transients and moves the pieces (attacks untouched; right for drums; leaves separate clips). mode=auto (default) slices drums and stretches everything else. Non-destructive: undo, or clip_revert. Give a clip, or a track to do all its clips.",
                                std::move(p), {"grid"}, false));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    p["drift"] = schema_prop("number", "0–1: how much slow pitch wander inside notes is flattened (default 0.4)");
    p["formant"] = schema_prop("number", "Formant shift in semitones, -12…12. 0 = natural. Small moves (±1–2) change perceived voice size/age; pitch correction itself does not move formants");
    p["key"] = schema_prop("string", "Default: song key");
    p["notes"] = object_list_prop("Per-note edits, merged with the clip's existing note edits", [&] {
        json q = json::object();
        q["clear"] = schema_prop("boolean", "Remove every edit on this note");
        q["end"] = schema_prop("number", "New end of the note, timeline seconds");
        q["end_shift"] = schema_prop("number", "Seconds to move the end from where it was sung");
        q["index"] = schema_prop("integer", "Note index from pitch_notes");
        q["pitch"] = description_only("Target pitch, e.g. \"A3\" or a MIDI number; null = follow the key again");
        q["start"] = schema_prop("number", "New start of the note, timeline seconds");
        q["start_shift"] = schema_prop("number", "Alternatively: seconds to move the start from where it was sung");
        return q;
      }(), {"index"});
    p["reset_notes"] = schema_prop("boolean", "Discard all per-note edits first");
    p["scale"] = schema_prop("string", "Default: song scale. Use chromatic when the melody is not in one scale");
    p["speed_ms"] = schema_prop("number", "Ramp at note edges: 5 = hard/robotic, 30–80 natural (default 45)");
    p["strength"] = schema_prop("number", "0–1: how far note centres move to pitch. 1 = dead on, 0.6–0.9 natural (default 0.85)");
    p["tolerance_cents"] = schema_prop("number", "Notes within this of their target are left untouched (default 8)");
    p["vibrato"] = schema_prop("number", "Vibrato depth multiplier: 1 = as sung, 0 = removed, up to 2 (default 1)");
    specs.push_back(object_schema("audio_tune",
                                "Note-level pitch, timing and formant editing for a monophonic clip (vocal, bass, lead line). Each sung note is found and handled separately: its centre moves toward the nearest note of the key, slow drift is flattened, vibrato is kept or scaled, and scoops and transitions are left alone. Notes already in tune are not touched. `notes` edits individual notes: force a pitch (fix a wrong note, change the melody, or pin an intentional out-of-key note to itself), move a note's start or end in time (fix an early/late entry, lengthen or shorten a held note). Always renders from the take as recorded, so calling it again replaces the previous settings instead of stacking; omitted settings keep their last value. Run pitch_notes first to see the notes and their indexes.",
                                std::move(p), {"clip"}, false));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    p["min_silence_ms"] = schema_prop("number", "Shortest gap to remove (default 350)");
    p["pad_ms"] = schema_prop("number", "Kept around each phrase (default 60)");
    p["threshold_db"] = schema_prop("number", "Below this is silence (default -45)");
    specs.push_back(object_schema("audio_strip_silence",
                                "Cut the silent gaps out of a clip, leaving separate clips for each phrase with short fades.",
                                std::move(p), {"clip"}, false));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    p["max_change_db"] = schema_prop("number", "Largest gain change for any phrase (default 6)");
    p["min_silence_ms"] = schema_prop("number", "Shortest gap that separates phrases (default 300)");
    p["strength"] = schema_prop("number", "0–1: how far each phrase moves to the common level (default 0.7)");
    p["threshold_db"] = schema_prop("number", "Below this is a gap between phrases (default -45)");
    specs.push_back(object_schema("audio_level",
                                "Even out a performance phrase by phrase (what an engineer does by riding the fader or cutting clip gain): splits the clip into phrases and sets each phrase's gain so quiet ones come up and loud ones come down toward the take's typical level. Non-destructive. Do this before compression so the compressor works evenly.",
                                std::move(p), {"clip"}, false));
  }
  {
    json p = json::object();
    p["amount"] = schema_prop("number", "0–1 (default 0.5)");
    p["clip"] = schema_prop("string", kClipId);
    specs.push_back(object_schema("audio_denoise",
                                "Reduce steady background noise (hiss, hum, room tone) in a clip.",
                                std::move(p), {"clip"}, false));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    p["peak_db"] = schema_prop("number", "e.g. -1");
    p["target_lufs"] = schema_prop("number", "e.g. -18");
    specs.push_back(object_schema("audio_normalize",
                                "Set clip gain so the clip hits a loudness or peak target (non-destructive).",
                                std::move(p), {"clip"}, false));
  }
  {
    json p = json::object();
    p["clip"] = schema_prop("string", kClipId);
    specs.push_back(object_schema("audio_reverse",
                                "Reverse a clip's audio.",
                                std::move(p), {"clip"}, false));
  }
  {
    json p = json::object();
    p["target_lufs"] = schema_prop("number", "Per-track target (default -20)");
    specs.push_back(object_schema("mix_gain_stage",
                                "Trim clip gains so every audio track sits at a sane working level before mixing.",
                                std::move(p), {}, false));
  }
  {
    json p = json::object();
    p["ceiling_db"] = schema_prop("number", "True-peak ceiling (default -1)");
    p["target_lufs"] = schema_prop("number", "-14 streaming, -9 loud pop/EDM, -16 acoustic/podcast");
    specs.push_back(object_schema("master_match_loudness",
                                "Set the master limiter so the whole mix lands on a loudness target. Adds a limiter at the end of the master chain if there isn't one.",
                                std::move(p), {"target_lufs"}, false));
  }
  return specs;
}

}  // namespace vornell
