// Editor windows on a private Xvfb: the off-screen quiet window captured to
// PNG, gestures sent to the plugin's own window, and refusals.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/host_plugin.h"
#include "plugin_env.h"

namespace vornell {
namespace {

struct Png {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

std::optional<Png> decode_png(const std::vector<uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Png out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
  return out;
}

double gain_value(HostPlugin& plugin) {
  for (const auto& p : plugin.params())
    if (p.name == "gain") return p.value;
  return -1;
}

class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testenv::ensure_display()) << "Xvfb could not start";
    auto loaded = host_load_plugin(testenv::uid_of("VnlGain"), 48000, 512);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    gain_ = *loaded;
    ASSERT_TRUE(gain_->info.has_editor);
    ASSERT_TRUE(gain_->open_quiet_editor("VnlGain").ok());
  }
  std::shared_ptr<HostPlugin> gain_;
};

TEST_F(Editor, QuietWindowIsCapturedOffScreenAtAnyScale) {
  for (double scale : {1.0, 0.5}) {
    auto picture = gain_->capture_editor(scale);
    ASSERT_TRUE(picture.ok()) << picture.error();
    const EditorShot& shot = picture->shot;
    EXPECT_EQ(shot.method, "window");
    EXPECT_DOUBLE_EQ(shot.points_w, 400.0);
    EXPECT_DOUBLE_EQ(shot.points_h, 300.0);
    EXPECT_EQ(shot.width, uint32_t(std::lround(400 * scale)));
    EXPECT_EQ(shot.height, uint32_t(std::lround(300 * scale)));
    EXPECT_FALSE(shot.blank);
    auto png = decode_png(picture->png);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, shot.width);
    EXPECT_EQ(png->height, shot.height);
    const std::string name = "editor-" + std::to_string(int(scale * 100)) + ".png";
    std::ofstream(std::filesystem::path(testenv::temp_root()) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(picture->png.data()), std::streamsize(picture->png.size()));
  }
  const auto state = gain_->editor_window_state();
  EXPECT_EQ(state["open"], true);
  EXPECT_EQ(state["on_screen"], false);
  EXPECT_EQ(state["points_w"], 400.0);
  EXPECT_EQ(state["stray"], nlohmann::json::array());
}

TEST_F(Editor, SliderDragChangesGain) {
  // "gain" starts at 1, the slider's right end. The plugin embeds its own
  // window in ours a moment after the editor opens; on a busy machine the
  // first drag may come before it. A drag may be repeated: it only moves the
  // slider to its left end.
  ASSERT_NEAR(gain_value(*gain_), 1.0, 1e-6);
  double value = -1;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    auto moved = gain_->editor_gesture({{"kind", "drag"}, {"from", {370, 150}}, {"to", {30, 150}}, {"steps", 20}});
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ((*moved)["ok"], true);
    for (int i = 0; i < 10 && (value = gain_value(*gain_)) > 0.1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (value > 0.1 && std::chrono::steady_clock::now() < give_up);
  EXPECT_LT(value, 0.1);
}

TEST_F(Editor, UnknownGesturesAndKeysAreRefused) {
  struct Case {
    nlohmann::json gesture;
    const char* error;
  };
  const Case cases[] = {
      {{{"kind", "swipe"}}, "unknown gesture 'swipe'"},
      {{{"kind", "key"}, {"key", "F5"}}, "unknown key"},
      {{{"x", 1}}, "unknown gesture ''"},
  };
  for (const auto& c : cases) {
    auto r = gain_->editor_gesture(c.gesture);
    ASSERT_FALSE(r.ok()) << c.gesture.dump();
    EXPECT_EQ(r.error(), c.error);
  }
  for (const char* key : {"Escape", "a", "delete"}) EXPECT_TRUE(gain_->editor_gesture({{"kind", "key"}, {"key", key}}).ok());
  EXPECT_TRUE(gain_->editor_gesture({{"kind", "scroll"}, {"at", {200, 150}}, {"dy", -1.5}}).ok());
  EXPECT_TRUE(gain_->editor_gesture({{"kind", "text"}, {"text", "12"}}).ok());
}

TEST_F(Editor, VisibleEditorWindowReplacesTheQuietOneAndHides) {
  ASSERT_TRUE(gain_->open_editor(std::string("Vnl\0Gain", 8)).ok());
  EXPECT_TRUE(gain_->is_editor_open());
  EXPECT_TRUE(gain_->open_quiet_editor("VnlGain").ok()) << "does nothing while the editor is shown";
  auto shown = gain_->capture_editor(1.0);
  ASSERT_TRUE(shown.ok()) << shown.error();
  EXPECT_EQ(shown->shot.width, 400u);
  EXPECT_EQ(vh_count_visible_windows(int32_t(getpid())), 1);
  gain_->hide_editor();
  EXPECT_FALSE(gain_->is_editor_open());
  // The server unmaps the window when the message loop next flushes.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (vh_count_visible_windows(int32_t(getpid())) != 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(vh_count_visible_windows(int32_t(getpid())), 0);
  auto hidden = gain_->capture_editor(1.0);
  ASSERT_FALSE(hidden.ok());
  EXPECT_EQ(hidden.error(), "the plugin's window is not open");
}

}  // namespace
}  // namespace vornell
