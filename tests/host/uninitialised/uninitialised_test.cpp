// Before the shim starts, everything runs on the calling thread and loads
// are refused; started without a display, editor calls say the window is
// not open. One process per case (CTest runs each test alone), so the order
// within this file does not matter.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>

#include "host/host_plugin.h"
#include "host/main_queue.h"
#include "host/scan.h"
#include "host/shim/vh.h"

namespace vornell {
namespace {

TEST(BeforeInit, LoadsAndScansAreRefusedAndWorkRunsInline) {
  ASSERT_FALSE(vh_is_initialised());
  EXPECT_TRUE(vh_is_main_thread());
  char* error = nullptr;
  EXPECT_EQ(vh_create_plugin("VST3", "/x.vst3", "X", 1, 0, 48000, 512, &error), nullptr);
  EXPECT_EQ(take_shim_text(error), "vornell-host: init() has not been called");
  EXPECT_EQ(vh_create_plugin("VST3", "/x.vst3", "X", 1, 0, 48000, 512, nullptr), nullptr);
  EXPECT_EQ(vh_run_on_main([](void*) {}, nullptr), -1);
  EXPECT_FALSE(vh_pump_messages(10));

  auto bad = host_load_plugin("AU", 48000, 512);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "vornell-host: not a plugin uid: AU");
  auto early = host_load_plugin("VST3|1|0|/x.vst3|X", 48000, 512);
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error(), "vornell-host: call init() on the main thread first");

  const auto caller = std::this_thread::get_id();
  EXPECT_EQ(run_on_main([&] { return std::this_thread::get_id(); }), caller);
  auto listed = list_plugin_files();
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "vornell-host: call init() on the main thread before scanning");
}

TEST(BeforeInit, RunOnMainOfAnotherThreadIsFatalBeforeInit) {
  EXPECT_DEATH(
      {
        std::thread t([] { enqueue_main_job(nullptr); });
        t.join();
      },
      "vornell-host: run_on_main\\(\\) called before init\\(\\)");
}

TEST(WithoutDisplay, EditorsAreNotOpenAndNoWindowsAreCounted) {
  // No server runs there (unset, JUCE would try :0.0).
  setenv("DISPLAY", ":59000", 1);
  ASSERT_EQ(vh_init(0), 0);
  EXPECT_EQ(vh_init(0), 0) << "a second start on the message thread is harmless";
  int other = 0;
  std::thread([&] { other = vh_init(0); }).join();
  EXPECT_EQ(other, -1);
  EXPECT_EQ(vh_count_visible_windows(int32_t(getpid())), 0);
  char* none = vh_describe_plugin_file("AudioUnit", "/x");
  EXPECT_EQ(take_shim_text(none), "[]");

  auto described = parse_scan_result(describe_plugin_file("VST3", VNL_GAIN_BUNDLE));
  ASSERT_TRUE(described.ok() && described->size() == 1);
  auto gain = host_load_plugin(described->front().uid, 48000, 512);
  ASSERT_TRUE(gain.ok()) << gain.error();
  auto quiet = (*gain)->open_quiet_editor("VnlGain");
  ASSERT_FALSE(quiet.ok());
  EXPECT_EQ(quiet.error(), "VnlGain: could not open the editor");
  auto shot = (*gain)->capture_editor(1.0);
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error(), "the plugin's window is not open");
  auto click = (*gain)->editor_gesture({{"kind", "click"}, {"at", {1, 1}}});
  ASSERT_FALSE(click.ok());
  EXPECT_EQ(click.error(), "the plugin's window is not open");
  EXPECT_EQ((*gain)->editor_window_state()["open"], false);
}

}  // namespace
}  // namespace vornell
