#pragma once
// The host's side of one plugin helper: starting it, the requests it
// answers, the reader thread that routes its replies and events and notices
// its end, and the block exchange with it.
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "host/isolate/audio_block.h"
#include "host/isolate/link.h"
#include "host/records.h"
#include "host/sys/process.h"

namespace vornell {

struct RemoteInfo {
  std::string name;
  std::string vendor;
  bool is_instrument = false;
  bool accepts_midi = false;
  bool has_editor = false;
  uint32_t main_inputs = 0;
  uint32_t main_outputs = 0;
  uint32_t latency = 0;
  std::vector<ParamInfo> params;
};
Result<RemoteInfo> decode_remote_info(const nlohmann::json& value);

struct HelperExit {
  std::string description;
  std::optional<uint32_t> code;
  bool unexpected = false;
  bool during_load = false;
};

struct ReplySlot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<ControlFrame> frame;
  bool closed = false;
  bool carries_binary = false;
};

struct HelperLinkState {
  std::shared_ptr<SharedAudioBlock> block;
  BlockExchange exchange;
  std::mutex writer_mutex;
  int socket = -1;
  std::atomic<uint64_t> next_id{1};
  std::mutex pending_mutex;
  std::map<uint64_t, std::shared_ptr<ReplySlot>> pending;
  std::mutex exit_mutex;
  std::optional<HelperExit> exit;
  std::function<void(const HelperExit&)> exit_callback;
  std::mutex state_mutex;
  std::optional<std::vector<uint8_t>> last_state;
  sys::ChildInJob child;
  std::atomic<uint32_t> latency{0};
  std::atomic<bool> closing{false};
  std::atomic<bool> loaded{false};
  std::atomic<bool> killed_by_host{false};

  ~HelperLinkState();
  uint32_t pid() const { return uint32_t(child.pid); }
  std::string gone_text();
};

struct HelperFrame {
  nlohmann::json json;
  std::vector<uint8_t> binary;
};

class HelperLink {
 public:
  explicit HelperLink(std::string uid, std::shared_ptr<HelperLinkState> state)
      : uid(std::move(uid)), state(std::move(state)) {}
  ~HelperLink();
  HelperLink(const HelperLink&) = delete;
  HelperLink& operator=(const HelperLink&) = delete;

  RemoteInfo info;
  std::string uid;
  std::shared_ptr<HelperLinkState> state;

  bool gone() const { return state->exchange.gone.load(); }
  bool stuck() const { return state->exchange.stuck.load(); }
  uint32_t latency() const { return state->latency.load(); }
  std::optional<HelperExit> exit() const;
  std::optional<std::vector<uint8_t>> last_state() const;

  void reset();
  void set_offline(bool offline);
  Result<std::vector<ParamInfo>> params();
  Result<Programs> programs();
  Result<std::vector<uint8_t>> get_state();
  Status set_state(const std::vector<uint8_t>& bytes);
  Status set_program(uint32_t index);
  Status show_editor(const std::string& title);
  Result<nlohmann::json> editor_input(const nlohmann::json& gesture);
  struct Capture {
    EditorShot shot;
    std::vector<uint8_t> png;
    std::optional<std::vector<TextBox>> texts;
  };
  Result<Capture> editor_capture(double scale, bool ocr);
  nlohmann::json editor_windows();
  Status editor_open_quiet(const std::string& title);
  void editor_close_quiet();
  // A message without reply; skipped while the helper is gone or stuck.
  void set_param(uint32_t index, float value);
};

// One request with its own time-out: the reply, or an error text.
Result<HelperFrame> send_helper_request(HelperLinkState& state, const std::string& op, nlohmann::json fields,
                                        const std::vector<uint8_t>& binary, std::chrono::nanoseconds timeout);
void close_helper_link(HelperLinkState& state);
// Ends the helper's whole group at once; its end reads as exit code 1.
void kill_helper_process(HelperLinkState& state);

struct SpawnFailure {
  std::string text;
  std::optional<HelperExit> exit;  // the helper died while loading
};
struct SpawnOptions {
  std::function<void(const HelperExit&)> exit_callback;
  std::chrono::nanoseconds load_timeout = std::chrono::seconds(90);
  std::function<std::optional<std::string>(uint32_t pid)> window_watch;
  bool background = false;
};
struct SpawnOutcome {
  std::shared_ptr<HelperLink> link;  // none on failure
  SpawnFailure failure;
};
SpawnOutcome spawn_plugin_helper(const std::string& uid, double sample_rate, uint32_t block,
                                 const SpawnOptions& options);

}  // namespace vornell
