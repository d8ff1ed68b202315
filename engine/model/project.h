#pragma once
// The project document: every record that holds the state of a song, the
// record ids, the constructors of new projects, tracks and clips, and the
// whole-value copy and comparison that undo and change detection rest on.
//
// Records are values: a copy never sees a later edit of the original. Tracks,
// clips, note lists and automation lanes are shared immutable pieces
// (engine/model/pieces.h), so copying a project copies pointers to them and
// an edit copies only the pieces it touches. The defaulted operator==
// compares every field (shared pieces by pointer first) (floats by value, so NaN is
// unequal to itself and -0 equals 0). Member initialisers are the values a
// reader gives a field that is missing from the document.
//
// Reading and writing (project.json text, JSON values) lives in
// engine/model/document.h.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/pieces.h"

namespace vornell {

// ---------------------------------------------------------------- record ids

// The 31 characters ids are drawn from: lower-case letters without i, l and
// o, and the digits 2 to 9.
inline constexpr std::string_view kIdAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";

// prefix + "_" + six characters drawn uniformly from kIdAlphabet, from a
// per-thread generator. Ids in use are not consulted.
std::string new_id(std::string_view prefix);

// ---------------------------------------------------------------- enumerations
// Spellings (declaration order) are given beside each; they are the JSON text.

enum class TrackKind : std::uint8_t { audio, instrument, bus };          // "audio" "instrument" "bus"
enum class PluginKind : std::uint8_t { builtin, external };              // "builtin" "external"
enum class ClipKind : std::uint8_t { audio, midi };                      // "audio" "midi"
// `auto` is a C++ keyword, so that value is spelled auto_ in code; its text is "auto".
enum class StretchMode : std::uint8_t { auto_, poly, rhythmic, mono };   // "auto" "poly" "rhythmic" "mono"
enum class AutomationMode : std::uint8_t { read, touch, latch, write };  // "read" "touch" "latch" "write"
enum class PointCurve : std::uint8_t { linear, hold };                   // "linear" "hold"

// ---------------------------------------------------------------- devices

struct SideKey {
  std::string source;  // track id whose signal keys the detector
  bool post_fader = false;
  bool operator==(const SideKey&) const = default;
};

struct Plugin {
  std::string id;  // "fx_..."
  PluginKind kind = PluginKind::builtin;
  std::string type;  // built-in kind name, or the hosted plugin's catalogue uid
  std::string name;
  bool bypass = false;
  std::map<std::string, double> params;  // sorted by byte order of the name
  std::optional<std::string> state;
  std::optional<SideKey> sidechain;
  bool isolate = true;
  bool operator==(const Plugin&) const = default;
};

// ---------------------------------------------------------------- notes

// (time in beats from the note start, value)
using ExprPoint = std::array<double, 2>;

struct NoteExpr {
  std::vector<ExprPoint> bend;
  std::vector<ExprPoint> pressure;
  std::vector<ExprPoint> slide;
  bool operator==(const NoteExpr&) const = default;
};

struct Note {
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 0;
  double start = 0;   // beats from the clip start
  double length = 0;  // beats
  std::optional<NoteExpr> expr;  // present-but-empty differs from absent
  bool operator==(const Note&) const = default;
};

struct Ctl {
  double at = 0;          // beats from the clip start
  std::uint8_t num = 0;   // <128 CC number, 128 pitch bend, 129 channel pressure
  std::uint16_t val = 0;  // 0..127, or 0..16383 for pitch bend
  bool operator==(const Ctl&) const = default;
};

struct ChordMark {
  double at = 0;
  double len = 0;
  std::string name;
  bool operator==(const ChordMark&) const = default;
};

// ---------------------------------------------------------------- takes

struct Take {
  std::string id;  // "take_..."
  std::string name;
  std::optional<std::string> color;
  std::uint8_t rating = 0;
  std::optional<std::string> asset;
  double start = 0;
  double length = 0;
  double offset = 0;
  double gain_db = 0;
  std::vector<Note> notes;
  std::vector<Ctl> ctl;
  bool operator==(const Take&) const = default;
};

struct Seg {
  double start = 0;
  double end = 0;
  std::uint64_t take = 0;  // position in TakeGroup::takes
  double xfade = 0;        // seconds
  bool operator==(const Seg&) const = default;
};

struct TakeGroup {
  std::vector<Take> takes;
  std::vector<Seg> comp;
  double length = 0;
  std::optional<std::uint64_t> audition;
  std::optional<double> flat_at;
  bool operator==(const TakeGroup&) const = default;
};

// ---------------------------------------------------------------- stretch and tune

struct WarpMarker {
  double src = 0;
  double dst = 0;
  bool operator==(const WarpMarker&) const = default;
};

struct StretchState {
  std::string source_asset;
  double source_offset = 0;
  double source_length = 0;
  double length = 0;
  StretchMode mode = StretchMode::auto_;
  StretchMode resolved = StretchMode::auto_;
  double pitch = 0;
  bool formant = true;
  std::vector<WarpMarker> markers;
  bool follow_tempo = false;
  std::string rendered_asset;
  bool operator==(const StretchState&) const = default;
};

struct NoteEdit {
  std::uint64_t index = 0;
  std::optional<double> pitch;
  double start_shift = 0;
  double end_shift = 0;
  bool operator==(const NoteEdit&) const = default;
};

struct TuneState {
  std::string source_asset;
  double source_offset = 0;
  double source_length = 0;
  std::string key;
  std::string scale;
  double strength = 0;
  double drift = 0;
  double vibrato = 0;
  double tolerance_cents = 0;
  double speed_ms = 0;
  double formant = 0;
  std::vector<NoteEdit> notes;
  bool operator==(const TuneState&) const = default;
};

// ---------------------------------------------------------------- clips

struct Clip {
  std::string id;  // "clip_..."
  std::string name;
  ClipKind kind = ClipKind::audio;
  double start = 0;
  double length = 0;
  bool muted = false;
  std::optional<std::string> asset;
  double offset = 0;
  double gain_db = 0;
  double fade_in = 0;
  double fade_out = 0;
  std::optional<std::string> original_asset;
  std::optional<double> original_offset;
  SharedList<Note> notes;
  std::optional<TuneState> tune;
  std::optional<StretchState> stretch;
  std::optional<TakeGroup> takes;
  std::vector<ChordMark> chords;
  bool fade_in_power = false;
  bool fade_out_power = false;
  std::vector<Ctl> ctl;
  bool operator==(const Clip&) const = default;

