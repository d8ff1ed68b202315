#pragma once
// Bounded lock-free ring between exactly one producer thread and one consumer
// thread. Storage is allocated once at creation; push and pop never allocate,
// block or loop. Positions run 0 .. 2*capacity-1 so that full and empty differ.
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace vornell {

namespace detail {
template <class T>
struct SpscRing {
  explicit SpscRing(std::size_t cap) : slots(new T[cap]), capacity(cap) {}
  alignas(128) std::atomic<std::size_t> head{0};  // written by the consumer
  alignas(128) std::atomic<std::size_t> tail{0};  // written by the producer
  alignas(128) std::unique_ptr<T[]> slots;
  std::size_t capacity;

  std::size_t slot(std::size_t p) const { return p < capacity ? p : p - capacity; }
  std::size_t advance(std::size_t p) const { return p + 1 == 2 * capacity ? 0 : p + 1; }
  std::size_t used(std::size_t tail_pos, std::size_t head_pos) const {
    return tail_pos >= head_pos ? tail_pos - head_pos : tail_pos + 2 * capacity - head_pos;
  }
};
}  // namespace detail

template <class T>
class SpscProducer {
 public:
  SpscProducer() = default;
  explicit SpscProducer(std::shared_ptr<detail::SpscRing<T>> r) : ring_(std::move(r)) {}

  // False when the ring is full; the item is then not stored.
  bool push(const T& item) {
    auto& r = *ring_;
    if (r.used(tail_, head_seen_) == r.capacity) {
      head_seen_ = r.head.load(std::memory_order_acquire);
      if (r.used(tail_, head_seen_) == r.capacity) return false;
    }
    r.slots[r.slot(tail_)] = item;
    tail_ = r.advance(tail_);
    r.tail.store(tail_, std::memory_order_release);
    return true;
  }
  std::size_t capacity() const { return ring_->capacity; }

 private:
  std::shared_ptr<detail::SpscRing<T>> ring_;
  std::size_t tail_ = 0;
  std::size_t head_seen_ = 0;
};

template <class T>
class SpscConsumer {
 public:
  SpscConsumer() = default;
  explicit SpscConsumer(std::shared_ptr<detail::SpscRing<T>> r) : ring_(std::move(r)) {}

  std::optional<T> pop() {
    auto& r = *ring_;
    if (head_ == tail_seen_) {
      tail_seen_ = r.tail.load(std::memory_order_acquire);
      if (head_ == tail_seen_) return std::nullopt;
    }
    T item = r.slots[r.slot(head_)];
    head_ = r.advance(head_);
    r.head.store(head_, std::memory_order_release);
    return item;
  }
  std::size_t capacity() const { return ring_->capacity; }

 private:
  std::shared_ptr<detail::SpscRing<T>> ring_;
  std::size_t head_ = 0;
  std::size_t tail_seen_ = 0;
};

template <class T>
struct SpscQueue {
  // The producer and consumer halves over a new ring (`new` is a keyword).
  static std::pair<SpscProducer<T>, SpscConsumer<T>> create(std::size_t capacity) {
    auto ring = std::make_shared<detail::SpscRing<T>>(capacity);
    return {SpscProducer<T>(ring), SpscConsumer<T>(ring)};
  }
};

}  // namespace vornell
