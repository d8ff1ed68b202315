// Key and scale of the pitch devices: scale names, choice words, look-ahead,
// following the project key, note masks and the hidden project entries.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/dsp/pitch/key_scale.h"

namespace vornell {
namespace {

TEST(KeyScale, ScaleNamesAndAliases) {
  const struct {
    const char* text;
    std::optional<int> index;
  } cases[] = {{"  Minor Pentatonic ", 9}, {"natural-minor", 1}, {"pentatonic", 8}, {"CUSTOM", 13},
               {"Harmonic minor", 11},      {"ionian", 0},        {"minor blues", 10}, {"", std::nullopt},
               {"minor pent", std::nullopt}, {"phrygian dominant", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_scale_name(c.text), c.index);
  }
  for (std::size_t i = 0; i < TUNE_SCALES.size(); ++i) {
    EXPECT_EQ(parse_scale_name(TUNE_SCALES[i].id), int(i));
    EXPECT_EQ(parse_scale_name(TUNE_SCALES[i].name), int(i));
    EXPECT_EQ(TUNE_SCALES[i].steps[0], 0);
  }
}

TEST(KeyScale, NoteNames) {
  const struct {
    const char* text;
    std::optional<int> pc;
  } cases[] = {{"C", 0},  {" bb ", 10}, {"F#", 6},  {"db", 1}, {"g#", 8}, {"B", 11}, {"E#", std::nullopt},
               {"Fb", std::nullopt}, {"Cb", std::nullopt}, {"B#", std::nullopt}, {"H", std::nullopt},
               {"", std::nullopt}, {"C##", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_pitch_class(c.text), c.pc);
  }
}

TEST(KeyScale, ChoiceWords) {
  const struct {
    const char* name;
    const char* text;
    std::optional<double> value;
  } cases[] = {{"voice", "Alto / Tenor", 1}, {"mode", "Mix", 1},        {"vibrato", "reduce", 0.5},
               {"note_fs", "bypass", 2},     {"hard_tune", "yes", 1},   {"key", " bb ", 10},
               {"scale", "Blues", 10},       {"follow_project", "off", 0}, {"voice", "bass-baritone", 0},
               {"robot_note", "A", std::nullopt}, {"mode", "5", std::nullopt}, {"speed_ms", "on", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.text);
    EXPECT_EQ(tune_param_from_text(c.name, c.text), c.value);
  }
}

TEST(KeyScale, LookAheadFollowsModeAndVoice) {
  const struct {
    ParamMap params;
    float rate;
    uint64_t samples;
  } cases[] = {{{{"mode", 0.5}}, 48000, 0},
               {{}, 48000, 0},
               {{{"mode", 1}}, 48000, 768},
               {{{"mode", 1}, {"voice", 7}}, 48000, 960},
               {{{"mode", 1}, {"voice", 0}}, 48000, 960},
               {{{"mode", 1}, {"voice", 2}}, 48000, 480},
               {{{"mode", 1}, {"voice", 2}}, 44100, 441}};
  for (const auto& c : cases) EXPECT_EQ(pitch_lookahead_samples(c.params, c.rate), c.samples);
}

TEST(KeyScale, DeviceKeyAndScale) {
  const struct {
    ParamMap params;
    const char* key;
    const char* scale;
    int want_key, want_scale;
  } cases[] = {{{}, "D", "dorian", 2, 3},
               {{}, "H", "dorian", 0, 3},
               {{{"key", 4}}, "H", "phrygian dominant", 4, 2},
               {{{"follow_project", 0}, {"key", 11.6}, {"scale", 20}}, "D", "dorian", 11, 13},
               {{{"follow_project", 1}, {"key", 5}, {"scale", 1}}, "A", "minor", 9, 1}};
  for (const auto& c : cases) {
    const KeyScale ks = device_key_scale(c.params, c.key, c.scale);
    EXPECT_EQ(ks.key, c.want_key);
    EXPECT_EQ(ks.scale, c.want_scale);
  }
}

TEST(KeyScale, NoteStateMasks) {
  const auto a_minor = scale_note_states({{"follow_project", 0}, {"key", 9}, {"scale", 1}}, "C", "major");
  const std::array<uint8_t, 12> want_minor = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};
  EXPECT_EQ(a_minor, want_minor);
  const auto custom = scale_note_states({{"follow_project", 0}, {"scale", 13}, {"note_e", 2}}, "C", "major");
  const std::array<uint8_t, 12> want_custom = {1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(custom, want_custom);
}

TEST(KeyScale, ProjectEntriesAndHowDevicesResolveThem) {
  const ParamMap p = with_project_key_scale({{"key", 3}}, "F#", "blues");
  EXPECT_EQ(p.at("_pkey"), 6.0);
  EXPECT_EQ(p.at("_pscale"), 10.0);
  EXPECT_EQ(p.at("key"), 3.0);
  const ParamMap none = with_project_key_scale({}, "", "nonsense");
  EXPECT_EQ(none.at("_pkey"), -1.0);
  EXPECT_EQ(none.at("_pscale"), 2.0);

  KeyScale ks = resolve_device_key_scale(p, 12);
  EXPECT_EQ(ks.key, 6);
  EXPECT_EQ(ks.scale, 10);
  ParamMap own = p;
  own["follow_project"] = 0;
  ks = resolve_device_key_scale(own, 12);
  EXPECT_EQ(ks.key, 3);
  ParamMap unknown_key = with_project_key_scale({{"key", 3}, {"scale", 4}}, "H", "custom");
  ks = resolve_device_key_scale(unknown_key, 12);  // a key that is no note name: own key and scale
  EXPECT_EQ(ks.key, 3);
  EXPECT_EQ(ks.scale, 4);
  ks = resolve_device_key_scale(with_project_key_scale({}, "C", "custom"), 12);
  EXPECT_EQ(ks.scale, 12);  // the vocoder and voice stop at 12
}

}  // namespace
}  // namespace vornell