  // A MIDI clip with a new "clip" id that takes over `notes`.
  static Clip new_midi(std::string name, double start, double length, std::vector<Note> notes);
  // An audio clip with a new "clip" id that plays `asset`.
  static Clip new_audio(std::string name, std::string asset, double start, double length);
};

// ---------------------------------------------------------------- automation

struct Point {
  double t = 0;
  double v = 0;
  PointCurve curve = PointCurve::linear;
  double bend = 0;
  bool operator==(const Point&) const = default;
};

struct Lane {
  std::string param;  // "volume", "pan", "mute", "send:<bus>", "fx:<device>:<param>"
  bool read = true;
  bool shown = false;
  std::optional<std::uint64_t> index;
  std::vector<Point> points;
  bool operator==(const Lane&) const = default;
};

struct Automation {
  AutomationMode mode = AutomationMode::read;
  PieceList<Lane> lanes;
  bool operator==(const Automation&) const = default;
  // Mode "read" with no lanes: the owner leaves its `automation` key out.
  bool is_default() const { return mode == AutomationMode::read && lanes.empty(); }
};

// ---------------------------------------------------------------- tracks

struct TrackSend {
  std::string bus;
  double level_db = 0;
  bool operator==(const TrackSend&) const = default;
};

struct Track {
  std::string id;  // "trk_..."
  std::string name;
  TrackKind kind = TrackKind::audio;
  std::string color;  // "#rrggbb"
  double volume_db = 0;
  double pan = 0;
  bool mute = false;
  bool solo = false;
  bool armed = false;
  bool monitor = false;
  std::vector<std::uint64_t> input;  // hardware input channels from 0 (read as "usize")
  std::string output;                // "master", a bus id, "monitor", "out 3-4", ...
  std::vector<TrackSend> sends;
  std::optional<Plugin> instrument;
  std::optional<Plugin> midi_fx;
  std::vector<Plugin> chain;
  PieceList<Clip> clips;
  Automation automation;
  bool low_latency = true;
  std::optional<std::string> midi_in;
  std::uint8_t midi_ch = 0;  // 0 = every channel
  bool operator==(const Track&) const = default;

