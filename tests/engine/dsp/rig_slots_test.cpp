// Built-in rig slots (numbering and their JSON), the string list of a
// fretted instrument, and the MP3 encoder's output buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/dsp/amp/rig_chain.h"
#include "engine/dsp/sampled/fretted_strings.h"
#include "engine/export/mp3_buffer.h"

namespace vornell {
namespace {

using nlohmann::json;

TEST(RigSlots, OneCounterNumbersPreThenPost) {
  const std::vector<SlotSpec> pre = {{"overdrive", {{"drive", 0.5}}}};
  const std::vector<SlotSpec> post = {{"echo", {}}, {"hall", {{"mix", 0.2}}}};
  std::uint32_t counter = 0;
  std::vector<Slot> slots;
  for (const SlotSpec& s : pre) slots.push_back(slot_from_spec(s, counter));
  for (const SlotSpec& s : post) slots.push_back(slot_from_spec(s, counter));
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[0].id, 1u);
  EXPECT_EQ(slots[1].id, 2u);
  EXPECT_EQ(slots[2].id, 3u);
  EXPECT_TRUE(slots[2].on);
  // Without pre slots the post slots start at 1.
  std::uint32_t fresh = 0;
  EXPECT_EQ(slot_from_spec(post[0], fresh).id, 1u);
}

TEST(RigSlots, WrittenAsCompactJsonInFieldOrder) {
  std::uint32_t counter = 0;
  struct Case { SlotSpec spec; bool on; std::string want; };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {{"echo", {}}, true, R"({"id":1,"kind":"echo","on":true,"v":{}})"},
      {{"gate", {{"level", 0.25}, {"level", 0.75}}}, true, R"({"id":2,"kind":"gate","on":true,"v":{"level":0.75}})"},
      {{"chorus", {{"rate", 2.0}, {"Mix", 0.5}, {"depth", 1.0}}}, false,
       R"({"id":3,"kind":"chorus","on":false,"v":{"Mix":0.5,"depth":1.0,"rate":2.0}})"},
      {{"hall", {{"mix", std::nan("")}, {"size", inf}}}, true, R"({"id":4,"kind":"hall","on":true,"v":{"mix":null,"size":null}})"},
  };
  for (const Case& c : cases) {
    Slot slot = slot_from_spec(c.spec, counter);
    slot.on = c.on;
    std::string out = "[";
    serialize_slot(slot, out);
    EXPECT_EQ(out, "[" + c.want);
  }
}

TEST(FrettedStrings, EntriesFromTheLastStringAndNoteNames) {
  struct Case { std::uint8_t note; const char* name; };
  for (const Case& c : std::vector<Case>{{0, "C-1"}, {11, "B-1"}, {12, "C0"}, {40, "E2"}, {60, "C4"}, {127, "G9"}})
    EXPECT_EQ(midi_note_name(c.note), c.name) << int(c.note);
  const std::vector<StringDef> bass = {{"E", 28}, {"A", 33}, {"D", 38}, {"G", 43}};
  const json list = fretted_strings_json(bass);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], json({{"string", 1}, {"name", "G"}, {"open", 43}, {"open_name", "G2"}}));
  EXPECT_EQ(list[3], json({{"string", 4}, {"name", "E"}, {"open", 28}, {"open_name", "E1"}}));
  EXPECT_EQ(fretted_strings_json({{"only", 64}}), json::array({{{"string", 1}, {"name", "only"}, {"open", 64}, {"open_name", "E4"}}}));
  EXPECT_EQ(fretted_strings_json({}), json::array());
}

TEST(Mp3OutputBuffer, SeventeenThousandFourHundredFortyZeroBytes) {
  const std::vector<unsigned char> b = mp3_output_buffer();
  ASSERT_EQ(b.size(), 17440u);
  for (unsigned char c : b) ASSERT_EQ(c, 0);
}

}  // namespace
}  // namespace vornell
