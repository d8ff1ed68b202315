#pragma once
// The io thread "vornell-io" owns every audio stream (and, through hooks, the
// MIDI input connections). Other threads reach it only through IoRequest
// messages, each with its own one-use reply channel, and wait for the answer.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"
#include "engine/io/audio_shared.h"
#include "engine/io/driver.h"

namespace vornell {

// The fields of an open; unset ones come from the current settings or the
// defaults.
struct AudioConfig {
  std::optional<std::string> driver;
  std::optional<std::string> input;  // "none": no input
  std::optional<std::string> output;
  std::optional<uint32_t> sample_rate;
  std::optional<uint32_t> buffer_size;
};

using IoReply = std::promise<Result<nlohmann::json>>;

struct IoOpen {
  IoReply reply;
  AudioConfig config;
};
struct IoListDevices {
  IoReply reply;
};
struct IoListMidiInputs {
  IoReply reply;
};
struct IoOpenControlPanel {
  IoReply reply;
};
struct IoShutdown {};

using IoRequest = std::variant<IoOpen, IoListDevices, IoListMidiInputs, IoOpenControlPanel,
                               IoShutdown>;

// MIDI input connections live on the io thread too; the engine supplies how
// they are opened and refreshed. Without hooks the io thread has none.
struct IoMidiHooks {
  std::function<void()> open_inputs;      // when the thread starts
  std::function<void()> refresh_inputs;   // before listing
  // Names of the open input connections, without a controller keyboard's.
  std::function<std::vector<std::string>()> connected_inputs;
  std::function<void()> release_keyboard_output;  // at shutdown
  std::function<void()> close_inputs;             // when the thread ends
};

// The request channel: unbounded, many senders, one receiver.
class IoChannel;

class IoSender {
 public:
  IoSender() = default;
  explicit IoSender(std::shared_ptr<IoChannel> channel);
  IoSender(const IoSender& other);
  IoSender(IoSender&& other) noexcept;
  IoSender& operator=(IoSender other) noexcept;
  ~IoSender();

  // False when the io thread is gone (the request is dropped).
  bool send(IoRequest request) const;
  // Waits until the io thread has ended and closed its streams.
  void wait_finished() const;
  explicit operator bool() const { return channel_ != nullptr; }

 private:
  std::shared_ptr<IoChannel> channel_;
};

// What the io thread owns.
struct IoState {
  std::unique_ptr<Stream> output;
  std::unique_ptr<Stream> input;
  std::vector<std::pair<std::string, std::unique_ptr<Host>>> hosts;  // cache
  nlohmann::json settings;  // null until an open succeeds
  AudioSharedPtr shared;
  IoMidiHooks midi;
};

// Starts "vornell-io" (detached) and returns the sending end.
IoSender spawn_io_thread(AudioSharedPtr shared, IoMidiHooks midi = {});

// Runs on the io thread only.
Result<nlohmann::json> open_device(IoState& state, const AudioConfig& config);
// Closes the output stream, then the input stream, waiting at most
// `limit_ms`; a close that takes longer is left to finish on its own.
void close_streams(IoState& state, int limit_ms = kDriverWaitMs);
// Closes streams in order on a helper thread with that bound; true when
// they closed in time.
bool close_bounded(std::vector<std::unique_ptr<Stream>> streams, int limit_ms = kDriverWaitMs);
// The cached host of a driver, made on first use.
Result<Host*> host_for_driver(IoState& state, const std::string& driver_id);
// The "driver" of the settings, else default_driver_id().
std::string settings_driver(const nlohmann::json& settings);

// --- the requesting side: make a reply channel, send, wait without a limit ---
// Errors: "sending on a closed channel", "receiving on a closed channel", or
// the io thread's sentence.
Result<nlohmann::json> request_open(const IoSender& io, AudioConfig config);
// An empty object when the io thread cannot be reached.
nlohmann::json request_device_list(const IoSender& io);
nlohmann::json request_midi_inputs(const IoSender& io);
Result<nlohmann::json> request_control_panel(const IoSender& io);
// Does not wait.
void request_shutdown(const IoSender& io);

}  // namespace vornell
