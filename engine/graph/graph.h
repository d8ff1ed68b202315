#pragma once
// The real-time processing graph: built from the project on the command
// thread, swapped whole to the audio thread, and played block by block there
// or faster than real time by an offline render.
//
// Threading: `build_graph` runs with the engine lock held. `process_graph_block`
// runs on the audio thread (or a render thread) and never allocates, frees,
// waits or takes a system lock. Shared per-object state sits behind atomic
// flags that the audio thread only tries; once it has played an object, the
// command side no longer takes that flag (device settings come through the
// device's mailbox, longer delay rings are handed over), so it finds none
// busy. Were one ever busy, its audio would pass through for that block and
// a busy instrument's MIDI would wait for the next one. The audio side keeps a
// swapped-out graph alive and frees it off the audio thread (engine/io).
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/assets/decoded_audio.h"
#include "engine/core/result.h"
#include "engine/dsp/midi_event.h"
#include "engine/dsp/processor.h"
#include "engine/graph/automation_lanes.h"
#include "engine/graph/block_workers.h"
#include "engine/graph/compensation.h"
#include "engine/graph/delay_line.h"
#include "engine/graph/routing.h"
#include "engine/graph/schedule.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

struct Project;
struct Clip;

inline constexpr std::size_t MAX_BLOCK_FRAMES = 1024;
inline constexpr std::size_t GRAPH_EVENT_CAPACITY = 4096;
inline constexpr std::size_t LIVE_EVENT_CAPACITY = 1024;
inline constexpr std::size_t CUE_PAIRS = 4;
inline constexpr std::size_t MASTER_POSITION = std::numeric_limits<std::size_t>::max();

// A fixed-capacity event list: storage is made once, push never grows it.
struct EventList {
  explicit EventList(std::size_t capacity) : data(capacity) {}
  std::vector<MidiEvent> data;
  std::size_t size = 0;
  bool push(const MidiEvent& e) {
    if (size >= data.size()) return false;
    data[size++] = e;
    return true;
  }
  void clear() { size = 0; }
  std::span<const MidiEvent> view() const { return {data.data(), size}; }
};

// Notes queued for a track by the note preview, taken by the audio thread at
// the start of the track's block. take() never waits or allocates; it appends
// the track's events (offset 0) to `out` and drops them from the queue.
class LiveNoteSource {
 public:
  virtual ~LiveNoteSource() = default;
  virtual void take(std::string_view track_id, EventList& out) = 0;
};

// A lane target "fx:<device id>:<parameter>" split into its two names.
bool parse_fx_param_target(std::string_view lane, std::string_view& device, std::string_view& param);
// The cue pair a monitor or hardware output text names ("monitor", "out 3-4",
// ...), or nothing for "master" and bus ids: such tracks are heard, never mixed.
std::optional<std::uint8_t> parse_direct_output(std::string_view output);

// Level in dB to a linear factor: -60 dB or lower is silence.
float db_to_gain(double db);
// Constant-power pan law: theta = (pan + 1) * pi/4, gains cos and sin times
// sqrt(2) (unity on both sides at the centre). `pan` is clamped to -1..1.
void pan_gains(float pan, float gain, float& left, float& right);

// Asset id -> decoded audio at the engine rate (null when not decoded yet).
using AssetLookup = std::function<SharedAudio(const std::string& asset_id)>;

struct AudioRegion {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  std::uint64_t src_offset = 0;
  std::uint64_t fade_in = 0;
  std::uint64_t fade_out = 0;
  SharedAudio audio;
  float gain = 1.0f;
  bool fade_in_power = false;
  bool fade_out_power = false;
};

struct CompPiece {
  SharedAudio audio;
  std::int64_t seg_start = 0;
  std::int64_t seg_end = 0;
  std::int64_t xfade_in = 0;
  std::int64_t xfade_out = 0;
  std::int64_t audio_origin = 0;
  std::int64_t take_start = 0;
  std::int64_t take_end = 0;
  float gain = 1.0f;
};

struct CompPlayback {
  std::vector<CompPiece> pieces;
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  std::uint64_t fade_in = 0;
  std::uint64_t fade_out = 0;
  std::uint64_t signature = 0;
  float gain = 1.0f;
  bool fade_in_power = false;
  bool fade_out_power = false;
};

