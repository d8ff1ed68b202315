#include "host/isolate/audio_block.h"

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORNELL_PAUSE() _mm_pause()
#else
#define VORNELL_PAUSE() ((void)0)
#endif

namespace vornell {

namespace {

std::string os_text(int error) { return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")"; }

constexpr size_t table_size = 1024;
struct WaitEntry {
  std::atomic<uintptr_t> word{0};
  std::atomic<int> event{-1};
};
WaitEntry g_table[table_size];
std::atomic<size_t> g_high_water{0};

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

namespace wait_events {

void add(const void* word, int event) {
  const auto address = reinterpret_cast<uintptr_t>(word);
  for (size_t i = 0; i < table_size; ++i) {
    if (g_table[i].word.load() != 0) continue;
    g_table[i].event.store(event);
    uintptr_t expected = 0;
    if (g_table[i].word.compare_exchange_strong(expected, address)) {
      size_t high = g_high_water.load();
      while (high < i + 1 && !g_high_water.compare_exchange_weak(high, i + 1)) {
      }
      return;
    }
  }
}

void remove(const void* word) {
  const auto address = reinterpret_cast<uintptr_t>(word);
  const size_t high = g_high_water.load();
  for (size_t i = 0; i < high; ++i) {
    uintptr_t expected = address;
    g_table[i].word.compare_exchange_strong(expected, 0);
  }
}

std::optional<int> find(const void* word) {
  const auto address = reinterpret_cast<uintptr_t>(word);
  const size_t high = g_high_water.load();
  for (size_t i = 0; i < high; ++i)
    if (g_table[i].word.load() == address) return g_table[i].event.load();
  return std::nullopt;
}

}  // namespace wait_events

void signal_event(int event) {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(event, &one, sizeof one);
}

bool wait_event(int event, std::chrono::nanoseconds limit) {
  pollfd p{event, POLLIN, 0};
  const auto ns = std::max<int64_t>(limit.count(), 0);
  timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
  const int n = ppoll(&p, 1, &ts, nullptr);
  if (n <= 0) return false;
  uint64_t value = 0;
  // Reading resets the counter (the eventfd is non-blocking): auto-reset.
  return ::read(event, &value, sizeof value) == sizeof value;
}

SharedAudioBlock::~SharedAudioBlock() {
  wait_events::remove(view_ + block_at::request);
  wait_events::remove(view_ + block_at::reply);
  munmap(view_, audio_block_bytes);
  close_fd(mapping_);
  close_fd(request_event_);
  close_fd(reply_event_);
}

Result<std::shared_ptr<SharedAudioBlock>> map_audio_block(int mapping, int request_event, int reply_event) {
  void* view = mmap(nullptr, audio_block_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, mapping, 0);
  if (view == MAP_FAILED) {
    const int err = errno;
    close_fd(mapping);
    close_fd(request_event);
    close_fd(reply_event);
    return fail("shared memory (view): " + os_text(err));
  }
  // Kept in memory and present before the first block, so the audio thread
  // never faults a page in; a refused lock only costs that guarantee.
  mlock(view, audio_block_bytes);
  auto* bytes = static_cast<volatile uint8_t*>(view);
  uint8_t sum = 0;
  for (size_t page = 0; page < 9; ++page) sum = uint8_t(sum + bytes[std::min(page * 4096, audio_block_bytes - 1)]);
  (void)sum;
  auto block = std::make_shared<SharedAudioBlock>(static_cast<uint8_t*>(view), mapping, request_event, reply_event);
  wait_events::add(block->at(block_at::request), request_event);
  wait_events::add(block->at(block_at::reply), reply_event);
  return block;
}

Result<std::shared_ptr<SharedAudioBlock>> create_audio_block() {
  // Anonymous: nothing named is left behind if either side dies.
  const int mapping = int(syscall(SYS_memfd_create, "vornell-audio-block", MFD_CLOEXEC));
  if (mapping < 0) return fail("shared memory (mapping): " + os_text(errno));
  if (ftruncate(mapping, off_t(audio_block_bytes)) != 0) {
    const int err = errno;
    close_fd(mapping);
    return fail("shared memory (mapping): " + os_text(err));
  }
  const int request_event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int reply_event = request_event < 0 ? -1 : eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (request_event < 0 || reply_event < 0) {
    const int err = errno;
    close_fd(mapping);
    close_fd(request_event);
    return fail("shared memory (event): " + os_text(err));
  }
  auto block = map_audio_block(mapping, request_event, reply_event);
  if (!block) return fail("shared memory (view): " + block.error().substr(block.error().find(": ") + 2));
  (*block)->word(block_at::magic).exchange(audio_block_magic);
  return block;
}

void BlockExchange::queue_param(uint32_t index, float value) {
  const uint32_t count = pending_count.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < count; ++i) {
    if (pending[i].index == index) {
      pending[i].value = value;
      return;
    }
  }
  if (count >= block_max_params) return;
  pending[count] = {index, value};
  pending_count.store(count + 1, std::memory_order_release);
}

namespace {

// Waits until the reply number equals `target`; false when the deadline
// passed or the helper is gone.
bool wait_for_reply(SharedAudioBlock& block, BlockExchange& exchange, uint32_t target, uint64_t published,
                    std::chrono::nanoseconds deadline) {
  auto reply = block.word(block_at::reply);
  const uint64_t limit = uint64_t(deadline.count());
  constexpr uint64_t spin_ns = 60000, margin_ns = 200000, max_slice_ns = 20000000;
  while (reply.load() != target) {
    const uint64_t waited = monotonic_ns() - published;
    if (waited >= limit || exchange.gone.load()) return false;
    if (waited < spin_ns) {
      VORNELL_PAUSE();
      continue;
    }
    block.word(block_at::host_waiting).exchange(1);
    const uint32_t seen = reply.load();
    if (seen == target) return true;
    const uint64_t remaining = limit - waited;
    if (remaining <= margin_ns) {
      VORNELL_PAUSE();
      continue;
    }
    const uint64_t slice = std::min(remaining - margin_ns, max_slice_ns);
    if (reply.load() != seen) continue;
    const auto event = wait_events::find(block.at(block_at::reply));
    if (!event) {
      std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<uint64_t>(slice, 100000)));
      continue;
    }
    wait_event(*event, std::chrono::nanoseconds(slice));
  }
  return true;
}

}  // namespace

