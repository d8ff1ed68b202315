#pragma once
// The window's link to the engine: commands go out on a channel to the
// command thread ("vornell-edits"), which runs them one at a time through
// execute_command and sends the replies back; every new engine state lands
// in a one-place snapshot slot that the frame takes from.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/commands/command.h"
#include "engine/runtime/engine.h"

namespace vornell {

struct CommandRequest {
  std::string name;
  nlohmann::json args;
  uint64_t id = 0;
};

struct CommandReply {
  uint64_t id = 0;
  CommandResult result;
};

using ReplyCallback = std::function<void(const CommandResult&)>;

// A snapshot slot shared with the state listener: at most one snapshot
// waits; a newer one replaces it.
struct SnapshotSlot {
  std::mutex mutex;
  std::optional<EngineSnapshot> snapshot;
};

class EngineLink {
 public:
  // Registers the state listener first, then copies the project, so no edit
  // after the copy is missed. `redraw` is called (from any thread) when a reply
  // or a new state wants a frame; it may be empty.
  EngineLink(std::shared_ptr<Engine> engine, std::function<void()> redraw);
  // Closes the command channel: the queued requests still run, in order,
  // then the command thread ends.
  ~EngineLink();
  EngineLink(const EngineLink&) = delete;
  EngineLink& operator=(const EngineLink&) = delete;

  // Queues a command; the callback runs on the thread that drains replies.
  uint64_t send_command(const std::string& name, nlohmann::json args, ReplyCallback callback = nullptr);

  // Runs the callbacks of every reply that has arrived; returns how many.
  size_t drain_replies();

  // Takes the newest published state, if one arrived since the last take;
  // raises the snapshot generation by one for each take.
  bool take_snapshot();

  const EngineSnapshot& snapshot() const { return snapshot_; }
  uint64_t snapshot_generation() const { return snapshot_generation_; }

 private:
  void run_command_thread();

  std::shared_ptr<Engine> engine_;
  std::function<void()> redraw_;
  std::shared_ptr<SnapshotSlot> slot_;
  EngineSnapshot snapshot_;
  uint64_t snapshot_generation_ = 1;
  uint64_t next_request_id_ = 1;

  std::mutex command_mutex_;
  std::condition_variable command_wake_;
  std::deque<CommandRequest> commands_;
  bool closed_ = false;

  std::mutex reply_mutex_;
  std::deque<CommandReply> replies_;
  std::map<uint64_t, ReplyCallback> pending_;

  std::thread command_thread_;
};

}  // namespace vornell
