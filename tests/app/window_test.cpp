// The real window under a virtual display: screenshots, the menu dump, the
// capture watchdog, and keys typed into the window reaching the engine.
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>

#include <cstring>
#include <fstream>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "window_fixture.h"
#include "child_process.h"
#include "engine/assets/wav_writer.h"
#include "tests/engine/runtime/test_support.h"

namespace vornell {
namespace {

using testing_support::slurp;

TEST_F(Window, ScreenshotHasTheRequestedSizeAndTheThemeBackground) {
  fs::path shot = dir_ / "shot.png";
  start({"--screenshot", shot.string(), "--size", "1600x1000"});
  EXPECT_EQ(finish(), 0) << err();
  EXPECT_EQ(out(), "wrote " + shot.string() + " (1600x1000)\n");
  auto png = read_png(shot);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 1600u);
  EXPECT_EQ(png->height, 1000u);
  // The top bar between the undo buttons and the transport buttons, and the
  // status strip between its buttons and the device text, in the bar colour.
  EXPECT_EQ(png->at(330, 40), (std::array<int, 3>{32, 35, 39}));
  EXPECT_EQ(png->at(700, 990), (std::array<int, 3>{32, 35, 39}));
  EXPECT_EQ(png->at(1599, 999), (std::array<int, 3>{32, 35, 39}));
  // An empty spot of the arrangement; the lower dock and the assistant
  // column in the panel colour.
  EXPECT_EQ(png->at(400, 560), (std::array<int, 3>{18, 19, 21}));
  EXPECT_EQ(png->at(300, 800), (std::array<int, 3>{25, 27, 30}));
  EXPECT_EQ(png->at(1400, 500), (std::array<int, 3>{25, 27, 30}));
  // The menu bar runs along the top in the panel colour.
  EXPECT_EQ(png->at(1000, 8), (std::array<int, 3>{25, 27, 30}));
  EXPECT_NE(err().find("vornell: "), std::string::npos);

