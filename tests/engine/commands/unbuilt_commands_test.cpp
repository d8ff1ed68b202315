// Every name the catalogue shows reaches something: its handler, or, for a
// subsystem this build does not have yet, one plain sentence saying so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "engine/commands/catalogue.h"
#include "engine/commands/command.h"
#include "engine/runtime/engine.h"
#include "engine_fixture.h"

namespace vornell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string not_available(const std::string& name) { return "'" + name + "' is not available in this build yet"; }

class UnbuiltCommands : public testing_support::EngineCommandTest {
 protected:
  void SetUp() override {
    // Commands run with empty arguments may save or autosave: keep every
    // file they write inside the suite's folder.
    home_ = dir() / ("home-" + std::to_string(::getpid()));
    fs::create_directories(home_);
    if (const char* h = std::getenv("HOME")) old_home_ = h;
    ::setenv("HOME", home_.c_str(), 1);
    testing_support::EngineCommandTest::SetUp();
    ok("library_set", {{"folders", json::array({(home_ / "Library").string()})}});
  }
  void TearDown() override {
    engine.reset();
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
  }
  fs::path home_;
  std::optional<std::string> old_home_;
};

TEST_F(UnbuiltCommands, EveryCatalogueNameIsHandledOrSaysItIsNotAvailable) {
  // The desktop shell is left alone in tests.
  const std::set<std::string> skipped = {"project_reveal"};
  std::vector<std::string> unbuilt;
  for (const CommandSpec& spec : build_command_catalogue()) {
    if (skipped.count(spec.name)) continue;
    CommandResult r = run(spec.name, json::object());
    if (r.ok()) continue;
    EXPECT_NE(r.error(), "unknown command '" + spec.name + "'") << spec.name;
#if VORNELL_PLUGIN_HOSTING
    // Without a plugin host a scan says so in its own words.
    if (spec.name == "plugins_scan") {
      EXPECT_EQ(r.error(), "third-party plugin hosting is not available in this build");
      continue;
    }
#endif
    if (r.error().find("not available") != std::string::npos) {
      EXPECT_EQ(r.error(), not_available(spec.name));
      unbuilt.push_back(spec.name);
    }
  }
#if VORNELL_PLUGIN_HOSTING
  // Plugin windows are built: a device that is not there is named as such.
  EXPECT_EQ(std::find(unbuilt.begin(), unbuilt.end(), "fx_open_editor"), unbuilt.end());
  EXPECT_EQ(error("fx_open_editor", {{"target", "master"}, {"plugin", "x"}}), "no plugin 'x' on master. There: ");
  ok("fx_add", {{"target", "master"}, {"type", "eq"}});
  EXPECT_EQ(error("fx_open_editor", {{"target", "master"}, {"plugin", "eq"}}),
            "built-in effects are edited in the inspector; only VST3/AU plugins have their own window");
#else
  // A build without plugin hosting (the sanitizer builds) has no plugin commands.
  for (const char* name : {"plugins_scan", "fx_open_editor"})
    EXPECT_NE(std::find(unbuilt.begin(), unbuilt.end(), name), unbuilt.end()) << name;
#endif
}

TEST_F(UnbuiltCommands, NamesOutsideTheCatalogueStayUnknown) {
  for (const char* name : {"fx_open_editorx", "plugins", "synth_wobble", "midi_map", "analyse"})
    EXPECT_EQ(error(name), "unknown command '" + std::string(name) + "'");
  // A built family's name never gets the sentence.
  EXPECT_TRUE(ok("tempo_get").is_object());
}

TEST_F(UnbuiltCommands, AssetPeaksReadsTheAssetCache) {
  {
    EngineLock state = lock_project(*engine);
    auto audio = std::make_shared<DecodedAudio>();
    audio->sample_rate = 48000;
    audio->channels = {{0.5f, -0.25f, 0.75f, -1.0f, 0.0f, 0.125f, 0.25f, -0.5f}};
    state->asset_cache["ast_peaks1"] = audio;
  }
  json peaks = ok("asset_peaks", {{"asset", "ast_peaks1"}, {"bins", 2}});
  EXPECT_EQ(peaks["max"], json::array({0.75, 0.25}));
  EXPECT_EQ(peaks["min"], json::array({-1.0, -0.5}));
  // A fraction is cut off; a negative count asks for nothing, which gives one column.
  EXPECT_EQ(ok("asset_peaks", {{"asset", "ast_peaks1"}, {"bins", 4.9}})["max"].size(), 4u);
  EXPECT_EQ(ok("asset_peaks", {{"asset", "ast_peaks1"}, {"bins", -5}})["max"].size(), 1u);
  // A count that is not a number counts as absent: the default, at most one column a frame.
  for (json bins : {json("4"), json(nullptr), json::array(), json(true)})
    EXPECT_EQ(ok("asset_peaks", {{"asset", "ast_peaks1"}, {"bins", bins}})["max"].size(), 8u) << bins;
  EXPECT_EQ(error("asset_peaks", {{"asset", "ast_nope"}}), "no such asset");
  EXPECT_EQ(error("asset_peaks", {{"asset", 5}}), "missing 'asset'");
}

}  // namespace
}  // namespace vornell
