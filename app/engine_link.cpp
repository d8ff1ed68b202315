#include "app/engine_link.h"

#include <pthread.h>

#include "engine/commands/transaction.h"

namespace vornell {

EngineLink::EngineLink(std::shared_ptr<Engine> engine, std::function<void()> redraw)
    : engine_(std::move(engine)), redraw_(std::move(redraw)), slot_(std::make_shared<SnapshotSlot>()) {
  std::weak_ptr<SnapshotSlot> weak_slot = slot_;
  std::function<void()> redraw_copy = redraw_;
  set_state_listener(*engine_, [weak_slot, redraw_copy](uint64_t, const EngineState& state) {
    auto snapshot = std::make_shared<const Project>(state.project.clone());
    if (auto slot = weak_slot.lock()) {
      std::lock_guard<std::mutex> lock(slot->mutex);
      slot->snapshot = std::move(snapshot);
    }
    if (redraw_copy) redraw_copy();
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
}

uint64_t EngineLink::send_command(const std::string& name, nlohmann::json args, ReplyCallback callback) {
  uint64_t id = next_request_id_++;
  if (callback) {
    std::lock_guard<std::mutex> lock(reply_mutex_);
    pending_[id] = std::move(callback);
  }
  {
    std::lock_guard<std::mutex> lock(command_mutex_);
    commands_.push_back(CommandRequest{name, std::move(args), id});
  }
  command_wake_.notify_one();
  return id;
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
      std::lock_guard<std::mutex> lock(reply_mutex_);
      replies_.push_back(CommandReply{request.id, std::move(result)});
    }
    if (redraw_) redraw_();
  }
}

size_t EngineLink::drain_replies() {
  std::deque<CommandReply> ready;
  std::map<uint64_t, ReplyCallback> callbacks;
  {
    std::lock_guard<std::mutex> lock(reply_mutex_);
    ready.swap(replies_);
    for (const CommandReply& r : ready) {
      auto it = pending_.find(r.id);
      if (it != pending_.end()) {
        callbacks.emplace(r.id, std::move(it->second));
        pending_.erase(it);
      }
    }
  }
  for (const CommandReply& r : ready) {
    auto it = callbacks.find(r.id);
    if (it != callbacks.end() && it->second) it->second(r.result);
  }
  return ready.size();
}

bool EngineLink::take_snapshot() {
  std::optional<EngineSnapshot> next;
  {
    std::lock_guard<std::mutex> lock(slot_->mutex);
    next.swap(slot_->snapshot);
  }
  if (!next) return false;
  snapshot_ = std::move(*next);
  ++snapshot_generation_;
  return true;
}

}  // namespace vornell