  fs::path small = dir_ / "small.png";
  start({"--screenshot", small.string(), "--size", "1200x700"});
  EXPECT_EQ(finish(), 0) << err();
  EXPECT_EQ(out(), "wrote " + small.string() + " (1200x700)\n");
  auto png2 = read_png(small);
  ASSERT_TRUE(png2);
  EXPECT_EQ(png2->width, 1200u);
  EXPECT_EQ(png2->height, 700u);
}

TEST_F(Window, TheInspectorShowsTheCompressorOfATrackWithThreeDevices) {
  fs::path shot = dir_ / "inspector.png";
  start({"--screenshot", shot.string(), "--size", "1600x1000", "--empty", "--cmd",
         R"(track_add {"name":"Vox","kind":"audio","color":"#d46a6a"})", "--cmd",
         R"(fx_add {"target":"Vox","type":"compressor"})", "--cmd", R"(fx_add {"target":"Vox","type":"eq"})", "--cmd",
         R"(fx_add {"target":"Vox","type":"reverb"})", "--track", "Vox", "--fx", "compressor"},
        {"VORNELL_PANEL_RECT=1"});
  EXPECT_EQ(finish(), 0) << err();
  // The docked panel's rectangle is reported once, before the picture.
  const std::string text = out();
  const size_t at = text.find("panel_rect ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find("panel_rect ", at + 1), std::string::npos) << text;
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(text.c_str() + at, "panel_rect %d %d %d %d", &x, &y, &w, &h), 4) << text;
  EXPECT_GT(w, 300);
  EXPECT_GT(h, 200);
  auto png = read_png(shot);
  ASSERT_TRUE(png);
  if (const char* keep = std::getenv("VORNELL_TEST_SHOTS"))
    fs::copy_file(shot, fs::path(keep) / "inspector.png", fs::copy_options::overwrite_existing);
  // The compressor's curve and knobs put the accent into the panel.
  int accent = 0;
  for (int py = y; py < y + h && py < int(png->height); ++py)
    for (int px = x; px < x + w && px < int(png->width); ++px)
      if (png->at(uint32_t(px), uint32_t(py)) == std::array<int, 3>{0xe3, 0xa5, 0x45}) ++accent;
  EXPECT_GT(accent, 100);
}

TEST_F(Window, DevicePanelsDrawTheirOwnPicturesInTheInspector) {
  // Each kind's panel paints its own accent into the reported rectangle.
  const struct {
    const char* kind;
    std::array<int, 3> accent;
  } cases[] = {{"reverb", {0x9a, 0x7b, 0xd8}}, {"amp", {0xe3, 0xa5, 0x45}}, {"delay", {0x4f, 0xb3, 0xc8}},
               {"phaser", {0x57, 0xb8, 0x94}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path shot = dir_ / (std::string(c.kind) + ".png");
    start({"--screenshot", shot.string(), "--size", "1600x1000", "--empty", "--cmd",
           R"(track_add {"name":"Gtr","kind":"audio","color":"#4fb3c8"})", "--cmd",
           std::string(R"(fx_add {"target":"Gtr","type":")") + c.kind + R"("})", "--track", "Gtr", "--fx", c.kind},
          {"VORNELL_PANEL_RECT=1"});
    EXPECT_EQ(finish(), 0) << err();
    const std::string text = out();
    int x = 0, y = 0, w = 0, h = 0;
    const size_t at = text.find("panel_rect ");
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "panel_rect %d %d %d %d", &x, &y, &w, &h), 4) << text;
    auto png = read_png(shot);
    ASSERT_TRUE(png);
    if (const char* keep = std::getenv("VORNELL_TEST_SHOTS"))
      fs::copy_file(shot, fs::path(keep) / shot.filename(), fs::copy_options::overwrite_existing);
    int accent = 0;
    for (int py = y; py < y + h && py < int(png->height); ++py)
      for (int px = x; px < x + w && px < int(png->width); ++px)
        if (png->at(uint32_t(px), uint32_t(py)) == c.accent) ++accent;
    EXPECT_GT(accent, 100);
  }
}

TEST_F(Window, MenuDumpGoesToStandardOutput) {
  fs::path shot = dir_ / "shot.png";
  start({"--screenshot", shot.string()}, {"VORNELL_MENU_DUMP="});
  EXPECT_EQ(finish(), 0) << err();
  std::string text = out();
  EXPECT_EQ(text.rfind("menu bar:\n  File ▸\n    New Project…\n", 0), 0u) << text;
  EXPECT_NE(text.find("  Transport ▸\n    Play / Stop    Space\n    Record    R\n    Record Now\n"), std::string::npos);
  EXPECT_NE(text.find("    Exit\n"), std::string::npos);
  EXPECT_NE(text.find("wrote " + shot.string() + " (1600x1000)\n"), std::string::npos);
}

TEST_F(Window, ACaptureThatNeverFinishesEndsWithStatusThree) {
  // The capture plays for a very long time before its picture.
  start({"--screenshot", (dir_ / "never.png").string(), "--ask", "make it louder", "--play", "--play-for", "100000"},
        {"VORNELL_ASK_SECS=2"});
  EXPECT_EQ(finish(40s), 3);
  EXPECT_NE(err().find("vornell: test capture did not finish in 2 s (window hidden or stalled); exiting\n"),
            std::string::npos)
      << err();
  EXPECT_FALSE(fs::exists(dir_ / "never.png"));
}

TEST_F(Window, ACaptureThatPlaysFirstIsTitledAsATestCapture) {
  fs::path shot = dir_ / "played.png";
  start({"--screenshot", shot.string(), "--play", "--at", "0", "--play-for", "3"});
  EXPECT_FALSE(xdotool({"search", "--sync", "--name", "^Vornell \\(test capture\\)$"}).empty());
  EXPECT_EQ(finish(), 0) << err();
  EXPECT_EQ(out(), "wrote " + shot.string() + " (1600x1000)\n");
}

TEST_F(Window, AScreenshotThatCannotBeWrittenFailsTheCapture) {
  start({"--screenshot", (dir_ / "shot.txt").string()});
  EXPECT_EQ(finish(), 1);
  EXPECT_NE(err().find("vornell: screenshot: the file name"), std::string::npos) << err();
  EXPECT_EQ(out(), "");
  start({"--screenshot", (dir_ / "no" / "such" / "shot.png").string()});
  EXPECT_EQ(finish(), 1);
  EXPECT_NE(err().find("vornell: screenshot: cannot write"), std::string::npos) << err();
}

TEST_F(Window, KeysTypedIntoTheWindowReachTheEngineAndCtrlQQuits) {
  auto [port, window] = start_controlled();
  ASSERT_TRUE(port) << err();
  ASSERT_FALSE(window.empty());
  ControlPort& control = *port;
  EXPECT_EQ(xdotool({"getwindowname", window}), "Keys \xe2\x80\x94 Vornell\n");
  EXPECT_NE(xdotool({"getwindowgeometry", window}).find("Geometry: 1600x1000"), std::string::npos);
  xdotool({"windowfocus", "--sync", window});

  auto name = [&] { return control.run("project_get", nlohmann::json::object())["result"].value("name", ""); };
  EXPECT_TRUE(control.run("project_set", {{"name", "Edited"}})["ok"].get<bool>());
  ASSERT_EQ(name(), "Edited");
  // Ctrl+Z is the Undo entry's accelerator: the window sends "undo".
  xdotool({"key", "ctrl+z"});
  std::string now;
  for (int i = 0; i < 400 && (now = name()) != "Keys"; ++i) std::this_thread::sleep_for(25ms);
  EXPECT_EQ(now, "Keys");
  // Z alone is no accelerator and changes nothing.
  xdotool({"key", "z"});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(control.run("project_get", nlohmann::json::object())["result"].value("name", ""), "Keys");
  xdotool({"key", "ctrl+q"});
  EXPECT_EQ(finish(20s), 0) << err();
}

TEST_F(Window, ShortcutsMakeUndoAndMuteTracksAndThePaletteRunsWhatIsTyped) {
  auto [port, window] = start_controlled();
  ASSERT_TRUE(port) << err();
  ASSERT_FALSE(window.empty());
  ControlPort& control = *port;
  xdotool({"windowfocus", "--sync", window});

  auto project = [&] { return control.run("project_get", nlohmann::json::object())["result"]; };
  // Waits (bounded) until the project meets the test.
  auto until = [&](const std::function<bool(const nlohmann::json&)>& test) {
    nlohmann::json p;
    for (int i = 0; i < 400; ++i) {
      p = project();
      if (test(p)) return p;
      std::this_thread::sleep_for(25ms);
    }
    ADD_FAILURE() << "the project never got there: " << p.dump().substr(0, 2000);
    return p;
  };
  auto tracks = [](const nlohmann::json& p) { return p.value("tracks", nlohmann::json::array()); };
  ASSERT_TRUE(tracks(project()).empty());

  xdotool({"key", "ctrl+t"});
  nlohmann::json p = until([&](const nlohmann::json& q) { return tracks(q).size() == 1; });
  ASSERT_EQ(tracks(p).size(), 1u);
  EXPECT_EQ(tracks(p)[0].value("kind", ""), "audio");
  EXPECT_TRUE(tracks(p)[0].value("armed", false)) << tracks(p)[0].dump();
  xdotool({"key", "ctrl+shift+t"});
  p = until([&](const nlohmann::json& q) { return tracks(q).size() == 2; });
  ASSERT_EQ(tracks(p).size(), 2u);
  EXPECT_EQ(tracks(p)[1].value("kind", ""), "instrument");
  const std::string instrument = tracks(p)[1].value("id", "");

  xdotool({"key", "ctrl+z"});
  until([&](const nlohmann::json& q) { return tracks(q).size() == 1; });
  xdotool({"key", "ctrl+shift+z"});
  p = until([&](const nlohmann::json& q) { return tracks(q).size() == 2; });
  ASSERT_EQ(tracks(p).size(), 2u);

  // Down moves the selection to the new track (it stays on the last one); M mutes it.
  xdotool({"key", "Down"});
  // Apart from M by more than a frame: in one frame M would be read first.
  std::this_thread::sleep_for(400ms);
  xdotool({"key", "m"});
  p = until([&](const nlohmann::json& q) { return tracks(q).size() == 2 && tracks(q)[1].value("mute", false); });
  EXPECT_TRUE(tracks(p)[1].value("mute", false));
  EXPECT_FALSE(tracks(p)[0].value("mute", false));
  EXPECT_EQ(tracks(p)[1].value("id", ""), instrument);

  // With the palette open, M is typed into the query and changes nothing.
  const bool metronome = p.value("metronome", false);
  xdotool({"key", "ctrl+k"});
  std::this_thread::sleep_for(400ms);
  xdotool({"key", "m"});
  std::this_thread::sleep_for(400ms);
  nlohmann::json still = project();
  EXPECT_EQ(still["tracks"], p["tracks"]);
  for (const char* k : {"e", "t", "r", "o"}) xdotool({"key", k});
  std::this_thread::sleep_for(400ms);
  std::optional<Png> shot = grab_screen(dir_ / "palette.png");
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 1600u);
  xdotool({"key", "Return"});
  p = until([&](const nlohmann::json& q) { return q.value("metronome", false) != metronome; });
  EXPECT_NE(p.value("metronome", false), metronome);
}

