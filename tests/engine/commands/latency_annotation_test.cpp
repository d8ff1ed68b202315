// The latency annotation of the project document.
#include <gtest/gtest.h>

#include "engine/commands/own_commands.h"
#include "engine/graph/compensation.h"

namespace vornell {
namespace {

using nlohmann::json;

TEST(LatencyAnnotation, DevicesAndTotalAtTwoRates) {
  const json doc = {{"tracks", json::array({json{{"instrument", nullptr}, {"midi_fx", {{"id", "fx_m"}}},
                                                  {"chain", json::array({json{{"id", "fx_a"}}, json{{"id", "fx_new"}}})}},
                                             json{{"instrument", {{"id", "fx_i"}}}, {"chain", json::array()}}})},
                    {"master", {{"chain", json::array({json{{"id", "fx_b"}}})}}}};
  PdcSummary pdc;
  pdc.device_latency = {{"fx_a", 64}, {"fx_b", 960}, {"fx_i", 32}, {"fx_m", 5}};
  pdc.total_samples = 1024;
  struct Case {
    double rate, ms;
  };
  for (Case c : {Case{48000.0, 21.33}, Case{44100.0, 23.22}}) {
    pdc.sample_rate = c.rate;
    json d = doc;
    annotate_latency(d, &pdc);
    EXPECT_EQ(d["latency"], (json{{"total_samples", 1024}, {"total_ms", c.ms}}));
    EXPECT_EQ(d["tracks"][0]["chain"][0]["latency_samples"], 64);
    EXPECT_EQ(d["tracks"][0]["chain"][1]["latency_samples"], 0);  // not in the report yet
    EXPECT_FALSE(d["tracks"][0]["midi_fx"].contains("latency_samples"));
    EXPECT_TRUE(d["tracks"][0]["instrument"].is_null());
    EXPECT_EQ(d["tracks"][1]["instrument"]["latency_samples"], 32);
    EXPECT_EQ(d["master"]["chain"][0]["latency_samples"], 960);
  }
  // No graph: every device 0 and a zero total; a non-object is left alone.
  json d = doc;
  annotate_latency(d, nullptr);
  EXPECT_EQ(d["latency"], (json{{"total_samples", 0}, {"total_ms", 0.0}}));
  EXPECT_EQ(d["master"]["chain"][0]["latency_samples"], 0);
  json null_doc = nullptr;
  annotate_latency(null_doc, nullptr);
  EXPECT_TRUE(null_doc.is_null());
}

}  // namespace
}  // namespace vornell
