#pragma once
// The "null" driver: one output device "Null Output" and one input device
// "Null Input", with no sound card behind them. A clock thread calls the
// callbacks in real time, or back to back (freewheel) for tests. The input
// plays a generator; the output can be tapped into memory or a WAV file.
// Device errors can be injected so that the error and fallback paths run.
//
// The settings are process-wide and read when a stream is built, so a test
// changes them before it opens a device.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/io/driver.h"

namespace vornell {

inline constexpr const char* kNullOutputName = "Null Output";
inline constexpr const char* kNullInputName = "Null Input";

enum class NullPacing : uint8_t { RealTime, Freewheel };
enum class NullGenerator : uint8_t { Silence, Sine, Ramp, WavFile };
// Device errors the null driver can raise when a stream is built.
enum class NullFault : uint8_t { None, InUse, NotAvailable, AccessDenied, Unsupported };

// What one input channel hears, as a function of the absolute device frame.
enum class NullSourceKind : uint8_t { Silence, Sine, Impulse, Ramp, Wav };
struct NullSource {
  NullSourceKind kind = NullSourceKind::Silence;
  double hz = 440.0;        // sine
  double dbfs = 0.0;        // sine peak, impulse height
  uint64_t period = 48000;  // impulse: one impulse every `period` frames, the first at frame 0
  std::string path;         // looped WAV (its first channel)
  bool operator==(const NullSource&) const = default;
};

// The per-channel sources written as text: "none" or "" for no input,
// else comma-separated "silence", "sine:HZ:DBFS", "impulse:PERIOD:DBFS",
// "ramp" or "wav:PATH" (at most 8). Unknown or malformed entries are refused
// with a sentence naming them.
Result<std::vector<NullSource>> parse_null_sources(const std::string& text);
// The value of `source` at absolute frame `frame` of channel `channel`
// (WAV sources are read by the stream, which holds the file).
float null_source_value(const NullSource& source, uint64_t frame, size_t channel, uint32_t rate);

// Output captured from the null output, as floats converted back from the
// device format, interleaved. Filled by the clock thread into storage
// reserved beforehand, so capturing never allocates there.
class NullTap {
 public:
  // Starts a fresh capture of at most max_frames frames.
  void arm(size_t max_frames, uint16_t channels);
  void disarm();
  // What was captured so far (copied under the tap's lock).
  std::vector<float> samples() const;
  size_t frames() const;
  uint16_t channels() const;
  // Called by the clock thread; never allocates.
  void capture(const float* interleaved, size_t frames, uint16_t channels);

 private:
  mutable std::mutex mutex_;
  std::vector<float> data_;
  size_t used_ = 0;
  size_t max_ = 0;
  uint16_t channels_ = 0;
  bool armed_ = false;
  std::atomic<bool> armed_flag_{false};  // armed_, readable without the lock
};

struct NullDriverSettings {
  uint16_t output_channels = 2;
  uint16_t input_channels = 2;
  uint32_t default_rate = 48000;
  uint32_t min_rate = 8000;
  uint32_t max_rate = 384000;
  uint32_t min_buffer = 32;
  uint32_t max_buffer = 4096;
  // Frames per callback when the stream asks for the driver's default.
  uint32_t default_buffer = 512;
  SampleFormat output_format = SampleFormat::F32;
  SampleFormat input_format = SampleFormat::F32;
  NullPacing pacing = NullPacing::RealTime;
  // Per-channel input sources; when set they decide the number of inputs
  // (0 to 8; none means the driver has no input device) and the generator
  // below is not used.
  std::vector<NullSource> input_sources;
  bool input_sources_set = false;
  // Reported latencies in microseconds (0: one buffer, as before).
  uint32_t input_latency_us = 0;
  uint32_t output_latency_us = 0;
  // The input hears the output, delayed by both latencies (at least one
  // buffer: what is not rendered yet reads as silence). Input channel c
  // hears output channel c modulo the output's channels.
  bool loopback = false;
  // Input generator.
  NullGenerator generator = NullGenerator::Silence;
  float sine_hz = 440.0f;
  float sine_level = 0.5f;
  std::string wav_path;  // for NullGenerator::WavFile (looped)
  // Output tap: in memory (always available through null_tap()) and, when
  // set, also written to this WAV file (32-bit float) while the stream runs.
  std::string tap_wav_path;
  // Faults raised by stream builds: by every build while fault_times is 0,
  // else by that many builds (of either direction), after which they clear.
  NullFault output_fault = NullFault::None;
  NullFault input_fault = NullFault::None;
  uint32_t fault_times = 0;
  // Input streams are refused at any rate other than this one (0: any rate),
  // so that the converting input path can be exercised.
  uint32_t input_only_rate = 0;
  // Called first thing on every clock thread the driver starts (tests use it
  // to mark the audio thread).
  void (*on_clock_thread)() = nullptr;
  // Closing a stream lost by null_driver_lose_streams() takes this long, as
  // closing a stream whose sound server died can; setting it back to 0 ends
  // a close that is waiting.
  uint32_t lost_close_ms = 0;
};

// Reads VORNELL_NULL_INPUT (sources), VORNELL_NULL_LATENCY_US ("in,out")
// and VORNELL_NULL_LOOPBACK=1 into `settings`; a malformed value is reported
// on standard error and left out.
void apply_null_environment(NullDriverSettings& settings);

// Every null stream playing now stops as if its sound server had died: its
// callbacks stop and it reports that it is no longer alive.
void null_driver_lose_streams();

// A copy of the current settings.
NullDriverSettings null_driver_settings();
void set_null_driver_settings(const NullDriverSettings& settings);
// The in-memory tap of the null output.
NullTap& null_tap();

// The layer's error text for a fault (matched by the device error sentences).
std::string null_fault_text(NullFault fault);

std::unique_ptr<Host> make_null_host();

// The ramp generator's value for a frame and channel: steps of 1/256 from
// -0.5 that wrap every 256 frames (exact in every sample format).
float null_ramp_value(uint64_t frame, size_t channel);

}  // namespace vornell
