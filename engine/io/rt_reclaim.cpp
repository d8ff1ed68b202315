#include "engine/io/rt_reclaim.h"

#include <chrono>
#include <thread>

namespace vornell {

void RtReclaimer::retire(std::shared_ptr<const void> old) {
  if (!old) return;
  // Read after the new pointer was published (seq_cst on both sides): an even
  // value means the audio thread is outside a buffer and will see the new
  // pointer next time; an odd one means it may still read the old object
  // until the counter moves on.
  const uint64_t epoch = epoch_.load(std::memory_order_seq_cst);
  {
    std::lock_guard lock(mutex_);
    retired_.push_back(Entry{std::move(old), epoch});
  }
  collect();
}

size_t RtReclaimer::collect() {
  std::vector<std::shared_ptr<const void>> freeable;
  size_t waiting = 0;
  {
    std::lock_guard lock(mutex_);
    const uint64_t now = epoch_.load(std::memory_order_seq_cst);
    auto keep = retired_.begin();
    for (auto it = retired_.begin(); it != retired_.end(); ++it) {
      if ((it->epoch & 1) == 0 || now != it->epoch) {
        freeable.push_back(std::move(it->object));
      } else {
        if (keep != it) *keep = std::move(*it);
        ++keep;
      }
    }
    retired_.erase(keep, retired_.end());
    waiting = retired_.size();
  }
  freeable.clear();  // released here, outside the lock
  return waiting;
}

void RtReclaimer::drain() {
  while (collect() > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

}  // namespace vornell
