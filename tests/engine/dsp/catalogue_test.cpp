#include "engine/dsp/catalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "engine/dsp/factory.h"
#include "engine/dsp/param_values.h"

namespace vornell {
namespace {

TEST(Catalogue, FindDeviceSpecRules) {
  struct Case {
    const char* kind;
    const char* found;  // nullptr: none
  };
  const Case cases[] = {{"compressor", "compressor"}, {"sorvane", "mirrel"}, {"SORVANE", "mirrel"},
                        {"SorVane", "mirrel"},       {"mirrel", "mirrel"},  {"MIRREL", nullptr},
                        {"EQ", nullptr},             {"eq", "eq"},          {"current", "current"},
                        {"shimmer", "shimmer"},      {"", nullptr},         {"compressor ", nullptr},
                        {"sorvanes", nullptr}};
  for (const Case& c : cases) {
    const DeviceSpec* d = find_device_spec(c.kind);
    if (!c.found) {
      EXPECT_EQ(d, nullptr) << c.kind;
    } else {
      ASSERT_NE(d, nullptr) << c.kind;
      EXPECT_EQ(d->id, c.found);
    }
  }
}

TEST(Catalogue, RowsAreConsistent) {
  std::set<std::string_view> ids;
  auto check = [&](const DeviceSpec& d) {
    EXPECT_TRUE(ids.insert(d.id).second) << d.id;
    EXPECT_FALSE(d.name.empty());
    EXPECT_FALSE(d.about.empty()) << d.id;
    std::set<std::string_view> names;
    for (const ParamSpec& p : d.params) {
      EXPECT_TRUE(names.insert(p.name).second) << d.id << "." << p.name;
      EXPECT_LE(p.min, p.max) << d.id << "." << p.name;
      EXPECT_GE(p.default_value, p.min) << d.id << "." << p.name;
      EXPECT_LE(p.default_value, p.max) << d.id << "." << p.name;
      // The resonance suppressor's rows come without help texts.
      if (d.id != "resonance") {
        EXPECT_FALSE(p.help.empty()) << d.id << "." << p.name;
      }
    }
  };
  for (const DeviceSpec& d : BUILTIN_DEVICES) check(d);
  for (const DeviceSpec& d : MORE_DEVICES) check(d);
  check(CURRENT_DEVICE);
  EXPECT_EQ(BUILTIN_DEVICES[0].id, "eq");
  EXPECT_EQ(BUILTIN_DEVICES[39].id, "tremolo");
  EXPECT_EQ(MORE_DEVICES[6].id, "pump");
  EXPECT_TRUE(find_device_spec("drums")->is_instrument);
  EXPECT_FALSE(find_device_spec("current")->is_instrument);
  EXPECT_EQ(find_device_spec("chop")->params.data(), find_device_spec("delvin")->params.data());
}

TEST(Catalogue, ParameterOrderIsTheAutomationIndex) {
  struct Case {
    const char* kind;
    std::size_t count;
    std::size_t index;
    const char* name;
    double min, max, def;
    const char* unit;
  };
  const Case cases[] = {
      {"compressor", 10, 9, "key_listen", 0, 1, 0, "bool"}, {"limiter", 3, 1, "ceiling_db", -12, 0, -1, "dB"},
      {"tune", 37, 36, "detune", -100, 100, 0, "cents"},    {"multiband", 13, 12, "release_ms", 20, 1000, 150, "ms"},
      {"tubeeq", 10, 5, "high_bw", 0, 1, 0.6, ""},          {"utility", 4, 2, "polarity", 0, 3, 0, "enum"},
      {"distortion", 12, 0, nullptr, 0, 0, 0, nullptr},     {"delay", 14, 0, "time_ms", 1, 2000, 350, "ms"},
      {"vocoder", 28, 0, "carrier", 0, 1, 0, "enum"},       {"gate", 5, 0, "threshold_db", -80, 0, -45, "dB"},
      {"eq", 244, 2, "scale", 0, 2, 1, ""},                 {"eq", 244, 172, "b17_dyn_range", -30, 30, 0, "dB"},
      {"eq", 244, 26, "b3_freq", 10, 30000, 3500, "Hz"},    {"eq", 244, 243, "b24_bypass", 0, 1, 0, "bool"},
      {"chop", 30, 25, "delay_sync", 0.125, 2, 0.75, "beats"}, {"current", 27, 4, "bass", -1, 2, -1, "enum"},
      {"tonecast", 10, 9, "ab", 0, 1, 0, "bool"},           {"pandrel", 16, 8, "polyphony", 4, 64, 32, "voices"},
      {"sampled", 12, 9, "string_lock", 0, 8, 0, "enum"},
      {"velune", 501, 55, "osc3_on", 0, 1, 0, "bool"},     {"velune", 501, 88, "filter1_cutoff", 20, 20000, 20000, "Hz"},
      {"velune", 501, 112, "env2_decay_ms", 1, 15000, 400, "ms"}, {"velune", 501, 158, "lfo1_s16", -1, 1, 0, ""},
      {"velune", 501, 361, "mod32_via", 0, 22, 0, "enum"}, {"velune", 501, 500, "fx_pump_trigger", 0, 1, 0, "enum"},
      {"mirrel", 195, 39, "cutoff", 20, 20000, 1200, "Hz"}, {"mirrel", 195, 22, "osc3_wave", 0, 5, 0, "enum"},
      {"mirrel", 195, 69, "mod1_amount", -1, 1, 0.02, ""}, {"mirrel", 195, 183, "seq_s16_glide", 0, 1, 0, "bool"},
      {"mirrel", 195, 194, "spring_tone", 0, 1, 0.5, ""},
      {"resonance", 11, 7, "stereo", 0, 3, 0, "enum"},
  };
  for (const Case& c : cases) {
    const DeviceSpec* d = find_device_spec(c.kind);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->params.size(), c.count) << c.kind;
    if (!c.name) continue;
    const ParamSpec& p = d->params[c.index];
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.min, c.min);
    EXPECT_EQ(p.max, c.max);
    EXPECT_EQ(p.default_value, c.def);
    EXPECT_EQ(p.unit, c.unit);
    EXPECT_EQ(param_index(*d, c.name), c.index);
  }
  EXPECT_EQ(find_device_spec("eq")->params[44].help, "band 5 on/off");
  EXPECT_EQ(find_device_spec("velune")->params[126].help, "modulation envelope 4: attack");
  EXPECT_EQ(find_device_spec("sorvane")->params[53].help, "amp envelope: attack, the time to the peak");
  EXPECT_EQ(find_device_spec("tune")->params[3].help, "root note 0-11 (C=0 \xE2\x80\xA6 B=11), or by name: \"A\", \"Bb\", \"F#\"");
}

