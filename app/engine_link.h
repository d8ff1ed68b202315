#pragma once
// The window's link to the engine: commands go out on a channel to the
// command thread ("vornell-edits"), which runs them one at a time through
// execute_command and sends the replies back; every new engine state lands
// in a one-place snapshot slot that the frame takes from. Commands that must
// not wait behind the queue run on short-lived workers whose replies come
// back on the same reply channel.
#include <chrono>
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
//
// A snapshot nobody holds any more is kept as the spare: the next publish
// copies into it, reusing its storage instead of allocating a whole project
// anew (and freeing the old one) on every change.
struct SnapshotSlot {
  std::mutex mutex;
  std::optional<EngineSnapshot> snapshot;
  std::shared_ptr<Project> spare;
};

// Gives a snapshot back for reuse when `snapshot` is its only holder.
void recycle_snapshot(SnapshotSlot& slot, EngineSnapshot snapshot);

// The App's state listener: makes one shared, immutable copy of `project`,
// puts it in the slot (a snapshot still waiting there is dropped unseen) and
// asks for a frame. Any thread.
void publish_snapshot(SnapshotSlot& slot, const Project& project, const std::function<void()>& request_frame);

// A command run beside the queue by a worker.
struct ThreadedJob {
  std::string name;
  nlohmann::json args;
  uint64_t id = 0;
};

// The reply side, shared with the workers so that a worker outliving the
// link still has somewhere to post. Threaded commands wait here for one of
// at most kMaxWorkers workers; a worker ends when no job is left.
struct ReplyChannel {
  static constexpr size_t kMaxWorkers = 8;
  std::mutex mutex;
  std::condition_variable workers_done;
  std::deque<CommandReply> replies;
  std::deque<ThreadedJob> jobs;
  size_t workers = 0;
};

class EngineLink {
 public:
  // How long closing the link waits for running workers.
  static constexpr std::chrono::seconds kWorkerWait{10};

  // Registers the state listener first, then copies the project, so no edit
  // after the copy is missed. `redraw` is called (from any thread) when a reply
  // or a new state wants a frame; it may be empty.
  EngineLink(std::shared_ptr<Engine> engine, std::function<void()> redraw);
  // Closes the command channel: the queued requests still run, in order,
  // then the command thread ends. Running workers are waited for (bounded),
  // so that no write of theirs is cut short by the end of the process.
  ~EngineLink();
  EngineLink(const EngineLink&) = delete;
  EngineLink& operator=(const EngineLink&) = delete;

  // Queues a command; the callback runs on the thread that drains replies.
  uint64_t send_command(const std::string& name, nlohmann::json args, ReplyCallback callback = nullptr);

  // Runs the command on a worker beside the queue (a pool of at most
  // ReplyChannel::kMaxWorkers); its reply may overtake queued ones. Fails
  // only when no worker is running and none can be started.
  Result<uint64_t> send_command_threaded(const std::string& name, nlohmann::json args,
                                         ReplyCallback callback = nullptr);

  // Runs the callbacks of every reply that has arrived, including replies
  // that arrive while it runs; returns how many replies it took.
  size_t drain_replies();

  // Requests whose reply has not been drained yet.
  size_t pending_count() const { return pending_.size(); }

  // Replies that arrived and wait for the next drain.
  size_t replies_waiting() const;

  // Waits up to `limit` for running workers; true when none is left.
  bool wait_workers(std::chrono::milliseconds limit);

  // Takes the newest published state, if one arrived since the last take;
  // raises the snapshot generation by one for each take.
  bool take_snapshot();

  const EngineSnapshot& snapshot() const { return snapshot_; }
  uint64_t snapshot_generation() const { return snapshot_generation_; }
  const std::shared_ptr<Engine>& engine() const { return engine_; }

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

  std::shared_ptr<ReplyChannel> replies_;
  // Touched only by the thread that sends and drains.
  std::map<uint64_t, ReplyCallback> pending_;

  std::thread command_thread_;
};

}  // namespace vornell