// A track's compiled MIDI with the inputs it was made from (defined where
// the graph is built).
struct ScheduleCache;
// A track's compiled lanes, never played, with the inputs they were made from.
struct AutomationCache;

// Per-track state that survives rebuilds, found again by track id.
struct TrackRuntime {
  DeviceLock mutex;  // guards everything but the peaks and the schedule cache
  std::array<bool, 128> held{};
  std::array<std::uint8_t, 128> held_channel{};
  const void* last_schedule = nullptr;
  std::size_t last_schedule_len = 0;
  bool pedal = false;
  std::array<bool, 128> sustained{};
  std::array<std::uint8_t, 128> sustained_channel{};
  float last_gain_left = -1.0f;
  float last_gain_right = -1.0f;
  // MIDI the instrument could not take in its block (its device was busy),
  // played at the start of the next one so that no note-off is lost.
  std::array<MidiEvent, 256> deferred{};
  std::size_t deferred_count = 0;
  std::atomic<float> peak_left{0.0f};
  std::atomic<float> peak_right{0.0f};
  // The last schedule built for this track, reused while its inputs compare
  // equal. Only `build_graph` touches it, under the engine lock; the audio
  // thread reads schedules through its graph alone.
  std::shared_ptr<ScheduleCache> schedule_cache;
  // The same for the compiled lanes; each graph plays a copy of its own.
  std::shared_ptr<AutomationCache> automation_cache;
};
using SharedTrackRuntime = std::shared_ptr<TrackRuntime>;
using TrackRuntimes = std::unordered_map<std::string, SharedTrackRuntime>;

enum class TrackKindCode : std::uint8_t { Audio = 0, Instrument = 1, Bus = 2 };

struct ResolvedSend {
  std::size_t target = 0;  // bus position
  float level = 0.0f;
};

struct LayoutEntry {
  std::optional<std::size_t> output_bus;
  std::string id;
  std::vector<std::uint64_t> input;
  std::vector<ResolvedSend> sends;
  std::vector<AudioRegion> regions;
  std::vector<CompPlayback> comps;
  // Never null after a build. Shared with later graphs while the track's MIDI
  // inputs stay the same, so it is never written once built.
  std::shared_ptr<const std::vector<ScheduledEvent>> schedule;
  std::vector<std::shared_ptr<SharedDevice>> chain;
  TrackCompensation compensation;
  // Compiled lanes carry a cursor and the last value; they are mutated only by
  // the one thread that plays this graph.
  std::unique_ptr<TrackAutomation> automation;
  SharedTrackRuntime runtime;
  std::shared_ptr<SharedDevice> instrument;
  std::shared_ptr<SharedDevice> midi_fx;
  float gain = 1.0f;
  float pan = 0.0f;
  bool cue = false;
  std::uint8_t cue_pair = 0;
  bool mute = false;
  bool solo = false;
  bool monitor = false;
  bool armed = false;
  bool chain_midi = false;
  bool emulate_sustain = false;
  std::uint8_t kind = 0;
  std::uint8_t midi_port = 255;
  std::uint8_t midi_channel = 0;
};

// The tracks and buses of a block in the order the workers take them: levels
// of tracks that do not depend on each other, each after the level holding
// what it waits for (its inputs, and the tracks sharing a sidechain source
// with it, in track order). Made when the graph is built.
struct BlockPlan {
  TaskPlan tasks;
  std::vector<std::uint16_t> positions;  // the track each task plays
  // The tracks that feed each track (outputs and sends into it), in track
  // order; the last list is the master's (and cue outputs').
  std::vector<std::uint32_t> feed_begin;
  std::vector<std::uint16_t> feeds;
  // The tasks of the master's list, in its order.
  std::vector<std::uint16_t> master_tasks;
  std::size_t levels = 0;
};
struct Graph {
  bool loop_enabled = false;
  std::uint64_t loop_start = 0;
  std::uint64_t loop_end = 0;
  std::vector<LayoutEntry> entries;
  std::vector<std::shared_ptr<SharedDevice>> master_devices;
  std::vector<DeviceCompensation> master_compensation;
  SharedDeclick master_declick;
  std::shared_ptr<const PdcSummary> pdc;
  std::uint64_t master_signature = 1;
  std::uint64_t graph_latency = 0;
  std::unique_ptr<MasterAutomation> master_automation;
  std::shared_ptr<const TempoMap> tempo;
  SharedTrackRuntime master_runtime;
  double bpm = 120.0;
  std::uint32_t time_sig_num = 4;
  std::uint32_t time_sig_den = 4;
  float click_gain_left = 1.0f;
  float click_gain_right = 1.0f;
  float sample_rate = 48000.0f;
  float master_gain = 1.0f;
  bool metronome = false;
  bool any_solo = false;
  std::shared_ptr<LiveNoteSource> note_preview;
  // Empty for a graph made without build_graph: its blocks stay on one thread.
  BlockPlan plan;