TEST(Factory, EveryCatalogueKindGivesADeviceAndNothingElseDoes) {
  for (const DeviceSpec& d : BUILTIN_DEVICES) EXPECT_NE(create_builtin(d.id), nullptr) << d.id;
  for (const DeviceSpec& d : MORE_DEVICES) EXPECT_NE(create_builtin(d.id), nullptr) << d.id;
  EXPECT_NE(create_builtin("current"), nullptr);
  EXPECT_NE(create_builtin("sorvane"), nullptr);
  for (const char* bad : {"SORVANE", "Compressor", "", "nope", "eq2"}) EXPECT_EQ(create_builtin(bad), nullptr) << bad;
}

TEST(Factory, KindsBuiltHereAreRealDevicesAndOthersPassThrough) {
  for (const char* kind : {"compressor", "fet", "opto", "buscomp", "deesser", "transient", "limiter", "multiband",
                           "clipper", "tubeeq", "imager", "utility"}) {
    EXPECT_FALSE(builtin_is_pass_through(kind)) << kind;
    EXPECT_EQ(dynamic_cast<PassThroughDevice*>(create_builtin(kind).get()), nullptr) << kind;
  }
  auto synth = create_builtin("pandrel");
  auto* pt = dynamic_cast<PassThroughDevice*>(synth.get());
  ASSERT_NE(pt, nullptr);
  EXPECT_TRUE(pt->is_instrument());
  std::vector<float> l(8, 0.5f), r(8, 0.5f);
  synth->process(l, r, {});
  EXPECT_EQ(l[3], 0.0f);  // an instrument stand-in is silent
  auto reverb = create_builtin("tonecast");
  reverb->process(l = std::vector<float>(8, 0.5f), r, {});
  EXPECT_EQ(l[3], 0.5f);  // an effect stand-in passes audio
  EXPECT_FALSE(pass_through_kinds().empty());
}

