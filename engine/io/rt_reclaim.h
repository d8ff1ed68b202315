#pragma once
// Lets the audio thread read objects that other threads replace, without a
// lock and without ever freeing anything itself.
//
// The audio thread brackets each buffer with enter()/leave() (the counter is
// odd while it is inside) and reads plain pointers in between. A writer
// publishes the new pointer first and then hands the old object to retire():
// it is freed on a non-real-time thread once the audio thread has left the
// buffer during which it could still have read it (or at once when it was not
// inside one). Only one thread may render at a time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vornell {

class RtReclaimer {
 public:
  // Audio thread.
  void enter() { epoch_.fetch_add(1, std::memory_order_seq_cst); }
  void leave() { epoch_.fetch_add(1, std::memory_order_seq_cst); }

  // Any non-real-time thread: keeps `old` alive until the audio thread can no
  // longer hold it, then drops this reference (on that thread).
  void retire(std::shared_ptr<const void> old);
  // Frees what can be freed now; returns how many objects are still waiting.
  size_t collect();
  // Waits until everything retired so far is freed.
  void drain();

 private:
  struct Entry {
    std::shared_ptr<const void> object;
    uint64_t epoch;
  };
  std::atomic<uint64_t> epoch_{0};
  std::mutex mutex_;
  std::vector<Entry> retired_;
};

// A pointer slot the audio thread reads between enter() and leave() and other
// threads replace.
template <class T>
class RtSlot {
 public:
  explicit RtSlot(RtReclaimer& reclaimer) : reclaimer_(reclaimer) {}
  ~RtSlot() { owner_.reset(); }

  // Audio thread, inside enter()/leave(): the current object or nullptr.
  T* get() const { return raw_.load(std::memory_order_seq_cst); }

  // Non-real-time threads. Returns the object it replaced (retired, so the
  // caller's reference is its own to drop).
  std::shared_ptr<T> replace(std::shared_ptr<T> next) {
    std::lock_guard lock(write_mutex_);
    raw_.store(next.get(), std::memory_order_seq_cst);
    std::shared_ptr<T> old = std::move(owner_);
    owner_ = std::move(next);
    if (old) reclaimer_.retire(old);
    return old;
  }
  std::shared_ptr<T> current() const {
    std::lock_guard lock(write_mutex_);
    return owner_;
  }

 private:
  RtReclaimer& reclaimer_;
  mutable std::mutex write_mutex_;
  std::shared_ptr<T> owner_;
  std::atomic<T*> raw_{nullptr};
};

}  // namespace vornell
