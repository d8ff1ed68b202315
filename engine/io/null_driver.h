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

#include "engine/io/driver.h"

namespace vornell {

inline constexpr const char* kNullOutputName = "Null Output";
inline constexpr const char* kNullInputName = "Null Input";

enum class NullPacing : uint8_t { RealTime, Freewheel };
enum class NullGenerator : uint8_t { Silence, Sine, Ramp, WavFile };
// Device errors the null driver can raise when a stream is built.
enum class NullFault : uint8_t { None, InUse, NotAvailable, AccessDenied, Unsupported };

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