  // `Track::new` (a C++ keyword): a fresh track with a new "trk" id and the
  // palette colour color_index % 8.
  static Track create(TrackKind kind, std::string name, std::uint64_t color_index);
};

// The eight track colours, in palette order.
inline constexpr std::array<std::string_view, 8> kTrackPalette = {
    "#5b8def", "#e0a04a", "#57b894", "#d46a6a", "#9a7bd8", "#4fb3c8", "#c9c15a", "#d880b0"};

struct Master {
  double volume_db = 0;
  std::vector<Plugin> chain;
  Automation automation;
  bool operator==(const Master&) const = default;
};

// ---------------------------------------------------------------- markers, tempo

struct Marker {
  std::string id;  // "mk_..."
  std::string name;
  double time = 0;
  double length = 0;
  std::string color;
  bool operator==(const Marker&) const = default;
};

struct TempoPoint {
  double beat = 0;
  double bpm = 0;
  bool ramp = false;
  bool operator==(const TempoPoint&) const = default;
};

struct SigPoint {
  std::uint32_t bar = 0;  // from 0
  std::pair<std::uint32_t, std::uint32_t> sig{4, 4};  // numerator, denominator
  bool operator==(const SigPoint&) const = default;
};

struct TempoTrack {
  std::vector<TempoPoint> points;
  std::vector<SigPoint> sigs;
  bool operator==(const TempoTrack&) const = default;
  bool empty() const { return points.empty() && sigs.empty(); }
};

// ---------------------------------------------------------------- assets, references

struct Asset {
  std::string id;  // "ast_..."
  std::string name;
  std::string path;
  std::uint32_t channels = 0;
  double sample_rate = 0;
  std::uint64_t frames = 0;
  double duration = 0;
  bool operator==(const Asset&) const = default;
};

struct Profile {
  double duration_s = 0;
  double integrated_lufs = 0;
  double true_peak_dbtp = 0;
  double loudness_range_lu = 0;
  double short_term_max_lufs = 0;
  double crest_db = 0;
  std::vector<float> band_hz;
  std::vector<float> spectrum_db;
  std::vector<float> width_db;
  std::vector<float> correlation;
  double width_overall_db = 0;
  double correlation_overall = 0;
  double low_side_db = 0;
  double low_correlation = 0;
  std::vector<float> short_term_lufs;
  double short_term_hop_s = 0;
  double loud_share = 0;
  bool operator==(const Profile&) const = default;
};

struct Reference {
  std::string id;  // "ref_..."
  std::string name;
  std::string asset;
  double offset = 0;
  bool loop_enabled = false;
  double loop_start = 0;
  double loop_end = 0;
  std::optional<Profile> analysis;
  bool operator==(const Reference&) const = default;
};

// ---------------------------------------------------------------- MIDI map, video

struct MidiMap {
  std::optional<std::string> port;
  std::uint8_t ch = 0;
  std::uint8_t cc = 0;
  std::string track;  // track id or "master"
  std::optional<std::string> plugin;
  std::string param;
  double min = 0;
  double max = 0;
  bool stepped = false;
  bool log = false;
  bool operator==(const MidiMap&) const = default;
};

struct Hit {
  std::string id;  // "hit_..."
  std::string name;
  double time = 0;  // seconds from the video's first frame
  bool operator==(const Hit&) const = default;
};

struct Video {
  std::string path;
  std::string name;
  double start = 0;
  double fps = 0;
  double duration = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double tc_start = 0;
  bool drop_frame = false;
  std::optional<std::string> audio_track;
  std::optional<std::string> audio_clip;
  std::vector<Hit> hits;
  bool operator==(const Video&) const = default;
};

// ---------------------------------------------------------------- the project

struct Project {
  std::string name;
  std::optional<std::string> path;  // folder holding project.json
  double sample_rate = 0;
  double bpm = 120;
  std::array<std::uint32_t, 2> time_sig{4, 4};
  std::string key = "C";
  std::string scale = "major";
  bool loop_enabled = false;
  double loop_start = 0;
  double loop_end = 8;
  bool metronome = false;
  double metronome_db = 0;
  double metronome_pan = 0;
  PieceList<Track> tracks;
  Master master;
  SharedMap<std::string, Asset> assets;  // keyed by asset id, byte order
  TempoTrack tempo;
  std::vector<Marker> markers;
  bool automation_follows_clips = true;
  std::vector<Reference> references;
  std::vector<MidiMap> midi_map;
  std::optional<Video> video;

  // `Project::new` (a C++ keyword): an empty project with every field at its
  // starting value.
  static Project create(std::string name, double sample_rate);

  // A copy that shares the tracks, clips, note lists and lanes with this
  // project; neither sees a later edit of the other (pieces are copied on
  // write).
  Project clone() const { return *this; }
  // Whole-value equality over every field, shared pieces compared by
  // pointer first; allocates nothing.
  bool eq(const Project& other) const { return *this == other; }
  bool operator==(const Project&) const = default;

  // First track whose id equals `id` byte for byte.
  const Track* find_track(std::string_view id) const;
  Track* find_track(std::string_view id);
};

// Two note lists of the same length, compared position by position.
bool notes_equal(const std::vector<Note>& a, const std::vector<Note>& b);

// The end of the song: the largest clip start + length (0 without clips).
double project_end(const Project& project);

}  // namespace vornell