  // An empty graph for a rate (what the audio side starts with).
  static std::shared_ptr<Graph> empty(float sample_rate);
};

struct BuildInputs {
  double sample_rate = 48000.0;
  const DeviceInstances* instances = nullptr;
  TrackRuntimes* runtimes = nullptr;  // new tracks get a zeroed runtime added
  AssetLookup assets;
  SharedTrackRuntime master_runtime;
  PdcCache* cache = nullptr;
  // Index of a MIDI input port name in the process-wide port list (255 = any).
  std::function<std::uint8_t(const std::string&)> midi_port_index;
  // The engine's note preview queue (none offline).
  std::shared_ptr<LiveNoteSource> note_preview;
};

// Fails only for a project with more tracks than the graph can play
// (MAX_ORDERED_TRACKS): it would otherwise drop tracks silently.
Result<std::shared_ptr<Graph>> build_graph(const Project& project, const BuildInputs& inputs);

// The error sentence used when a project has too many tracks to play.
std::string too_many_tracks_message(std::size_t tracks);

// Comp playback of a clip with a take group; `raw` leaves out clip gain and fades.
CompPlayback comp_playback_segments(const Clip& clip, double sample_rate, const AssetLookup& assets,
                                    bool raw);

// Live MIDI of one block with the port index of every event.
struct LiveMidi {
  std::span<const MidiEvent> events;
  std::span<const std::uint8_t> ports;
};

enum class RenderMode : std::uint8_t { Mix = 0, TrackPostChain = 1, TrackPreChain = 2 };

struct BlockContext {
  RenderMode mode = RenderMode::Mix;
  std::size_t target = 0;
  std::span<const float* const> inputs;  // input channel buffers of this block
  LiveMidi midi_in;
  bool reset = false;
  bool offline = false;
};

struct CueBuses {
  std::array<std::vector<float>, CUE_PAIRS> left;
  std::array<std::vector<float>, CUE_PAIRS> right;
  std::array<bool, CUE_PAIRS> used{};
  std::size_t extra_pairs = 0;  // further output pairs the device offers (0..3)
};

class BlockWorkers;

// What one thread needs while it plays a track: each worker has its own.
struct ThreadScratch {
  ThreadScratch();
  EventList events{GRAPH_EVENT_CAPACITY};
  EventList live{LIVE_EVENT_CAPACITY};
  EventList sub_events{GRAPH_EVENT_CAPACITY};
  MidiEventBuffer fx_events{GRAPH_EVENT_CAPACITY};
  std::vector<float> key_left, key_right, dry_left, dry_right, tmp_left, tmp_right;
};

BlockPlan plan_block(const Graph& graph);

// The renderer's work buffers, made once off the audio thread.
struct RenderScratch : ThreadScratch {
  RenderScratch();
  ~RenderScratch();
  RenderScratch(const RenderScratch&) = delete;
  RenderScratch& operator=(const RenderScratch&) = delete;
  std::vector<float> track_left, track_right;  // MAX_ORDERED_TRACKS * MAX_BLOCK_FRAMES
  float* left(std::size_t position) { return track_left.data() + position * MAX_BLOCK_FRAMES; }
  float* right(std::size_t position) { return track_right.data() + position * MAX_BLOCK_FRAMES; }
  std::vector<bool> needed;
  // How each track left its block for the sums: 0 not played, 1 played, 2
  // played through its delay state.
  std::vector<std::uint8_t> played;
  CueBuses cues;
  // Metronome.
  std::uint64_t click_remaining = 0;
  std::uint64_t click_length = 0;
  double click_phase = 0.0;
  double click_freq = 0.0;
  // Workers that play the tracks of larger projects in parallel (none: all
  // on the calling thread). Start them off the audio thread.
  void use_workers(std::size_t count, bool real_time);
  std::size_t worker_count() const;
  std::unique_ptr<BlockWorkers> workers;
  std::vector<std::unique_ptr<ThreadScratch>> worker_scratch;
};

