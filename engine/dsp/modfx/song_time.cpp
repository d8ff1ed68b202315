#include "engine/dsp/modfx/song_time.h"

#include <atomic>

namespace vornell {

namespace {
std::atomic<SecondsToBeatFn> g_seconds_to_beat{nullptr};
std::atomic<NextGridLineFn> g_next_grid_line{nullptr};
}  // namespace

void install_song_time(SecondsToBeatFn seconds_to_beat, NextGridLineFn next_grid_line) {
  g_seconds_to_beat.store(seconds_to_beat, std::memory_order_release);
  g_next_grid_line.store(next_grid_line, std::memory_order_release);
}

SecondsToBeatFn song_seconds_to_beat() { return g_seconds_to_beat.load(std::memory_order_acquire); }
NextGridLineFn song_next_grid_line() { return g_next_grid_line.load(std::memory_order_acquire); }

}  // namespace vornell