TEST_F(Window, FoldingTheLowerDockIsSavedToUxJsonAfterTheDelay) {
  fs::create_directories(dir_ / "settings");
  fs::path ux = dir_ / "settings" / "ux.json";
  {
    std::ofstream(ux) << "{\"audition\":false}";
  }
  auto [port, window] = start_controlled();
  ASSERT_TRUE(port) << err();
  ASSERT_FALSE(window.empty());
  const std::string path = port->run("project_get", nlohmann::json::object())["result"].value("path", "");
  ASSERT_FALSE(path.empty());
  std::this_thread::sleep_for(1500ms);
  const std::string before = slurp(ux);
  ASSERT_EQ(before, "{\"audition\":false}");

  const auto pressed = std::chrono::steady_clock::now();
  xdotool({"key", "ctrl+0"});
  std::this_thread::sleep_until(pressed + 500ms);
  EXPECT_EQ(slurp(ux), before);
  std::string after;
  // The save comes 1.2 s after the change; a loaded machine may be slow to
  // draw the frame that takes the key, so the wait for it is generous.
  while (std::chrono::steady_clock::now() < pressed + 10s && (after = slurp(ux)) == before)
    std::this_thread::sleep_for(50ms);
  ASSERT_NE(after, before) << "not saved within 10 s";
  nlohmann::json doc = nlohmann::json::parse(after, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << after;
  EXPECT_TRUE(doc["layouts"][path]["lower_collapsed"].get<bool>()) << after;
  EXPECT_FALSE(doc["audition"].get<bool>());
  EXPECT_EQ(after, doc.dump());  // compact
  size_t last = 0;
  for (const char* key : {"\"audition\"", "\"layouts\"", "\"news_seen\"", "\"recent\"", "\"sounds_open\""}) {
    size_t at = after.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_TRUE(last == 0 || at > last) << key;
    last = at;
  }
  EXPECT_FALSE(fs::exists(dir_ / "settings" / "ux.json.tmp"));
  xdotool({"key", "ctrl+q"});
  EXPECT_EQ(finish(20s), 0) << err();
}


size_t count_colour(const Png& png, std::array<int, 3> c, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
  size_t n = 0;
  for (uint32_t y = y0; y < std::min(y1, png.height); ++y)
    for (uint32_t x = x0; x < std::min(x1, png.width); ++x) n += png.at(x, y) == c;
  return n;
}

// A small song built through the control port: the arrangement shows the
// track headers, the marker strip's sections and the tempo lane with its
// points and meter flag, in their own colours.
TEST_F(Window, ArrangementShowsHeadersSectionsAndTheTempoLane) {
  auto [port, window] = start_controlled();
  ASSERT_TRUE(port) << err();
  ASSERT_FALSE(window.empty());
  ControlPort& control = *port;
  auto ok = [&](const std::string& name, const nlohmann::json& args) {
    nlohmann::json r = control.run(name, args);
    EXPECT_TRUE(r.value("ok", false)) << name << ": " << r.dump();
    return r["result"];
  };
  const std::string bass = ok("track_add", {{"kind", "audio"}, {"name", "Bass"}}).value("id", "");
  ok("track_add", {{"kind", "instrument"}, {"name", "Keys"}});
  ok("track_add", {{"kind", "bus"}, {"name", "Drum bus"}});
  ok("marker_add", {{"name", "Intro"}, {"time", 0}});
  ok("marker_add", {{"name", "Verse 1"}, {"time", 4}});
  ok("marker_add", {{"name", "Chorus"}, {"time", 10}});
  ok("tempo_point_set", {{"qn", 16}, {"bpm", 132}});
  ok("meter_set", {{"bar", 5}, {"sig", {7, 8}}});
  ok("automation_set", {{"target", bass},
                        {"param", "volume"},
                        {"mode", "all"},
                        {"points", {{{"time", 0}, {"value", -12}}, {{"time", 6}, {"value", 0}}}}});
  ok("automation_lane", {{"target", bass}, {"param", "volume"}, {"shown", true}});
  ok("track_set", {{"track", bass}, {"mute", true}});
  // Frames come at least every half second; give the window a few.
  std::this_thread::sleep_for(1500ms);
  const fs::path shot = dir_ / "arrangement.png";
  auto png = grab_screen(shot);
  ASSERT_TRUE(png);
  const uint32_t W = png->width, H = png->height;
  // Section bands: the verse blue at 26 % over the strip, with its start bar
  // in the full colour.
  EXPECT_GT(count_colour(*png, {47, 57, 70}, 0, W, 0, H), 50u);
  EXPECT_GT(count_colour(*png, {0x6f, 0x8f, 0xb8}, 0, W, 0, H), 10u);
  // The intro's band in its grey.
  EXPECT_GT(count_colour(*png, {55, 58, 63}, 0, W, 0, H), 50u);
  // Track headers on #202327 with the meters' dark wells, and the tempo curve's amber.
  EXPECT_GT(count_colour(*png, {0x20, 0x23, 0x27}, 0, W, 0, H), 2000u);
  EXPECT_GT(count_colour(*png, {0xe3, 0xa5, 0x45}, 0, W, 0, H), 20u);
  // The 7/8 flag's chip.
  EXPECT_GT(count_colour(*png, {0x31, 0x5f, 0x6b}, 0, W, 0, H), 20u);
  // Saved, so quitting asks nothing.
  ok("project_save", nlohmann::json::object());
  xdotool({"key", "ctrl+q"});
  EXPECT_EQ(finish(20s), 0) << err();
}

// The header strip of an unselected or selected clip of a track colour: the
// longest run of it on one row of the picture, as (x0, x1, y).
std::optional<std::array<uint32_t, 3>> find_clip_header(const Png& png, std::array<int, 3> track) {
  auto mix = [&](float k) {
    const std::array<int, 3> dark = {18, 19, 21};
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i) out[i] = static_cast<int>(std::lround(dark[i] + (track[i] - dark[i]) * k));
    return out;
  };
  std::optional<std::array<uint32_t, 3>> best;
  for (auto want : {mix(0.7f), mix(0.95f)}) {
    for (uint32_t y = 0; y < png.height; ++y) {
      uint32_t run = 0;
      for (uint32_t x = 0; x <= png.width; ++x) {
        bool same = false;
        if (x < png.width) {
          auto c = png.at(x, y);
          same = std::abs(c[0] - want[0]) <= 2 && std::abs(c[1] - want[1]) <= 2 && std::abs(c[2] - want[2]) <= 2;
        }
        if (same) {
          ++run;
          continue;
        }
        if (run > 40 && (!best || run > (*best)[1] - (*best)[0])) best = std::array<uint32_t, 3>{x - run, x, y};
        run = 0;
      }
    }
  }
  return best;
}