TEST(Factory, LaterModulesCanRegisterKinds) {
  struct Marker final : BuiltinProcessor {
    void prepare(float, std::size_t) override {}
    void set_params(const ParamMap&) override {}
    void process(std::span<float>, std::span<float>, const ProcessContext&) override {}
    void reset() override {}
    std::size_t latency() override { return 7; }
  };
  register_builtin("ott", [] { return std::unique_ptr<BuiltinProcessor>(new Marker()); });
  EXPECT_FALSE(builtin_is_pass_through("ott"));
  EXPECT_EQ(create_builtin("ott")->latency(), 7u);
}

TEST(ParamValues, SnapTable) {
  struct Case {
    const char* kind;
    const char* name;
    double in, out;
  };
  const Case cases[] = {{"buscomp", "ratio", 6, 4},         {"buscomp", "ratio", 7, 10},
                        {"buscomp", "attack_ms", 0, 0.1},   {"buscomp", "attack_ms", 2, 3},
                        {"buscomp", "release_s", 5, 1.2},   {"buscomp", "release_s", 0.9, 1.2},
                        {"buscomp", "auto_release", 0.5, 1}, {"fet", "ratio", 6, 8},
                        {"fet", "ratio", 16, 20},           {"fet", "ratio", 10, 12},
                        {"fet", "all", 0.5, 1},             {"fet", "all", 0.49, 0},
                        {"opto", "limit", 0.7, 1},          {"clipper", "delta", 0.2, 0},
                        {"compressor", "ratio", 6.3, 6.3},  {"fet", "mix", 0.37, 0.37}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(snap_param_value(c.kind, c.name, c.in), c.out) << c.kind << "." << c.name << " " << c.in;
}

TEST(ParamValues, VocoderWords) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<double> out;
  };
  const Case cases[] = {{"carrier", "Side-chain", 1}, {"carrier", "  side chain ", 1}, {"carrier", "Built-In", 0},
                        {"chord", "7", 4},            {"root", "7", 7},                {"root", "key of -2.6 st", -2},
                        {"wave", "pulse", 2},         {"wave", "SuperSaw", 3},         {"notes", "harmonize", 3},
                        {"freeze", "hold", 1},        {"freeze", "maybe", std::nullopt}, {"mix", "saw", std::nullopt},
                        {"root", "none", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(vocoder_param_from_text(c.name, c.text), c.out) << c.name << " '" << c.text << "'";
}

TEST(ParamValues, CheckBuiltinParamClampsSnapsAndExplains) {
  EXPECT_DOUBLE_EQ(*check_builtin_param("compressor", "ratio", 50), 20);
  EXPECT_DOUBLE_EQ(*check_builtin_param("buscomp", "ratio", 6), 4);
  EXPECT_DOUBLE_EQ(*check_builtin_param("buscomp", "ratio", 100), 10);
  EXPECT_DOUBLE_EQ(*check_builtin_param("limiter", "ceiling_db", std::nan("")), -1);
  EXPECT_DOUBLE_EQ(*check_builtin_param("limiter", "ceiling_db", INFINITY), 0);
  auto unknown = check_builtin_param("nope", "x", 1);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "unknown builtin 'nope'");
  auto bad = check_builtin_param("limiter", "gain", 1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "'limiter' has no parameter 'gain'. Valid: gain_db, ceiling_db, release_ms");

  ParamMap params{{"gain_db", 3}};
  EXPECT_FALSE(set_builtin_params("limiter", params, {{"ceiling_db", -2}, {"oops", 1}}).ok());
  EXPECT_EQ(params.size(), 1u);  // nothing applied on error
  EXPECT_TRUE(set_builtin_params("limiter", params, {{"ceiling_db", 5}}).ok());
  EXPECT_EQ(params.at("ceiling_db"), 0);
}

TEST(ParamValues, SanitizeClampsStoredValues) {
  ParamMap p{{"feedback", 1.0}, {"mix", std::nan("")}, {"rate_hz", -INFINITY}, {"unknown", 42}};
  sanitize_params(*find_device_spec("chorus"), p);
  EXPECT_EQ(p["feedback"], 0.9);
  EXPECT_EQ(p["mix"], 0.4);
  EXPECT_EQ(p["rate_hz"], 0.05);
  EXPECT_EQ(p["unknown"], 42);
}

}  // namespace
}  // namespace vornell
