#pragma once
// The state the engine's threads share with the audio callbacks. The
// callbacks never take the engine lock: everything reaches them as atomics,
// as pointers published through RtSlot/RtReclaimer (read lock-free, freed
// off the audio thread), or through single-producer single-consumer rings.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/dsp/midi_event.h"
#include "engine/io/rt_reclaim.h"
#include "engine/io/sample_ring.h"

namespace vornell {

struct Graph;  // the processing graph (engine/graph)

// A stereo buffer of 32-bit float samples at the engine rate.
struct StereoBuffer {
  std::vector<float> left;
  std::vector<float> right;
};

// Live MIDI input travels as one 32-bit word: the port index in the lowest
// byte, then status, data 1 and data 2 (a missing data byte is 0).
inline uint32_t pack_live_midi(uint8_t port, uint8_t status, uint8_t data1, uint8_t data2) {
  return uint32_t(port) | (uint32_t(status) << 8) | (uint32_t(data1) << 16) |
         (uint32_t(data2) << 24);
}

// One MIDI message captured while recording.
struct CapturedMidi {
  uint64_t time = 0;  // record_start + frames captured before its block
  uint8_t port = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

// The preview voice, mixed after the master.
class PreviewPlayer {
 public:
  enum State : uint8_t { Idle = 0, Playing = 1, FadingOut = 2 };

  explicit PreviewPlayer(RtReclaimer& reclaimer) : buffer(reclaimer) {}

  // Replaces whatever plays with `audio`, from its start at unity gain. With
  // count_in set, recording and playback start when it has played out.
  void play(std::shared_ptr<const StereoBuffer> audio, bool count_in);
  // Asks the audio thread to fade the voice out (playing → fading).
  void stop();

  RtSlot<const StereoBuffer> buffer;
  // Counts hand-overs twice: odd while one is under way, even once it is
  // done. A block that saw another count than the one it started with
  // leaves position, gain and state to the hand-over.
  std::atomic<uint64_t> handovers{0};
  // The hand-over the audio thread last played from (audio thread only).
  std::atomic<uint64_t> heard{0};
  std::atomic<uint64_t> read_pos{0};
  std::atomic<float> gain{1.0f};
  std::atomic<uint8_t> state{Idle};
  std::atomic<bool> count_in{false};
};

class AudioShared {
 public:
  // AudioShared::new: a shared state for `sample_rate` Hz with the rings made
  // and an empty graph for that rate.
  static std::shared_ptr<AudioShared> create(float sample_rate);
  AudioShared(const AudioShared&) = delete;
  AudioShared& operator=(const AudioShared&) = delete;

  // --- graph ---
  // The current graph for non-real-time readers (offline work, recording).
  std::shared_ptr<Graph> load_graph() const { return graph_.current(); }
  // Puts `next` in place and returns the old graph; the old
  // one is kept until the audio thread can no longer use it and then released
  // off the audio thread (the caller's reference is its own to drop).
  std::shared_ptr<Graph> swap_graph(std::shared_ptr<Graph> next) {
    return graph_.replace(std::move(next));
  }
  // Frees retired graphs, ring ends and preview buffers that the audio thread
  // has let go of. Any non-real-time thread may call it; swaps call it too.
  size_t collect_retired() { return reclaimer.collect(); }

  // Live MIDI input (MIDI input callbacks; not the audio callback).
  // Returns false when the ring is full and the message was dropped.
  bool push_live_midi(uint32_t packed);

  // --- io thread: ring ends ---
  void set_input_reader(std::optional<RingReader<float>> reader);
  void set_capture_ring(RingWriter<float> writer, RingReader<float> reader);

  RtReclaimer reclaimer;  // declared first: the slots below retire into it

  // The audio thread's view of the current graph, valid between
  // reclaimer.enter() and reclaimer.leave().
  const Graph* graph_for_render() const { return graph_.get(); }

  RtSlot<RingReader<float>> input_reader{reclaimer};
  RtSlot<RingWriter<float>> capture_writer{reclaimer};
  std::mutex capture_reader_mutex;
  std::optional<RingReader<float>> capture_reader;  // recording thread

  std::mutex midi_in_writer_mutex;
  RingWriter<uint32_t> midi_in_writer;       // behind midi_in_writer_mutex
  RingReader<uint32_t> midi_in_reader;       // audio thread only
  RingWriter<CapturedMidi> midi_capture_writer;  // audio thread only
  std::mutex midi_capture_reader_mutex;
  RingReader<CapturedMidi> midi_capture_reader;  // recording thread
  RingWriter<uint64_t> loop_mark_writer;     // audio thread only
  std::mutex loop_mark_reader_mutex;
  RingReader<uint64_t> loop_mark_reader;     // recording thread

  std::atomic<uint64_t> position{0};
  std::atomic<int64_t> seek_request{-1};
  std::atomic<uint64_t> input_channels{0};
  std::atomic<uint64_t> input_block_max{0};
  PreviewPlayer preview{reclaimer};
  std::atomic<uint32_t> sample_rate{0};
  std::atomic<uint32_t> output_latency_us{0};
  std::atomic<uint32_t> input_latency_us{0};
  std::atomic<float> cpu_load{0.0f};
  std::atomic<bool> playing{false};
  std::atomic<bool> recording{false};
  std::atomic<bool> reset_request{false};
  std::atomic<bool> output_stopped{false};
  std::mutex render_lock;
  std::atomic<bool> in_callback{false};
  std::atomic<bool> output_running{false};
  std::atomic<bool> loop_takes{false};
  // Blocks are still rendered (meters, transport, previews move) but the
  // device receives silence: test captures of the window play this way.
  std::atomic<bool> silent_output{false};

  // Why the output stopped on its own (its server or device went away),
  // empty while it runs or was closed on purpose. Written by the io thread,
  // read by status and commands; never touched by the audio thread.
  void set_output_lost(std::string sentence);
  std::string output_lost() const;

 private:
  AudioShared() = default;
  RtSlot<Graph> graph_{reclaimer};
  mutable std::mutex lost_mutex_;
  std::string lost_;
};

using AudioSharedPtr = std::shared_ptr<AudioShared>;

// Rate → unsigned 32-bit with saturation (negative and NaN give 0).
uint32_t saturate_rate(double rate);

// The handshake of offline work that runs device instances of the current
// graph on its own thread; resume makes the next block a jump.
// Stop holds the render lock, stops the transport and waits until no callback is
// inside a block, so offline work may run the live graph's devices. When a
// callback does not leave within about a second the stop is undone and an
// error returned: the caller must not render then.
Status stop_audio_thread(AudioShared& shared);
void resume_audio_thread(AudioShared& shared);

}  // namespace vornell
