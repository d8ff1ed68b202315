#include <gtest/gtest.h>

#include "engine/commands/routing.h"
#include "engine/model/project.h"

namespace vornell {
namespace {

Plugin keyed(const std::string& type, const std::string& name, const std::string& source, bool bypass = false) {
  Plugin p;
  p.id = new_id("fx");
  p.type = type;
  p.name = name;
  p.bypass = bypass;
  p.sidechain = SideKey{source, false};
  return p;
}

struct Layout {
  Project p = Project::create("r", 48000);
  Track& add(const std::string& name, TrackKind kind) {
    Track t = Track::create(kind, name, p.tracks.size());
    t.output = "master";
    p.tracks.push_back(t);
    return p.tracks.back();
  }
};

std::string loop_sentence(const std::string& device, const std::string& n, const std::string& m) {
  return "that would make a feedback loop: " + device + " on '" + n + "' would be keyed from '" + m + "', but '" + m +
         "' already depends on '" + n + "' (it is fed by it, or keyed from it). Key it from a track that does not "
         "pass through '" + n + "', or change the routing first.";
}

TEST(RoutingCheck, LoopsThroughOutputsSendsAndKeysAreNamed) {
  struct Case {
    const char* what;
    bool via_send;
    bool bypass;
    const char* kind;
    bool refused;
  } cases[] = {
      {"output feeds the key source", false, false, "compressor", true},
      {"send feeds the key source", true, false, "gate", true},
      {"bypassed device", false, true, "compressor", false},
      {"kind without a key input", false, false, "reverb", false},
  };
  for (const Case& c : cases) {
    Layout l;
    Track& bus = l.add("Bus B", TrackKind::bus);
    std::string bus_id = bus.id;
    Track& t = l.add("Track T", TrackKind::audio);
    if (c.via_send) t.sends.push_back(TrackSend{bus_id, 0});
    else t.output = bus_id;
    t.chain.push_back(keyed(c.kind, "Duck", bus_id, c.bypass));
    Project before = l.p;
    Status s = check_routing(l.p);
    EXPECT_EQ(!s.ok(), c.refused) << c.what;
    if (!s.ok()) {
      EXPECT_EQ(s.error(), loop_sentence("Duck", "Track T", "Bus B")) << c.what;
    }
    EXPECT_TRUE(l.p.eq(before)) << c.what;  // nothing dangling: nothing removed
  }
}

TEST(RoutingCheck, CircleOfKeysNamesTheLowestNode) {
  Layout l;
  std::string a = l.add("A", TrackKind::audio).id;
  std::string b = l.add("B", TrackKind::audio).id;
  std::string c = l.add("C", TrackKind::audio).id;
  l.p.tracks[0].chain.push_back(keyed("compressor", "KA", b));
  l.p.tracks[1].chain.push_back(keyed("compressor", "KB", c));
  l.p.tracks[2].chain.push_back(keyed("compressor", "KC", a));
  Status s = check_routing(l.p);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), loop_sentence("KA", "A", "B"));
}

TEST(RoutingCheck, DanglingAndSelfKeysAreDropped) {
  Layout l;
  Track& t = l.add("T", TrackKind::audio);
  std::string tid = t.id;
  std::string other = l.add("O", TrackKind::audio).id;
  l.p.tracks[0].chain.push_back(keyed("compressor", "Gone", "trk_missing"));
  l.p.tracks[0].chain.push_back(keyed("compressor", "Self", tid));
  l.p.tracks[0].chain.push_back(keyed("compressor", "Kept", other));
  Plugin inst = keyed("vocoder", "Inst", "trk_missing");
  l.p.tracks[0].instrument = inst;
  l.p.master.chain.push_back(keyed("compressor", "MGone", "trk_missing"));
  l.p.master.chain.push_back(keyed("compressor", "MKept", other));
  ASSERT_TRUE(check_routing(l.p).ok());
  const Track& after = l.p.tracks[0];
  EXPECT_FALSE(after.chain[0].sidechain);
  EXPECT_FALSE(after.chain[1].sidechain);
  ASSERT_TRUE(after.chain[2].sidechain);
  EXPECT_EQ(after.chain[2].sidechain->source, other);
  EXPECT_FALSE(after.instrument->sidechain);
  EXPECT_FALSE(l.p.master.chain[0].sidechain);
  EXPECT_TRUE(l.p.master.chain[1].sidechain);
}

TEST(RoutingCheck, InstrumentKeysNeverOrderTracks) {
  Layout l;
  std::string bus = l.add("B", TrackKind::bus).id;
  Track& t = l.add("T", TrackKind::instrument);
  t.output = bus;
  t.instrument = keyed("vocoder", "Voc", bus);
  EXPECT_TRUE(check_routing(l.p).ok());
  EXPECT_TRUE(l.p.tracks[1].instrument->sidechain);
}

TEST(RoutingCheck, KeyKinds) {
  for (const char* k : {"gate", "pump", "buscomp", "vocoder", "multiband", "compressor"}) EXPECT_TRUE(key_input_kinds(k));
  for (const char* k : {"Compressor", "reverb", "eq", ""}) EXPECT_FALSE(key_input_kinds(k));
}

}  // namespace
}  // namespace vornell
