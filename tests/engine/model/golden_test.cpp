// The exact text of a new project's document, and round trips of a project
// that uses every record.
#include <gtest/gtest.h>

#include "engine/model/document.h"
#include "engine/model/json_text.h"
#include "tests/engine/model/fixture_project.h"

namespace vornell {
namespace {

constexpr std::string_view kNewProjectText =
    "{\n"
    "  \"name\": \"Untitled\",\n"
    "  \"path\": null,\n"
    "  \"sample_rate\": 48000.0,\n"
    "  \"bpm\": 120.0,\n"
    "  \"time_sig\": [\n"
    "    4,\n"
    "    4\n"
    "  ],\n"
    "  \"key\": \"C\",\n"
    "  \"scale\": \"major\",\n"
    "  \"loop_enabled\": false,\n"
    "  \"loop_start\": 0.0,\n"
    "  \"loop_end\": 8.0,\n"
    "  \"metronome\": false,\n"
    "  \"tracks\": [],\n"
    "  \"master\": {\n"
    "    \"volume_db\": 0.0,\n"
    "    \"chain\": []\n"
    "  },\n"
    "  \"assets\": {},\n"
    "  \"automation_follows_clips\": true,\n"
    "  \"references\": []\n"
    "}";

TEST(ProjectDocument, NewProjectIsWrittenByteForByte) {
  auto text = serialize_project_pretty(Project::create("Untitled", 48000));
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, kNewProjectText);
}

TEST(ProjectDocument, NewProjectTextReadsBackEqual) {
  auto p = parse_project(kNewProjectText);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_TRUE(p->eq(Project::create("Untitled", 48000)));
}

TEST(ProjectDocument, PrettyWriterAppendsToBuffer) {
  std::string out = "prefix";
  ASSERT_TRUE(serialize_project_pretty(Project::create("Untitled", 48000), out).ok());
  EXPECT_EQ(out, "prefix" + std::string(kNewProjectText));
}

TEST(ProjectDocument, FixtureRoundTripsThroughText) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "optional fields present" : "optional fields absent");
    Project p = fixture_project(present);
    auto text = serialize_project_pretty(p);
    ASSERT_TRUE(text.ok()) << text.error();
    auto back = parse_project(*text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(back->eq(p));
    auto again = serialize_project_pretty(*back);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *text);
  }
}

TEST(ProjectDocument, PrettyTextParsedAsValueEqualsValueForm) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "optional fields present" : "optional fields absent");
    Project p = fixture_project(present);
    auto text = serialize_project_pretty(p);
    ASSERT_TRUE(text.ok());
    auto value = parse_json_value(*text);
    ASSERT_TRUE(value.ok()) << value.error();
    EXPECT_EQ(*value, serialize_project(p));
    // And the value form reads back to the same project.
    auto back = project_from_value(serialize_project(p));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(back->eq(p));
  }
}

TEST(ProjectDocument, FixtureUsesEveryOptionalKeyWhenPresent) {
  auto text = serialize_project_pretty(fixture_project(true));
  ASSERT_TRUE(text.ok());
  for (std::string_view key :
       {"\"midi_fx\"", "\"sidechain\"", "\"isolate\"", "\"automation\"", "\"low_latency\"", "\"midi_in\"",
        "\"midi_ch\"", "\"stretch\"", "\"takes\"", "\"chords\"", "\"fade_in_power\"", "\"fade_out_power\"",
        "\"ctl\"", "\"expr\"", "\"audition\"", "\"flat_at\"", "\"color\"", "\"shown\"", "\"index\"",
        "\"curve\"", "\"bend\"", "\"metronome_db\"", "\"metronome_pan\"", "\"tempo\"", "\"markers\"",
        "\"midi_map\"", "\"video\"", "\"tc_start\"", "\"drop_frame\"", "\"audio_track\"", "\"audio_clip\"",
        "\"hits\"", "\"port\"", "\"plugin\"", "\"stepped\"", "\"log\""})
    EXPECT_NE(text->find(key), std::string::npos) << key;
  auto bare = serialize_project_pretty(fixture_project(false));
  ASSERT_TRUE(bare.ok());
  for (std::string_view key :
       {"\"midi_fx\"", "\"sidechain\"", "\"isolate\"", "\"low_latency\"", "\"midi_in\"", "\"midi_ch\"",
        "\"stretch\"", "\"takes\"", "\"chords\"", "\"fade_in_power\"", "\"expr\"", "\"metronome_db\"",
        "\"tempo\"", "\"markers\"", "\"midi_map\"", "\"video\""})
    EXPECT_EQ(bare->find(key), std::string::npos) << key;
}

}  // namespace
}  // namespace vornell
