// Rig chain slots to built-in devices and their parameters.
#include <gtest/gtest.h>

#include "engine/dsp/amp/amp_sim.h"
#include "engine/dsp/amp/rig_chain.h"

namespace vornell {
namespace {

constexpr ParamSpec kSqueezeKnobs[] = {
    {"sustain", "", "", 0.0, 10.0, 5.0}, {"attack", "ms", "", 1.0, 50.0, 10.0}, {"level", "dB", "", -12.0, 12.0, 0.0}};
constexpr ParamSpec kChorusKnobs[] = {
    {"rate", "Hz", "", 0.1, 5.0, 0.8}, {"depth", "%", "", 0.0, 100.0, 40.0}, {"mix", "%", "", 0.0, 100.0, 50.0}};

std::span<const ParamSpec> test_table(std::string_view kind) {
  if (kind == "squeeze") return kSqueezeKnobs;
  if (kind == "chorus") return kChorusKnobs;
  return {};
}

TEST(RigChain, SqueezeBecomesACompressor) {
  set_slot_kind_table(&test_table);
  const struct {
    double sustain, threshold, ratio, makeup;
  } cases[] = {{10, -40, 8, 14}, {0, -4, 4, 3}};
  for (const auto& c : cases) {
    const auto [kind, p] = slot_device({"squeeze", {{"sustain", c.sustain}, {"attack", 5}, {"level", 3 * (c.sustain == 0)}}});
    EXPECT_EQ(kind, "compressor");
    EXPECT_DOUBLE_EQ(p.at("threshold_db"), c.threshold);
    EXPECT_DOUBLE_EQ(p.at("ratio"), c.ratio);
    EXPECT_DOUBLE_EQ(p.at("makeup_db"), c.makeup);
    EXPECT_DOUBLE_EQ(p.at("attack_ms"), 5);
    EXPECT_DOUBLE_EQ(p.at("release_ms"), 180);
    EXPECT_DOUBLE_EQ(p.at("knee_db"), 8);
  }
  set_slot_kind_table(nullptr);
}

TEST(RigChain, KnobsTakeDefaultsAndClampToTheirRows) {
  set_slot_kind_table(&test_table);
  const auto [kind, p] = slot_device({"chorus", {{"depth", 50}, {"mix", 100}}});
  EXPECT_EQ(kind, "chorus");
  EXPECT_DOUBLE_EQ(p.at("depth_ms"), 3.0);
  EXPECT_DOUBLE_EQ(p.at("mix"), 1.0);
  EXPECT_DOUBLE_EQ(p.at("rate_hz"), 0.8);  // absent: the row's default
  EXPECT_DOUBLE_EQ(tonecast_slot_param({"chorus", {{"rate", 99}}}, "rate"), 5.0);
  EXPECT_DOUBLE_EQ(tonecast_slot_param({"chorus", {{"odd", 99}}}, "odd"), 99.0);  // no row: as given
  EXPECT_DOUBLE_EQ(tonecast_slot_param({"wah", {}}, "anything"), 0.0);
  set_slot_kind_table(nullptr);
}

TEST(RigChain, ProcessorsBySlotKind) {
  EXPECT_EQ(slot_device({"wah", {}}).first, "");
  EXPECT_EQ(make_slot_processor({"wah", {}}), nullptr);
  EXPECT_NE(dynamic_cast<RigGraphicEq*>(make_slot_processor({"graphic_eq", {}}).get()), nullptr);
  EXPECT_NE(make_slot_processor({"gate", {}}), nullptr);
  const auto gate = slot_device({"gate", {{"threshold", -50}, {"release", 80}}});
  EXPECT_DOUBLE_EQ(gate.second.at("range_db"), -70);
  EXPECT_DOUBLE_EQ(gate.second.at("threshold_db"), -50);
  EXPECT_EQ(slot_device({"echo", {}}).first, "delay");
  EXPECT_EQ(slot_device({"hall", {}}).first, "reverb");
  const RigChain chain;
  EXPECT_TRUE(chain.pre.empty());
  EXPECT_TRUE(chain.post.empty());
  EXPECT_FALSE(chain.cab);
  EXPECT_EQ(chain.mic, "dynamic");
  EXPECT_EQ(chain.mic_pos, 0.3);
  EXPECT_EQ(chain.mic_dist, 4.0);
}

}  // namespace
}  // namespace vornell