TEST_F(Window, DraggingAClipMovesItByTheSnappedAmountAndCtrlZPutsItBack) {
  // A project of one audio track with a clip of a swelling tone at 2 s.
  auto [port, window] = start_controlled();
  ASSERT_TRUE(port) << err();
  ControlPort& control = *port;
  const fs::path wav = dir_ / "swell.wav";
  std::vector<float> tone(48000 * 4);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<float>(0.9 * (double(i) / tone.size()) * std::sin(2 * M_PI * 3.0 * double(i) / 48000.0));
  ASSERT_TRUE(write_wav_file(wav, std::vector<std::vector<float>>{tone}, 48000, 16).ok());
  auto added = control.run("track_add", {{"kind", "audio"}});
  ASSERT_TRUE(added["ok"].get<bool>()) << added.dump();
  const std::string track = added["result"]["id"];
  auto imported = control.run("clip_import", {{"track", track}, {"path", wav.string()}, {"start", 2.0}});
  ASSERT_TRUE(imported["ok"].get<bool>()) << imported.dump();
  // Below it an instrument track with a phrase, and the loop on.
  auto keys = control.run("track_add", {{"kind", "instrument"}});
  ASSERT_TRUE(keys["ok"].get<bool>()) << keys.dump();
  nlohmann::json notes = nlohmann::json::array();
  for (int n = 0; n < 12; ++n) notes.push_back({{"pitch", 60 + (n * 5) % 12}, {"start", n * 0.5}, {"length", 0.4}});
  EXPECT_TRUE(control.run("midi_clip_create", {{"track", keys["result"]["id"]}, {"start", 1.0}, {"length", 3.0}, {"notes", notes}})["ok"].get<bool>());
  EXPECT_TRUE(control.run("transport_set", {{"loop_start", 8.0}, {"loop_end", 12.0}, {"loop_enabled", true}})["ok"].get<bool>());
  auto project = [&] { return control.run("project_get", nlohmann::json::object())["result"]; };
  nlohmann::json p = project();
  ASSERT_EQ(p["tracks"].size(), 2u);
  const nlohmann::json clip = p["tracks"][0]["clips"][0];
  ASSERT_DOUBLE_EQ(clip["start"].get<double>(), 2.0);
  const std::string colour = p["tracks"][0]["color"];
  const std::array<int, 3> rgb = {std::stoi(colour.substr(1, 2), nullptr, 16), std::stoi(colour.substr(3, 2), nullptr, 16),
                                  std::stoi(colour.substr(5, 2), nullptr, 16)};

  // Find the clip on the screen once its waveform has arrived: the lighter
  // clip colour in the body below the header, near its right end where the
  // swell is loudest.
  xdotool({"windowfocus", "--sync", window});
  std::optional<std::array<uint32_t, 3>> header;
  bool wave = false;
  const fs::path shot = dir_ / "lanes.png";
  for (int i = 0; i < 80 && !(header && wave); ++i) {
    std::this_thread::sleep_for(250ms);
    auto png = grab_screen(shot);
    if (!png) continue;
    header = find_clip_header(*png, rgb);
    if (!header) continue;
    const auto [hx0, hx1, hy] = *header;
    for (uint32_t yy = hy + 14; yy < hy + 50 && !wave; ++yy) {
      auto c = png->at(hx1 - 10, yy);
      wave = c[0] + c[1] + c[2] > rgb[0] + rgb[1] + rgb[2];
    }
  }
  ASSERT_TRUE(header) << "no clip drawn; stderr:\n" << err();
  EXPECT_TRUE(wave) << "no waveform in the clip's body";
  if (const char* keep = std::getenv("VORNELL_TEST_SHOTS"))
    fs::copy_file(shot, fs::path(keep) / "lanes.png", fs::copy_options::overwrite_existing);
  const auto [x0, x1, y] = *header;
  // 4 s at the default 58 px/s.
  EXPECT_NEAR(double(x1 - x0), 4 * 58.0, 6.0);

  // Drag the body 100 px to the right, in small steps like a hand.
  const int px = static_cast<int>((x0 + x1) / 2), py = static_cast<int>(y) + 32;
  xdotool({"mousemove", "--sync", std::to_string(px), std::to_string(py)});
  xdotool({"mousedown", "1"});
  // The press is placed where the pointer is at the first frame that sees it:
  // the hand stays put until a slow frame has come, or the drag starts late.
  std::this_thread::sleep_for(300ms);
  for (int dx = 10; dx <= 100; dx += 10) {
    std::this_thread::sleep_for(40ms);
    xdotool({"mousemove", "--sync", std::to_string(px + dx), std::to_string(py)});
  }
  // The window reads the pointer once a frame: on a loaded machine a frame
  // may not have seen the last move yet, so the hand rests there a moment.
  std::this_thread::sleep_for(300ms);
  xdotool({"mousemove", "--sync", std::to_string(px + 100), std::to_string(py)});
  std::this_thread::sleep_for(300ms);
  xdotool({"mouseup", "1"});
  // At 58 px/s the automatic grid is an eighth note (14.5 px): 2 s + 100 px lands on 3.75 s.
  auto start_now = [&] { return project()["tracks"][0]["clips"][0]["start"].get<double>(); };
  double moved = 2.0;
  for (int i = 0; i < 200 && moved == 2.0; ++i) {
    std::this_thread::sleep_for(50ms);
    moved = start_now();
  }
  EXPECT_DOUBLE_EQ(moved, 3.75);
  xdotool({"key", "ctrl+z"});
  double back = moved;
  for (int i = 0; i < 200 && back == moved; ++i) {
    std::this_thread::sleep_for(50ms);
    back = start_now();
  }
  EXPECT_DOUBLE_EQ(back, 2.0);
  // Saved, so quitting asks nothing.
  EXPECT_TRUE(control.run("project_save", nlohmann::json::object())["ok"].get<bool>());
  xdotool({"key", "ctrl+q"});
  EXPECT_EQ(finish(20s), 0) << err();
}

}  // namespace
}  // namespace vornell
