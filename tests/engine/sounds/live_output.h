#pragma once
// An engine's output opened on the freewheeling null driver, and captures
// of what its device receives from the moment a sound starts.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "engine/io/graph_link.h"
#include "engine/io/null_driver.h"
#include "engine/runtime/engine.h"

namespace vornell::testing_support {

class LiveOutput {
 public:
  // `renderer` replaces the graph's output (nullptr: the real graph).
  LiveOutput(Engine& engine, BlockRenderFn renderer) : engine_(engine) {
    NullDriverSettings s;
    s.pacing = NullPacing::Freewheel;
    set_null_driver_settings(s);
    null_tap().disarm();
    AudioConfig cfg;
    cfg.driver = "null";
    cfg.input = "none";
    cfg.buffer_size = 256;
    opened_ = open_audio_device(engine, cfg).ok();
    set_block_renderer(renderer);
  }
  ~LiveOutput() {
    set_block_renderer(nullptr);
    set_null_driver_settings(NullDriverSettings{});
    null_tap().disarm();
  }
  bool opened() const { return opened_; }

  // Holds the output silent while `start` runs, then captures `frames`
  // frames from the first frame of the sound it started, whose first sample
  // is silent and second is not.
  std::vector<float> capture(size_t frames, const std::function<void()>& start) {
    engine_.audio->output_stopped.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    start();
    const size_t room = frames + 16384;
    null_tap().arm(room, 2);
    engine_.audio->output_stopped.store(false);
    for (int i = 0; i < 10000 && null_tap().frames() < room; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<float> tap = null_tap().samples();
    size_t first = 0;
    while (first < tap.size() / 2 && tap[2 * first] == 0.0f) ++first;
    EXPECT_GT(first, 0u);
    if (first > 0) first -= 1;
    EXPECT_LE(first + frames, tap.size() / 2);
    tap.erase(tap.begin(), tap.begin() + static_cast<std::ptrdiff_t>(std::min(2 * first, tap.size())));
    tap.resize(2 * frames);
    return tap;
  }

 private:
  Engine& engine_;
  bool opened_ = false;
};

}  // namespace vornell::testing_support