BlockResult run_helper_block(SharedAudioBlock& block, BlockExchange& exchange, std::span<float> left,
                             std::span<float> right, std::span<const MidiEvent> events, const VhTransport& transport,
                             std::chrono::nanoseconds deadline) {
  if (exchange.gone.load()) return BlockResult::gone;
  // Short timed waits on this thread must not overshoot by the default 50 µs.
  thread_local bool slack_set = false;
  if (!slack_set) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    slack_set = true;
  }
  const size_t n = std::min(left.size(), right.size());
  if (n == 0) return BlockResult::ok;
  if (exchange.offline.load()) deadline = std::chrono::seconds(20);
  bool unprocessed = false;
  for (size_t c = 0; c < n; c += block_max_frames) {
    const size_t frames = std::min<size_t>(block_max_frames, n - c);
    if (block.word(block_at::reply).load() != exchange.request_counter) {
      if (monotonic_ns() - exchange.last_request_ns > 750000000ull) exchange.stuck.store(true);
      exchange.late_blocks.fetch_add(1);
      return BlockResult::late;
    }
    exchange.stuck.store(false);
    std::memcpy(block.left(), left.data() + c, frames * sizeof(float));
    std::memcpy(block.right(), right.data() + c, frames * sizeof(float));

    uint32_t midi = 0;
    auto* midi_area = block.at(block_at::midi);
    for (const MidiEvent& e : events) {
      if (midi >= block_max_events) break;
      const size_t offset = std::min<size_t>(e.offset, n - 1);
      if (offset < c || offset >= c + frames) continue;
      MidiEvent copy = e;
      copy.offset = uint32_t(offset - c);
      std::memcpy(midi_area + midi * sizeof(MidiEvent), &copy, sizeof copy);
      ++midi;
    }

    const uint32_t changes = std::min(exchange.pending_count.exchange(0), block_max_params);
    std::memcpy(block.at(block_at::params), exchange.pending, changes * sizeof(BlockExchange::ParamChange));
    block.word(block_at::param_count).store(changes);

    VhTransport chunk_transport = transport;
    if (c > 0 && chunk_transport.playing) chunk_transport.sample_position += int64_t(c);
    std::memcpy(block.at(block_at::transport), &chunk_transport, sizeof chunk_transport);
    block.word(block_at::frames).store(uint32_t(frames));
    block.word(block_at::midi_count).store(midi);

    const uint32_t request = ++exchange.request_counter;
    const uint64_t published = monotonic_ns();
    exchange.last_request_ns = published;
    block.word(block_at::request).exchange(request);
    if (block.word(block_at::helper_sleeping).load() != 0) {
      if (auto event = wait_events::find(block.at(block_at::request))) signal_event(*event);
    }
    if (!wait_for_reply(block, exchange, request, published, deadline)) {
      exchange.late_blocks.fetch_add(1);
      if (exchange.offline.load()) exchange.stuck.store(true);
      return exchange.gone.load() ? BlockResult::gone : BlockResult::late;
    }
    if (block.word(block_at::processed).load() != 0) {
      std::memcpy(left.data() + c, block.left(), frames * sizeof(float));
      std::memcpy(right.data() + c, block.right(), frames * sizeof(float));
    } else {
      unprocessed = true;
    }
  }
  return unprocessed ? BlockResult::unprocessed : BlockResult::ok;
}

