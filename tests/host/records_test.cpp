// The shim's records: the transport layout, decoding of the shim's JSON
// texts, window-driver replies and catalogue uids.
#include <gtest/gtest.h>

#include <cstddef>

#include "host/host_plugin.h"
#include "host/records.h"
#include "host/shim/vh.h"

namespace vornell {
namespace {

TEST(VhTransport, FieldOffsets) {
  static_assert(sizeof(VhTransport) == 64);
  EXPECT_EQ(offsetof(VhTransport, playing), 0u);
  EXPECT_EQ(offsetof(VhTransport, recording), 1u);
  EXPECT_EQ(offsetof(VhTransport, looping), 2u);
  EXPECT_EQ(offsetof(VhTransport, bpm), 8u);
  EXPECT_EQ(offsetof(VhTransport, numerator), 16u);
  EXPECT_EQ(offsetof(VhTransport, denominator), 20u);
  EXPECT_EQ(offsetof(VhTransport, sample_position), 24u);
  EXPECT_EQ(offsetof(VhTransport, ppq_position), 32u);
  EXPECT_EQ(offsetof(VhTransport, bar_start_ppq), 40u);
  EXPECT_EQ(offsetof(VhTransport, loop_start), 48u);
  EXPECT_EQ(offsetof(VhTransport, loop_end), 56u);
  EXPECT_EQ(sizeof(VhMidiEvent), 8u);
  EXPECT_EQ(offsetof(VhMidiEvent, size), 7u);
}

TEST(ShimRecords, ParamsDecodeWithDefaultsAndNameTheMissingKey) {
  auto p = decode_params(R"([{"index":0,"name":"gain","value":0.5,"default":1,"text":"0.5","label":"dB"}])");
  ASSERT_TRUE(p.ok()) << p.error();
  ASSERT_EQ(p->size(), 1u);
  EXPECT_EQ((*p)[0].name, "gain");
  EXPECT_FLOAT_EQ((*p)[0].value, 0.5f);
  EXPECT_FALSE((*p)[0].automatable);
  EXPECT_FALSE((*p)[0].discrete);
  EXPECT_EQ((*p)[0].steps, 0);
  auto missing = decode_params(R"([{"index":0,"name":"gain","value":0.5,"default":1,"label":""}])");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("'text'"), std::string::npos) << missing.error();
}

TEST(ShimRecords, DecodeTable) {
  struct Case {
    const char* what;
    bool (*decodes)();
    bool ok;
  };
  const Case cases[] = {
      {"instance facts with 18 keys keep 7",
       [] {
         auto i = decode_loaded_info(
             R"({"name":"G","descriptive_name":"","format":"VST3","category":"Fx","vendor":"V","version":"1",)"
             R"("file":"f","unique_id":1,"deprecated_uid":2,"is_instrument":false,"num_inputs":2,"num_outputs":2,)"
             R"("main_inputs":0,"main_outputs":2,"total_channels":2,"has_editor":true,"accepts_midi":true,"produces_midi":false})");
         return i.ok() && i->name == "G" && i->main_inputs == 0 && i->has_editor;
       },
       true},
      {"programs off the message thread",
       [] {
         auto p = decode_programs(R"({"names":[]})");
         return p.ok() && p->current == -1 && p->names.empty();
       },
       true},
      {"programs of a plugin without any",
       [] {
         auto p = decode_programs(R"({"current":-1,"names":[]})");
         return p.ok() && p->current == -1;
       },
       true},
      {"capture facts with ok and spread",
       [] {
         auto s = decode_editor_shot(nlohmann::json::parse(
             R"({"ok":true,"width":267,"height":200,"points_w":266.6,"points_h":200,"method":"window","blank":false,"spread":3.5})"));
         return s.ok() && s->width == 267 && !s->blank;
       },
       true},
      {"capture facts without blank",
       [] {
         return decode_editor_shot(nlohmann::json::parse(
                                       R"({"width":1,"height":1,"points_w":1,"points_h":1,"method":"window"})"))
             .ok();
       },
       false},
      {"description with a negative unique id",
       [] {
         return decode_descriptions(
                    R"([{"name":"a","format":"VST3","category":"","vendor":"","version":"","file":"f","unique_id":-1,)"
                    R"("deprecated_uid":0,"is_instrument":false,"num_inputs":0,"num_outputs":2}])")
             .ok();
       },
       false},
      {"description with a key given twice",
       [] {
         return decode_descriptions(
                    R"([{"name":"a","name":"b","format":"VST3","category":"","vendor":"","version":"","file":"f","unique_id":1,)"
                    R"("deprecated_uid":0,"is_instrument":false,"num_inputs":0,"num_outputs":2}])")
             .ok();
       },
       false},
      {"file list with optional keys left out",
       [] {
         auto l = decode_file_list(R"([{"format":"VST3","id":"/a.vst3","stamp":5}])");
         return l.ok() && l->size() == 1 && (*l)[0].bundle.empty() && (*l)[0].key() == "VST3|/a.vst3";
       },
       true},
      {"file list with a stamp of the wrong type",
       [] { return decode_file_list(R"([{"format":"VST3","id":"/a.vst3","stamp":"5"}])").ok(); }, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.decodes(), c.ok) << c.what;
}

TEST(ShimRecords, CaptureTextsAreNeverRecognised) {
  const uint8_t png[] = {0x89, 'P', 'N', 'G'};
  EXPECT_FALSE(read_capture_texts(png).has_value());
}

TEST(WindowDriverReply, OkFalseIsTheErrorAndAnythingElsePasses) {
  struct Case {
    const char* text;
    bool ok;
    const char* error;
  };
  const Case cases[] = {
      {R"({"ok":false,"error":"the plugin's window is not open"})", false, "the plugin's window is not open"},
      {R"({"ok":false,"error":""})", false, ""},
      {R"({"ok":false})", false, "the window driver refused"},
      {R"({"width":1})", true, ""},
      {R"({"ok":"no"})", true, ""},
  };
  for (const auto& c : cases) {
    auto r = check_driver_reply(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  auto bad = check_driver_reply("not json");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("bad reply from the window driver: ", 0), 0u);
}

TEST(PluginUid, FormsTable) {
  struct Case {
    const char* uid;
    bool valid;
    uint32_t id;
    uint32_t old_id;
    const char* file;
    const char* name;
  };
  const Case cases[] = {
      {"VST3|00000001|0|/x.vst3|Synth", true, 1, 0, "/x.vst3", "Synth"},
      {"VST3|+1a|0|f|n", true, 0x1A, 0, "f", "n"},
      {"VST3|1|2|f|name|with|bars", true, 1, 2, "f", "name|with|bars"},
      {"VST3|0000000001|0|f|n", true, 1, 0, "f", "n"},
      {"VST3|FFFFFFFF|0||", true, 0xFFFFFFFF, 0, "", ""},
      {"VST3|123456789|0|f|n", false, 0, 0, "", ""},
      {"VST3|1|2|file", false, 0, 0, "", ""},
      {"vst3|1|2|f|n", false, 0, 0, "", ""},
      {"VST3||0|f|n", false, 0, 0, "", ""},
      {"VST3|+|0|f|n", false, 0, 0, "", ""},
      {"VST3|-1|0|f|n", false, 0, 0, "", ""},
      {"VST3|1g|0|f|n", false, 0, 0, "", ""},
      {"AU", false, 0, 0, "", ""},
      {"AU:x", false, 0, 0, "", ""},
  };
  for (const auto& c : cases) {
    auto uid = parse_plugin_uid(c.uid);
    ASSERT_EQ(uid.has_value(), c.valid) << c.uid;
    if (!c.valid) continue;
    EXPECT_EQ(uid->format, "VST3");
    EXPECT_EQ(uid->unique_id, c.id) << c.uid;
    EXPECT_EQ(uid->deprecated_id, c.old_id) << c.uid;
    EXPECT_EQ(uid->file, c.file);
    EXPECT_EQ(uid->name, c.name);
  }
  auto au = parse_plugin_uid("AU|");
  ASSERT_TRUE(au.has_value());
  EXPECT_EQ(au->format, "AudioUnit");
  EXPECT_EQ(au->file, "");
  EXPECT_EQ(parse_plugin_uid("AU|a|b")->file, "a|b");
}

TEST(PluginUid, BadUidIsReportedAsSuch) {
  auto r = host_load_plugin("VST3|1|2|file", 48000, 512);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "vornell-host: not a plugin uid: VST3|1|2|file");
}

}  // namespace
}  // namespace vornell