// Projects with at most this many tracks stay on the calling thread.
inline constexpr std::size_t kSerialTrackLimit = 4;

void clear_cue_buses(CueBuses& cues, std::size_t frames);

// Runs an insert chain (a track's or the master's) over a block or sub-block,
// with each device's delay-compensation record. `lanes` (when given) are the
// chain's compiled device lanes: a device with lanes takes new settings only
// where its lanes are applied, so that they always have the last word.
void process_chain(std::span<const std::shared_ptr<SharedDevice>> devices,
                   std::span<const DeviceCompensation> comps, float* left, float* right, std::size_t n,
                   ProcessContext& ctx, ThreadScratch& scratch, bool offline,
                   const std::vector<std::optional<DeviceLanes>>* lanes = nullptr);
// The same, one device at a time, adding to the armed probe's statistics.
void process_chain_probed(std::span<const std::shared_ptr<SharedDevice>> devices,
                          std::span<const DeviceCompensation> comps, float* left, float* right,
                          std::size_t n, ProcessContext& ctx, ThreadScratch& scratch, bool offline,
                          const std::vector<std::optional<DeviceLanes>>* lanes = nullptr);

// Renders one block (frames above MAX_BLOCK_FRAMES are cut) into `left` and
// `right`, which are overwritten.
void process_graph_block(const Graph& graph, std::uint64_t block_start, bool playing,
                         RenderScratch& scratch, const BlockContext& ctx, float* left, float* right,
                         std::size_t frames);

// Per-device statistics of an offline render (see arm_device_probe).
struct DeviceStats {
  std::uint64_t frames = 0;
  double energy_in = 0.0;
  double energy_out = 0.0;
  double activity_sum = 0.0;
  std::uint64_t active_frames = 0;
  float peak_in = 0.0f;
  float peak_out = 0.0f;
  float activity_peak = 0.0f;
  bool has_activity = false;
};
void arm_device_probe(std::size_t position);  // MASTER_POSITION for the master chain
std::vector<DeviceStats> take_device_probe();
void clear_device_probe();
// How the probe reads a device's activity figure (finite values count). The
// device kinds publish it in their shared record; the runtime installs this.
using ActivityReader = std::function<std::optional<float>(BuiltinProcessor&)>;
void set_activity_reader(ActivityReader reader);

struct StereoAudio {
  std::vector<float> left, right;
};
// Called with each finished piece; returning false cancels the render.
using RenderSink = std::function<bool(std::span<const float>, std::span<const float>)>;

// The longest range a command renders into memory at once (two lists of
// 4 bytes per frame: 30 minutes at 48 kHz is about 690 MB). Commands refuse
// longer ranges before anything is allocated.
inline constexpr double kMaxRenderSeconds = 30.0 * 60.0;
// "<command> renders at most 30 minutes at a time (<seconds> s asked) — <remedy>"
// when `seconds` is beyond kMaxRenderSeconds (or not a number); nothing otherwise.
std::optional<std::string> render_length_refusal(std::string_view command, double seconds,
                                                 std::string_view remedy);

// Renders [start, end) aligned for the graph's latency: the result has exactly
// end - start frames (fewer when cancelled) and starts with the sound of
// `start`. The graph must not be the one the audio thread is playing unless
// that thread is stopped (its devices and delay lines would run twice).
// `workers`: threads besides the caller for a mix of more than
// kSerialTrackLimit tracks (default: one per core less one); the result is
// the same sample for sample with any number.
StereoAudio render_graph_offline(const Graph& graph, std::uint64_t start, std::uint64_t end,
                                 RenderMode mode, std::size_t target, bool offline,
                                 const RenderSink& sink = {},
                                 std::optional<std::size_t> workers = std::nullopt);

// Sets the graph's automation to its values at `frame` at once.
void seek_graph_automation(const Graph& graph, std::uint64_t frame);
// Clears every delay line, tap and declick the graph uses.
void reset_graph_state(const Graph& graph);

}  // namespace vornell