std::chrono::nanoseconds block_deadline(size_t frames, float sample_rate, double budget) {
  if (!std::isfinite(budget)) budget = 0.5;
  const double seconds = double(frames) / std::max(double(sample_rate), 1.0) * budget;
  double result = seconds;
  if (seconds < 1.0) result = std::max(seconds, 0.0003);
  return std::chrono::nanoseconds(int64_t(std::llround(result * 1e9)));
}

void join_pro_audio_class() {
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  sched_param param{};
  param.sched_priority = std::max(1, sched_get_priority_max(SCHED_FIFO) / 2);
  // Refused without the real-time privilege: the thread keeps its class.
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

void lower_process_to_idle() {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long tid = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0') continue;
    sched_param param{};
    sched_setscheduler(pid_t(tid), SCHED_IDLE, &param);
    setpriority(PRIO_PROCESS, id_t(tid), 19);
  }
  closedir(dir);
}

void arm_crash_countdown(SharedAudioBlock& block, uint32_t n) {
  block.word(block_at::crash_countdown).exchange(std::max<uint32_t>(n, 1));
}

void serve_audio_blocks(std::shared_ptr<SharedAudioBlock> block, VhPlugin* plugin, bool background) {
  if (!background) join_pro_audio_class();
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  auto request = block->word(block_at::request);
  uint32_t last = block->word(block_at::reply).load();
  for (;;) {
    const uint32_t r = request.load();
    if (r == last) {
      block->word(block_at::helper_sleeping).exchange(1);
      if (request.load() != last || request.load() != last) {
        block->word(block_at::helper_sleeping).exchange(0);
        continue;
      }
      if (auto event = wait_events::find(block->at(block_at::request)))
        wait_event(*event, std::chrono::milliseconds(500));
      else
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      block->word(block_at::helper_sleeping).exchange(0);
      continue;
    }
    const uint32_t frames = std::min(block->word(block_at::frames).load(), block_max_frames);
    const uint32_t events = std::min(block->word(block_at::midi_count).load(), block_max_events);
    auto countdown = block->word(block_at::crash_countdown);
    const uint32_t left_to_go = countdown.load();
    if (left_to_go == 1) raise(SIGTRAP);
    if (left_to_go > 1) countdown.store(left_to_go - 1);
    if (const uint32_t stall = block->word(block_at::stall_ms).load(); stall != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(stall));
    const uint32_t changes = std::min(block->word(block_at::param_count).load(), block_max_params);
    for (uint32_t i = 0; i < changes; ++i) {
      BlockExchange::ParamChange change{};
      std::memcpy(&change, block->at(block_at::params + i * sizeof change), sizeof change);
      vh_set_param(plugin, int32_t(change.index), change.value);
    }
    float* channels[2] = {block->left(), block->right()};
    VhTransport transport{};
    std::memcpy(&transport, block->at(block_at::transport), sizeof transport);
    const uint64_t started = monotonic_ns();
    const int done = vh_process(plugin, channels, 2, int32_t(frames),
                                reinterpret_cast<const VhMidiEvent*>(block->at(block_at::midi)), int32_t(events),
                                &transport);
    const uint64_t took = monotonic_ns() - started;
    std::memcpy(block->at(block_at::helper_time), &took, sizeof took);
    block->word(block_at::processed).store(done != 0 ? 1 : 0);
    block->word(block_at::reply).exchange(r);
    if (block->word(block_at::host_waiting).exchange(0) != 0) {
      if (auto event = wait_events::find(block->at(block_at::reply))) signal_event(*event);
    }
    last = r;
  }
}

}  // namespace vornell
