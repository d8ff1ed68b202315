#pragma once
// The audio device layer: one host per driver type, each listing devices with
// their default and supported configurations and building streams that call
// a data callback with a typed, interleaved buffer and a timing record.
// Backed by PortAudio (drivers "alsa" and "jack") and by our own "null"
// driver. Only the io thread uses hosts, devices and streams.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/io/sample_format.h"

namespace vornell {

// An instant on the stream's clock.
struct StreamInstant {
  int64_t secs = 0;
  uint32_t nanos = 0;
};

struct OutputTiming {
  StreamInstant callback;
  StreamInstant playback;
};

struct InputTiming {
  StreamInstant callback;
  StreamInstant capture;
};

struct BufferSizeRange {
  uint32_t min = 0;
  uint32_t max = 0;
};

// A device's default configuration for one direction.
struct DeviceConfig {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
  std::optional<BufferSizeRange> buffer_size;  // none: the layer cannot say
};

// One supported configuration range for one direction.
struct ConfigRange {
  uint16_t channels = 0;
  uint32_t min_rate = 0;
  uint32_t max_rate = 0;
  std::optional<BufferSizeRange> buffer_size;
  SampleFormat format = SampleFormat::F32;
};

// What a stream is built with.
struct StreamConfig {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  std::optional<uint32_t> buffer_size;  // none: the driver's default
};

// Called on the stream's own thread for every buffer. Implementations must be
// real-time safe: no allocation, lock, wait, log or file access.
class OutputCallback {
 public:
  virtual ~OutputCallback() = default;
  virtual void process(DeviceBuffer buffer, const OutputTiming& timing) = 0;
};

class InputCallback {
 public:
  virtual ~InputCallback() = default;
  virtual void process(DeviceBuffer buffer, const InputTiming& timing) = 0;
};

// A built stream; destroying it stops and closes it (the callback is not
// running any more once the destructor returns).
class Stream {
 public:
  virtual ~Stream() = default;
  virtual Status play() = 0;
  // False once the driver has stopped the stream on its own after play: its
  // server went away or its device vanished. Asked by the io thread only.
  virtual bool alive() { return true; }
};

// Texts the layer uses for a device that vanished or lacks a direction.
inline constexpr const char* kDeviceGoneText =
    "The requested device is no longer available. For example, it has been unplugged.";
inline constexpr const char* kStreamTypeText =
    "The requested stream type is not supported by the device.";
// "A backend-specific error has occurred: {}".
std::string backend_error_text(const std::string& message);

class Device {
 public:
  virtual ~Device() = default;
  virtual Result<std::string> name() const = 0;
  // Errors are the layer's texts above.
  virtual Result<DeviceConfig> default_output_config() const = 0;
  virtual Result<DeviceConfig> default_input_config() const = 0;
  virtual Result<std::vector<ConfigRange>> supported_output_configs() const = 0;
  virtual Result<std::vector<ConfigRange>> supported_input_configs() const = 0;
  // The buffer handed to the callback has exactly `format`.
  virtual Result<std::unique_ptr<Stream>> build_output_stream(
      const StreamConfig& config, SampleFormat format,
      std::unique_ptr<OutputCallback> callback) = 0;
  virtual Result<std::unique_ptr<Stream>> build_input_stream(
      const StreamConfig& config, SampleFormat format,
      std::unique_ptr<InputCallback> callback) = 0;
};

using DevicePtr = std::shared_ptr<Device>;

class Host {
 public:
  virtual ~Host() = default;
  // Looks for devices afresh (a server started or an interface plugged in
  // since the last look). Called only while no stream of the caller is open;
  // devices handed out before may stop working.
  virtual void refresh() {}
  // Every device of the host in the layer's order (both directions).
  virtual Result<std::vector<DevicePtr>> devices() = 0;
  // Devices with at least one supported output (input) configuration.
  virtual Result<std::vector<DevicePtr>> output_devices() = 0;
  virtual Result<std::vector<DevicePtr>> input_devices() = 0;
  virtual DevicePtr default_output_device() = 0;
  virtual DevicePtr default_input_device() = 0;
};

struct DriverInfo {
  std::string id;
  std::string name;
};

// The driver types of this build, the default ("alsa") first.
std::vector<DriverInfo> available_drivers();
// The available driver whose id equals `id` ignoring ASCII case.
std::optional<DriverInfo> find_driver(const std::string& id);
// Creates the host of an available driver id (lower case).
Result<std::unique_ptr<Host>> create_host(const std::string& id);

// How long the io thread waits for any one driver operation (closing a
// stream, re-reading devices) before it goes on without it.
inline constexpr int kDriverWaitMs = 2000;
inline constexpr const char* kDriverNotAnsweringText =
    "the audio driver is not answering (a lost device is still being closed)";

// Runs `work` on a helper thread and waits at most `limit_ms` for it. True
// when it finished; otherwise it is left to finish on its own and must only
// touch what it owns.
bool run_bounded(std::function<void()> work, int limit_ms);

// The driver used when no settings exist yet: VORNELL_AUDIO_DRIVER
// (lower-cased) when it is set and not empty, else "alsa".
std::string default_driver_id();

}  // namespace vornell
