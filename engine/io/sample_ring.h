#pragma once
// Fixed-capacity single-producer single-consumer ring, split into a writing
// end and a reading end that may live on different threads. Push and pop
// never block and never allocate; a full ring refuses the push, an empty one
// the pop. The storage is made once, when the ring is made (not on the audio
// thread), and freed when the last end is destroyed.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace vornell {

template <class T>
class RingCore {
 public:
  explicit RingCore(size_t capacity)
      : capacity_(capacity), slots_(new T[capacity + 1]()) {}

  size_t capacity() const { return capacity_; }

  bool push(const T& value) {
    const size_t w = write_.load(std::memory_order_relaxed);
    const size_t next = w + 1 == capacity_ + 1 ? 0 : w + 1;
    if (next == read_.load(std::memory_order_acquire)) return false;
    slots_[w] = value;
    write_.store(next, std::memory_order_release);
    return true;
  }

  bool pop(T& out) {
    const size_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    out = slots_[r];
    read_.store(r + 1 == capacity_ + 1 ? 0 : r + 1, std::memory_order_release);
    return true;
  }

  // Elements waiting, as seen from either end.
  size_t size() const {
    const size_t w = write_.load(std::memory_order_acquire);
    const size_t r = read_.load(std::memory_order_acquire);
    return w >= r ? w - r : w + capacity_ + 1 - r;
  }

  // Drops up to n of the oldest elements (reading end only); returns how many.
  size_t discard(size_t n) {
    const size_t r = read_.load(std::memory_order_relaxed);
    const size_t w = write_.load(std::memory_order_acquire);
    const size_t avail = w >= r ? w - r : w + capacity_ + 1 - r;
    const size_t k = n < avail ? n : avail;
    size_t nr = r + k;
    if (nr >= capacity_ + 1) nr -= capacity_ + 1;
    read_.store(nr, std::memory_order_release);
    return k;
  }

 private:
  const size_t capacity_;
  std::unique_ptr<T[]> slots_;
  alignas(64) std::atomic<size_t> write_{0};
  alignas(64) std::atomic<size_t> read_{0};
};

template <class T>
class RingWriter {
 public:
  RingWriter() = default;
  explicit RingWriter(std::shared_ptr<RingCore<T>> core) : core_(std::move(core)) {}
  bool push(const T& value) { return core_->push(value); }
  size_t size() const { return core_->size(); }
  size_t capacity() const { return core_->capacity(); }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  std::shared_ptr<RingCore<T>> core_;
};

template <class T>
class RingReader {
 public:
  RingReader() = default;
  explicit RingReader(std::shared_ptr<RingCore<T>> core) : core_(std::move(core)) {}
  bool pop(T& out) { return core_->pop(out); }
  size_t size() const { return core_->size(); }
  size_t discard(size_t n) { return core_->discard(n); }
  size_t capacity() const { return core_->capacity(); }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  std::shared_ptr<RingCore<T>> core_;
};

template <class T>
struct SampleRing {
  RingWriter<T> writer;
  RingReader<T> reader;

  // A ring that holds up to capacity elements.
  static SampleRing make(size_t capacity) {
    auto core = std::make_shared<RingCore<T>>(capacity);
    return SampleRing{RingWriter<T>(core), RingReader<T>(core)};
  }
};

}  // namespace vornell
