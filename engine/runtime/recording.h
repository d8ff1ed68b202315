#pragma once
// Recording: the start (transport_record), the capture that the recording
// thread drains from the audio thread's rings every 15 ms, and the stop that
// lines the capture up with the timeline and turns it into clips.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/commands/command.h"
#include "engine/io/audio_shared.h"
#include "engine/model/project.h"

namespace vornell {

class Engine;
class TempoMap;
struct RecordingSlot;

// The recording in progress, held in the engine's recording slot. Input is
// gathered in fixed-size chunks so that a drain never moves a long buffer
// while it holds the slot.
struct RecordCapture {
  static constexpr std::size_t kChunkSamples = 1 << 16;

  bool loop_takes = false;
  std::uint64_t loop_start = 0;
  std::uint64_t loop_end = 0;
  std::vector<std::vector<float>> samples;  // interleaved, chunks of kChunkSamples
  std::vector<CapturedMidi> midi_events;
  std::vector<std::uint64_t> loop_marks;
  std::uint64_t start_frame = 0;
  std::uint64_t input_channels = 0;
  bool takes = true;
  bool midi_merge = false;

  void append_samples(const float* data, std::size_t count);
  std::size_t sample_count() const;
  float sample(std::size_t index) const;
};

// The live view of the take being recorded; only its active flag for now.
struct LiveTake {
  bool active = false;
};

struct RecordTarget {
  std::string id;
  std::vector<std::uint64_t> input;
  TrackKind kind = TrackKind::audio;
  std::string name;
};

// Every armed track, in track order.
std::vector<RecordTarget> collect_record_targets(const Project& project);

// Frames of device latency for the reported microseconds (saturating), plus
// the graph's latency: how far the captured input trails the timeline.
std::uint64_t device_latency_frames(std::uint32_t output_us, std::uint32_t input_us, double rate);

// Where takes will turn recordings into take groups; until then every target
// is handed back to become a plain clip.
Result<std::vector<RecordTarget>> finish_recording(Project& project, const RecordCapture& capture,
                                                   std::uint64_t compensation, std::uint64_t graph_latency,
                                                   std::vector<RecordTarget> targets, nlohmann::json& clips);

CommandResult start_recording(Engine& engine, const nlohmann::json& args);
CommandResult stop_recording(Engine& engine);
// True while a recording is armed or running.
bool recording_in_progress(Engine& engine);

// Moves what the capture rings hold into the recording in the slot (or drops
// it when nothing records).
void drain_recording(AudioShared& audio, RecordingSlot& slot);

// What an instrument track makes of the captured MIDI (filters, compensation
// and the tempo map applied); no clip when nothing passed.
struct MidiTakeInput {
  std::uint8_t port = 255;    // 255: any port
  std::uint8_t channel = 0;   // 0: any channel
  std::uint64_t start_frame = 0;
  std::uint64_t graph_latency = 0;
  double sample_rate = 48000.0;
};
std::optional<Clip> midi_take_clip(const std::vector<CapturedMidi>& events, const MidiTakeInput& in,
                                   const TempoMap& tempo, const std::string& track_name);

}  // namespace vornell
