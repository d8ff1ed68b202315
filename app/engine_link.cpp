#include "app/engine_link.h"

#include <pthread.h>

#include <utility>

#include "engine/commands/transaction.h"
#include "engine/core/log.h"

namespace vornell {

void recycle_snapshot(SnapshotSlot& slot, EngineSnapshot snapshot) {
  // Only the sole holder may hand it back: nobody else can still read it.
  if (!snapshot || snapshot.use_count() != 1) return;
  std::shared_ptr<Project> spare = std::const_pointer_cast<Project>(std::move(snapshot));
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (!slot.spare) slot.spare = std::move(spare);
}

void publish_snapshot(SnapshotSlot& slot, const Project& project, const std::function<void()>& request_frame) {
  std::shared_ptr<Project> next;
  {
    std::lock_guard<std::mutex> lock(slot.mutex);
    next = std::move(slot.spare);
  }
  // The copy is made before the slot is locked, so the frame never waits for it.
  if (next) *next = project;
  else next = std::make_shared<Project>(project);
  EngineSnapshot dropped;
  {
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.snapshot) dropped = std::move(*slot.snapshot);
    slot.snapshot = EngineSnapshot(std::move(next));
  }
  // A snapshot replaced before any frame saw it is the next spare.
  recycle_snapshot(slot, std::move(dropped));
  if (request_frame) request_frame();
}

EngineLink::EngineLink(std::shared_ptr<Engine> engine, std::function<void()> redraw)
    : engine_(std::move(engine)),
      redraw_(std::move(redraw)),
      slot_(std::make_shared<SnapshotSlot>()),
      replies_(std::make_shared<ReplyChannel>()) {
  std::weak_ptr<SnapshotSlot> weak_slot = slot_;
  std::function<void()> redraw_copy = redraw_;
  set_state_listener(*engine_, [weak_slot, redraw_copy](uint64_t, const EngineState& state) {
    if (auto slot = weak_slot.lock()) publish_snapshot(*slot, state.project, redraw_copy);
  });
  snapshot_ = std::make_shared<const Project>(snapshot_project(*engine_));
  command_thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "vornell-edits");
    run_command_thread();
  });
}

EngineLink::~EngineLink() {
  {
    std::lock_guard<std::mutex> lock(command_mutex_);
    closed_ = true;
  }
  command_wake_.notify_all();
  if (command_thread_.joinable()) command_thread_.join();
  if (!wait_workers(kWorkerWait)) log_line("a command was still running when the window closed");
}

uint64_t EngineLink::send_command(const std::string& name, nlohmann::json args, ReplyCallback callback) {
  uint64_t id = next_request_id_++;
  pending_[id] = std::move(callback);
  {
    std::lock_guard<std::mutex> lock(command_mutex_);
    commands_.push_back(CommandRequest{name, std::move(args), id});
  }
  command_wake_.notify_one();
  return id;
}

namespace {

// Runs jobs until none is left, then ends. The engine is held only while a
// job runs, so a worker never holds the last reference after the link is
// told it is done.
void run_worker(std::weak_ptr<Engine> weak_engine, std::shared_ptr<ReplyChannel> channel,
                std::function<void()> redraw) {
  for (;;) {
    ThreadedJob job;
    {
      std::lock_guard<std::mutex> lock(channel->mutex);
      if (channel->jobs.empty()) {
        --channel->workers;
        channel->workers_done.notify_all();
        return;
      }
      job = std::move(channel->jobs.front());
      channel->jobs.pop_front();
    }
    CommandResult result = fail("the engine has stopped");
    if (std::shared_ptr<Engine> engine = weak_engine.lock())
      result = execute_command(*engine, job.name, std::move(job.args));
    {
      std::lock_guard<std::mutex> lock(channel->mutex);
      channel->replies.push_back(CommandReply{job.id, std::move(result)});
    }
    if (redraw) redraw();
  }
}

}  // namespace

Result<uint64_t> EngineLink::send_command_threaded(const std::string& name, nlohmann::json args,
                                                   ReplyCallback callback) {
  uint64_t id = next_request_id_++;
  pending_[id] = std::move(callback);
  std::shared_ptr<ReplyChannel> channel = replies_;
  bool start_worker = false;
  {
    std::lock_guard<std::mutex> lock(channel->mutex);
    channel->jobs.push_back(ThreadedJob{name, std::move(args), id});
    if (channel->workers < ReplyChannel::kMaxWorkers) {
      ++channel->workers;
      start_worker = true;
    }
  }
  if (!start_worker) return id;
  try {
    std::thread(run_worker, std::weak_ptr<Engine>(engine_), channel, redraw_).detach();
  } catch (const std::system_error& e) {
    std::lock_guard<std::mutex> lock(channel->mutex);
    --channel->workers;
    // A running worker still takes the job; with none, it can never run.
    if (channel->workers > 0) return id;
    channel->jobs.pop_back();
    pending_.erase(id);
    return fail(std::string("failed to spawn thread: ") + e.what());
  }
  return id;
}

size_t EngineLink::replies_waiting() const {
  std::lock_guard<std::mutex> lock(replies_->mutex);
  return replies_->replies.size();
}

bool EngineLink::wait_workers(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(replies_->mutex);
  return replies_->workers_done.wait_for(lock, limit, [&] { return replies_->workers == 0; });
}

void EngineLink::run_command_thread() {
  for (;;) {
    CommandRequest request;
    {
      std::unique_lock<std::mutex> lock(command_mutex_);
      command_wake_.wait(lock, [&] { return closed_ || !commands_.empty(); });
      // Requests already queued still run after the channel closes.
      if (commands_.empty()) return;
      request = std::move(commands_.front());
      commands_.pop_front();
    }
    CommandResult result = execute_command(*engine_, request.name, std::move(request.args));
    {
      std::lock_guard<std::mutex> lock(replies_->mutex);
      replies_->replies.push_back(CommandReply{request.id, std::move(result)});
    }
    if (redraw_) redraw_();
  }
}

size_t EngineLink::drain_replies() {
  size_t taken = 0;
  for (;;) {
    std::optional<CommandReply> reply;
    {
      std::lock_guard<std::mutex> lock(replies_->mutex);
      if (replies_->replies.empty()) break;
      reply = std::move(replies_->replies.front());
      replies_->replies.pop_front();
    }
    ++taken;
    auto it = pending_.find(reply->id);
    if (it == pending_.end()) continue;
    ReplyCallback callback = std::move(it->second);
    pending_.erase(it);
    if (callback) callback(reply->result);
  }
  return taken;
}

bool EngineLink::take_snapshot() {
  std::optional<EngineSnapshot> next;
  {
    std::lock_guard<std::mutex> lock(slot_->mutex);
    next.swap(slot_->snapshot);
  }
  if (!next) return false;
  EngineSnapshot previous = std::exchange(snapshot_, std::move(*next));
  recycle_snapshot(*slot_, std::move(previous));
  ++snapshot_generation_;
  return true;
}

}  // namespace vornell
