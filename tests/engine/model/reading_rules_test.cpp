// Reading rules of the document: error sentences with their positions,
// defaults, array forms, enumerations, integer ranges, legacy names.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/model/document.h"
#include "engine/model/json_text.h"

namespace vornell {
namespace {

// "" when the text reads, else the error sentence.
template <class T>
std::string outcome(const Result<T>& r) {
  return r.ok() ? std::string() : r.error();
}

using Reader = std::function<std::string(std::string_view)>;

template <class F>
Reader reader(F f) {
  return [f](std::string_view text) { return outcome(f(text)); };
}

struct Case {
  const char* what;
  Reader read;
  std::string text;
  std::string expected;  // "" = reads; without " at line" only the message is compared
};

std::string strip_position(const std::string& s) {
  auto at = s.rfind(" at line ");
  return at == std::string::npos ? s : s.substr(0, at);
}

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.text);
    std::string got = c.read(c.text);
    if (c.expected.find(" at line ") == std::string::npos) got = strip_position(got);
    EXPECT_EQ(got, c.expected);
  }
}

const std::string kTrackHead =
    R"("id":"trk_a","name":"A","kind":"audio","color":"#fff","volume_db":0,"pan":0,"mute":false,)"
    R"("solo":false,"armed":false,"monitor":false,"input":[0,1],"output":"master","sends":[])";
const std::string kTrackMin = "{" + kTrackHead + R"(,"chain":[],"clips":[]})";
const std::string kTrackArray17 =
    R"(["trk_a","A","audio","#fff",0,0,false,false,false,false,[0],"master",[],null,null,[],[]])";
const std::string kPluginHead = R"("id":"fx_a","kind":"builtin","type":"eq","name":"EQ","bypass":false)";
const std::string kClipHead =
    R"("id":"clip_a","name":"C","kind":"midi","start":0,"length":4,"muted":false,"offset":0,)"
    R"("gain_db":0,"fade_in":0,"fade_out":0)";
const std::string kProjectHead =
    R"("name":"P","sample_rate":48000,"bpm":120,"time_sig":[4,4],"key":"C","scale":"major",)"
    R"("loop_enabled":false,"loop_start":0,"loop_end":8,"metronome":false)";
const std::string kProjectTail = R"("tracks":[],"master":{"volume_db":0,"chain":[]},"assets":{})";

TEST(ReadingRules, SyntaxErrorsWithPositions) {
  Reader any = reader(parse_json_value);
  run_cases({
      {"empty", any, "", "EOF while parsing a value at line 1 column 0"},
      {"open list", any, "[1,2", "EOF while parsing a list at line 1 column 4"},
      {"open object", any, R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {"open string", any, R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {"after comma", any, "[1,", "EOF while parsing a value at line 1 column 3"},
      {"no colon", any, R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"list separator", any, "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"object separator", any, R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"short ident", any, "nul", "EOF while parsing a value at line 1 column 3"},
      {"bad ident", any, "nulx", "expected ident at line 1 column 4"},
      {"bad ident true", any, "tru", "EOF while parsing a value at line 1 column 3"},
      {"no value", any, "x", "expected value at line 1 column 1"},
      {"bad escape", any, R"("\x")", "invalid escape at line 1 column 3"},
      {"leading zero", any, "01", "invalid number at line 1 column 2"},
      {"bare minus", any, "-x", "invalid number at line 1 column 2"},
      {"empty fraction", any, "1.x", "invalid number at line 1 column 3"},
      {"empty exponent", any, "1ex", "invalid number at line 1 column 3"},
      {"huge exponent", any, "1e400", "number out of range at line 1 column 5"},
      {"short hex", any, R"("\u12")", "unexpected end of hex escape"},
      {"lone high surrogate", any, R"("\ud800")", "lone leading surrogate in hex escape"},
      {"high surrogate then other", any, R"("\ud800\u0041")", "lone leading surrogate in hex escape"},
      {"raw tab", any, "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"key not string", any, "{1:2}", "key must be a string at line 1 column 2"},
      {"list trailing comma", any, "[1,]", "trailing comma at line 1 column 4"},
      {"object trailing comma", any, R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"trailing text", any, "[] x", "trailing characters at line 1 column 4"},
      {"trailing whitespace", any, "[] \n\t\r ", ""},
      {"second line", any, "{\n  \"a\": x\n}", "expected value at line 2 column 8"},
      {"invalid utf-8", any, "\"\xff\"", "invalid unicode code point"},
  });
}

TEST(ReadingRules, NestingLimit) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json_value(nested(127)).ok());
  auto deep = parse_json_value(nested(128));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 128");
  // Values skipped under an unknown key are walked without recursion.
  std::string inside = R"({"bus":"b","level_db":0,"x":)" + nested(100000) + "}";
  EXPECT_TRUE(deserialize_track_send(inside).ok()) << "skipped values do not count against the limit";
}

TEST(ReadingRules, SkippedValuesAreWellFormedAndNotRecursive) {
  Reader send = reader(deserialize_track_send);
  std::string deep_objects;
  for (int i = 0; i < 100000; ++i) deep_objects += R"({"a":)";
  deep_objects += "1";
  for (int i = 0; i < 100000; ++i) deep_objects += "}";
  run_cases({
      {"nested unknown", send, R"({"bus":"b","z":[[{"a":[1,-2.5e3,{"b":null}],"c":"\u00e9"}]],"level_db":1})", ""},
      {"deep unknown objects", send, R"({"bus":"b","level_db":1,"z":)" + deep_objects + "}", ""},
      {"malformed unknown", send, R"({"bus":"b","z":[1,,2],"level_db":1})", "expected value at line 1 column 19"},
      {"unclosed deep unknown", send, R"({"bus":"b","level_db":1,"z":)" + std::string(100000, '['), "EOF while parsing a list"},
      {"unknown trailing comma", send, R"({"bus":"b","z":{"a":1,},"level_db":1})", "trailing comma"},
  });
}

TEST(ReadingRules, RecordForms) {
  Reader send = reader(deserialize_track_send);
  Reader track = reader(deserialize_track);
  run_cases({
      {"missing key stands before the brace", send, R"({"bus":"x"})", "missing field `level_db` at line 1 column 10"},
      {"both missing names the first", send, R"({})", "missing field `bus` at line 1 column 1"},
      {"duplicate stops at the key", send, R"({"bus":"a","bus":"a","level_db":1})", "duplicate field `bus` at line 1 column 16"},
      {"wrong type of value", send, R"({"bus": 5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {"record as string", send, R"("x")", "invalid type: string \"x\", expected struct TrackSend at line 1 column 3"},
      {"record as number", send, "-1.5", "invalid type: floating point `-1.5`, expected struct TrackSend"},
      {"record as bool", send, "true", "invalid type: boolean `true`, expected struct TrackSend"},
      {"array form", send, R"(["trk_b", -6])", ""},
      {"short array", send, R"(["trk_b"])", "invalid length 1, expected struct TrackSend with 2 elements"},
      {"long array", send, R"(["trk_b", -6, 1])", "trailing characters at line 1 column 15"},
      {"array trailing comma", send, R"(["trk_b", -6,])", "trailing comma"},
      {"float as null", send, R"({"bus":"b","level_db":null})", "invalid type: null, expected f64 at line 1 column 26"},
      {"float as integer", send, R"({"bus":"b","level_db":120})", ""},
      {"object then text", send, R"({"bus":"b","level_db":1} x)", "trailing characters at line 1 column 26"},
      {"object then whitespace", send, "{\"bus\":\"b\",\"level_db\":1}\n  \n", ""},
      {"track minimal", track, kTrackMin, ""},
      {"track lacks color and output", track,
       R"({"id":"t","name":"A","kind":"audio","volume_db":0,"pan":0,"mute":false,"solo":false,"armed":false,)"
       R"("monitor":false,"input":[],"sends":[],"chain":[],"clips":[]})",
       "missing field `color`"},
      {"track repeated volume", track, "{" + kTrackHead + R"(,"volume_db":0,"chain":[],"clips":[]})", "duplicate field `volume_db`"},
      {"track array 17", track, kTrackArray17, ""},
      {"track array 16", track, kTrackArray17.substr(0, kTrackArray17.size() - 4) + "]", "invalid length 16, expected struct Track with 21 elements"},
      {"track array 14", track, R"(["t","A","audio","#fff",0,0,false,false,false,false,[0],"master",[],null])",
       "invalid length 15, expected struct Track with 21 elements"},
  });
}

TEST(ReadingRules, IntegerRangesAndTypes) {
  Reader track = reader(deserialize_track);
  Reader note = reader(deserialize_note);
  Reader ctl = reader(deserialize_ctl);
  Reader seg = reader(deserialize_seg);
  Reader sig = reader(deserialize_sig_point);
  Reader asset = reader(deserialize_asset);
  Reader project = reader(parse_project);
  auto with_track = [](const std::string& extra) { return "{" + kTrackHead + R"(,"chain":[],"clips":[],)" + extra + "}"; };
  const std::string asset_head = R"("id":"a","name":"n","path":"p","sample_rate":1,"duration":1)";
  run_cases({
      {"midi_ch 300", track, with_track(R"("midi_ch":300)"), "invalid value: integer `300`, expected u8"},
      {"midi_ch -1", track, with_track(R"("midi_ch":-1)"), "invalid value: integer `-1`, expected u8"},
      {"midi_ch 17", track, with_track(R"("midi_ch":17)"), ""},
      {"input -1", track, "{" + kTrackHead.substr(0, kTrackHead.find("\"input\"")) + R"("input":[-1],"output":"m","sends":[],"chain":[],"clips":[]})",
       "invalid value: integer `-1`, expected usize"},
      {"input 0.5", track, "{" + kTrackHead.substr(0, kTrackHead.find("\"input\"")) + R"("input":[0.5],"output":"m","sends":[],"chain":[],"clips":[]})",
       "invalid type: floating point `0.5`, expected usize"},
      {"pitch 300", note, R"({"pitch":300,"velocity":1,"start":0,"length":1})", "invalid value: integer `300`, expected u8 at line 1 column 12"},
      {"pitch -1", note, R"({"pitch":-1,"velocity":1,"start":0,"length":1})", "invalid value: integer `-1`, expected u8"},
      {"pitch 60.0", note, R"({"pitch":60.0,"velocity":1,"start":0,"length":1})", "invalid type: floating point `60.0`, expected u8"},
      {"pitch 6e1", note, R"({"pitch":6e1,"velocity":1,"start":0,"length":1})", "invalid type: floating point `60.0`, expected u8"},
      {"pitch -0", note, R"({"pitch":-0,"velocity":1,"start":0,"length":1})", "invalid type: floating point `-0.0`, expected u8"},
      {"pitch 200", note, R"({"pitch":200,"velocity":1,"start":0,"length":1})", ""},
      {"pitch as text", note, R"({"pitch":"60","velocity":1,"start":0,"length":1})", "invalid type: string \"60\", expected u8"},
      {"note lacks velocity", note, R"({"pitch":60,"start":0,"length":1})", "missing field `velocity`"},
      {"note lacks pitch and velocity", note, R"({"start":0,"length":1})", "missing field `pitch`"},
      {"note array 4", note, "[60,100,0,1]", ""},
      {"note array 3", note, "[60,100,0]", "invalid length 3, expected struct Note with 5 elements"},
      {"val 16383", ctl, R"({"at":0,"num":128,"val":16383})", ""},
      {"val 65536", ctl, R"({"at":0,"num":128,"val":65536})", "invalid value: integer `65536`, expected u16"},
      {"ctl repeated at", ctl, R"({"at":0,"at":0,"num":1,"val":1})", "duplicate field `at`"},
      {"seg take -1", seg, R"({"start":0,"end":1,"take":-1})", "invalid value: integer `-1`, expected u64"},
      {"seg take 1.5", seg, R"({"start":0,"end":1,"take":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {"seg take past u64", seg, R"({"start":0,"end":1,"take":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"seg array 3", seg, "[0,2.5,1]", ""},
      {"seg array 2", seg, "[0,2.5]", "invalid length 2, expected struct Seg with 4 elements"},
      {"sig one element", sig, R"({"bar":4,"sig":[6]})", "invalid length 1, expected a tuple of size 2"},
      {"sig three elements", sig, R"({"bar":4,"sig":[6,8,1]})", "trailing characters"},
      {"sig not a list", sig, R"({"bar":4,"sig":6})", "invalid type: integer `6`, expected a tuple of size 2"},
      {"bar 2^32", sig, R"({"bar":4294967296,"sig":[6,8]})", "invalid value: integer `4294967296`, expected u32"},
      {"bar -1", sig, R"({"bar":-1,"sig":[6,8]})", "invalid value: integer `-1`, expected u32"},
      {"channels 2^32", asset, "{" + asset_head + R"(,"channels":4294967296,"frames":1})", "invalid value: integer `4294967296`, expected u32"},
      {"channels -1", asset, "{" + asset_head + R"(,"channels":-1,"frames":1})", "invalid value: integer `-1`, expected u32"},
      {"frames 1.5", asset, "{" + asset_head + R"(,"channels":1,"frames":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {"time_sig [4, 4.0]", project, "{" + std::string(R"("name":"P","sample_rate":48000,"bpm":120,"time_sig":[4,4.0]})"),
       "invalid type: floating point `4.0`, expected u32"},
      {"time_sig [-1, 4]", project, "{" + std::string(R"("name":"P","sample_rate":48000,"bpm":120,"time_sig":[-1,4]})"),
       "invalid value: integer `-1`, expected u32"},
      {"time_sig [7]", project, R"({"time_sig":[7]})", "invalid length 1, expected an array of length 2"},
      {"time_sig [7,8,1]", project, R"({"time_sig":[7,8,1]})", "trailing characters"},
      {"time_sig 7", project, R"({"time_sig":7})", "invalid type: integer `7`, expected an array of length 2"},
  });
}

TEST(ReadingRules, Enumerations) {
  Reader track = reader(deserialize_track);
  Reader plugin = reader(deserialize_plugin);
  Reader clip = reader(deserialize_clip);
  Reader stretch = reader(deserialize_stretch_mode);
  Reader point = reader(deserialize_point);
  Reader mode = reader(deserialize_automation_mode);
  auto track_kind = [](const std::string& k) {
    std::string t = kTrackMin;
    return t.replace(t.find(R"("audio")"), 7, k);
  };
  run_cases({
      {"Instrument", track, track_kind(R"("Instrument")"), "unknown variant `Instrument`, expected one of `audio`, `instrument`, `bus`"},
      {"midi", track, track_kind(R"("midi")"), "unknown variant `midi`, expected one of `audio`, `instrument`, `bus`"},
      {"kind as object", track, track_kind(R"({"bus":null})"), ""},
      {"kind as object with value", track, track_kind(R"({"bus":1})"), "invalid type: integer `1`, expected unit"},
      {"kind as number", track, track_kind("3"), "expected value"},
      {"kind object with number key", track, track_kind(R"({3:null})"), "invalid type: integer `3`, expected variant identifier"},
      {"Builtin", plugin, R"({"id":"f","kind":"Builtin","type":"eq","name":"EQ","bypass":false,"params":{}})",
       "unknown variant `Builtin`, expected `builtin` or `external`"},
      {"EXTERNAL", plugin, R"({"id":"f","kind":"EXTERNAL","type":"eq","name":"EQ","bypass":false,"params":{}})",
       "unknown variant `EXTERNAL`, expected `builtin` or `external`"},
      {"MIDI clip", clip, "{" + std::string(kClipHead).replace(kClipHead.find(R"("midi")"), 6, R"("MIDI")") + R"(,"notes":[]})",
       "unknown variant `MIDI`, expected `audio` or `midi`"},
      {"stretch mono object", stretch, R"({"mono":null})", ""},
      {"stretch Mono", stretch, R"("Mono")", "unknown variant `Mono`, expected one of `auto`, `poly`, `rhythmic`, `mono` at line 1 column 6"},
      {"stretch unknown key", stretch, R"({"fast":null})", "unknown variant `fast`, expected one of `auto`, `poly`, `rhythmic`, `mono`"},
      {"curve Hold", point, R"({"t":0,"v":0,"curve":"Hold"})", "unknown variant `Hold`, expected `linear` or `hold`"},
      {"curve hold object", point, R"({"t":0,"v":0,"curve":{"hold":null}})", ""},
      {"mode unknown", mode, R"("loop")", "unknown variant `loop`, expected one of `read`, `touch`, `latch`, `write`"},
  });
  auto k = deserialize_stretch_mode(R"({"mono":null})");
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(*k, StretchMode::mono);
}

TEST(ReadingRules, RecordSpecificForms) {
  Reader plugin = reader(deserialize_plugin);
  Reader clip = reader(deserialize_clip);
  Reader expr = reader(deserialize_note_expr);
  Reader curve = reader(deserialize_expr_curve);
  Reader group = reader(deserialize_take_group);
  Reader take = reader(deserialize_take_record);
  Reader stretch = reader(deserialize_stretch_state);
  Reader tune = reader(deserialize_tune_state);
  Reader edit = reader(deserialize_note_edit);
  Reader lane = reader(deserialize_lane);
  Reader point = reader(deserialize_point);
  Reader marker = reader(deserialize_marker);
  Reader tempo = reader(deserialize_tempo_point);
  Reader asset = reader(deserialize_asset);
  Reader assets = reader(deserialize_asset_map);
  Reader ref = reader(deserialize_reference);
  Reader map = reader(deserialize_midi_map);
  Reader video = reader(deserialize_video);
  Reader hit = reader(deserialize_hit);
  Reader project = reader(parse_project);
  Reader side = reader(deserialize_side_key);
  const std::string stretch_arr = R"("ast_a",0,4,8,"auto","poly",0,true,[],false)";
  const std::string tune_head = R"("source_asset":"a","source_offset":0,"source_length":1,"key":"A","scale":"major",)"
                                R"("drift":0,"vibrato":1,"tolerance_cents":8,"speed_ms":45,"formant":0,"notes":[])";
  run_cases({
      {"plugin array 7", plugin, R"(["fx_a","builtin","eq","EQ",false,{},null])", ""},
      {"plugin array 6", plugin, R"(["fx_a","builtin","eq","EQ",false,{}])", "invalid length 6, expected struct Plugin with 9 elements"},
      {"plugin lacks type and name", plugin, R"({"id":"f","kind":"builtin","bypass":false,"params":{}})", "missing field `type`"},
      {"params as list", plugin, "{" + kPluginHead + R"(,"params":[]})", "invalid type: sequence, expected a map"},
      {"params null value", plugin, "{" + kPluginHead + R"(,"params":{"mix":null}})", "invalid type: null, expected f64"},
      {"params text value", plugin, "{" + kPluginHead + R"(,"params":{"mix":"1"}})", "invalid type: string \"1\", expected f64"},
      {"sidechain null", plugin, "{" + kPluginHead + R"(,"params":{},"sidechain":null})", ""},
      {"side key lacks source", side, R"({"post_fader":true})", "missing field `source`"},
      {"side key array 1", side, R"(["trk_a"])", ""},
      {"clip array 14", clip, R"(["c","C","midi",0,4,false,null,0,0,0,0,null,null,[]])", ""},
      {"clip array 12", clip, R"(["c","C","midi",0,4,false,null,0,0,0,0,null])", "invalid length 13, expected struct Clip with 21 elements"},
      {"clip array 6", clip, R"(["c","C","midi",0,4,false])", "invalid length 6, expected struct Clip with 21 elements"},
      {"clip lacks offset and notes", clip,
       R"({"id":"c","name":"C","kind":"midi","start":0,"length":4,"muted":false,"gain_db":0,"fade_in":0,"fade_out":0})",
       "missing field `offset`"},
      {"clip lacks notes", clip, "{" + kClipHead + "}", "missing field `notes`"},
      {"clip repeated muted", clip, "{" + kClipHead + R"(,"muted":false,"notes":[]})", "duplicate field `muted`"},
      {"clip stretch null", clip, "{" + kClipHead + R"(,"notes":[],"stretch":null,"takes":null,"tune":null})", ""},
      {"clip chords not list", clip, "{" + kClipHead + R"(,"notes":[],"chords":{}})", "invalid type: map, expected a sequence"},
      {"expr empty array", expr, "[]", ""},
      {"expr empty object", expr, "{}", ""},
      {"bend point of one", curve, "[[1]]", "invalid length 1, expected an array of length 2"},
      {"bend point of three", curve, "[[1,2,3]]", "trailing characters"},
      {"bend point object", curve, R"([{"t":1,"v":2}])", "invalid type: map, expected an array of length 2"},
      {"curve not list", curve, "{}", "invalid type: map, expected a sequence"},
      {"group takes and comp", group, R"({"takes":[],"comp":[]})", ""},
      {"group lacks comp", group, R"({"takes":[]})", "missing field `comp`"},
      {"group lacks both", group, R"({})", "missing field `takes`"},
      {"group audition null", group, R"({"takes":[],"comp":[],"audition":null,"flat_at":null})", ""},
      {"group array 1", group, "[[]]", "invalid length 1, expected struct TakeGroup with 5 elements"},
      {"take id and name", take, R"({"id":"take_a","name":"T"})", ""},
      {"take rating 256", take, R"({"id":"t","name":"T","rating":256})", "invalid value: integer `256`, expected u8"},
      {"take rating -1", take, R"({"id":"t","name":"T","rating":-1})", "invalid value: integer `-1`, expected u8"},
      {"take array 1", take, R"(["t"])", "invalid length 1, expected struct Take with 11 elements"},
      {"stretch array 10", stretch, "[" + stretch_arr + "]", "invalid length 10, expected struct StretchState with 11 elements"},
      {"stretch array 11", stretch, "[" + stretch_arr + R"(,"ast_b"])", ""},
      {"stretch lacks rendered", stretch,
       R"({"source_asset":"a","source_offset":0,"source_length":1,"length":1,"mode":"auto","resolved":"auto"})",
       "missing field `rendered_asset`"},
      {"stretch lacks mode and resolved", stretch,
       R"({"source_asset":"a","source_offset":0,"source_length":1,"length":1,"rendered_asset":"a"})", "missing field `mode`"},
      {"tune strength null", tune, "{" + tune_head + R"(,"strength":null})", "invalid type: null, expected f64"},
      {"tune lacks strength", tune, "{" + tune_head + "}", "missing field `strength`"},
      {"tune extra key", tune, "{" + tune_head + R"(,"strength":1,"later":{"x":[1]}})", ""},
      {"tune array 11", tune, R"(["a",0,1,"A","major",1,0,1,8,45,0])", "invalid length 11, expected struct TuneState with 12 elements"},
      {"edit [3]", edit, "[3]", ""},
      {"edit []", edit, "[]", "invalid length 0, expected struct NoteEdit with 4 elements"},
      {"edit index -1", edit, R"({"index":-1})", "invalid value: integer `-1`, expected u64"},
      {"edit index 2.5", edit, R"({"index":2.5})", "invalid type: floating point `2.5`, expected u64"},
      {"lane only param", lane, R"({"param":"pan"})", ""},
      {"lane array of param", lane, R"(["pan"])", ""},
      {"lane empty array", lane, "[]", "invalid length 0, expected struct Lane with 5 elements"},
      {"lane index -1", lane, R"({"param":"pan","index":-1})", "invalid value: integer `-1`, expected u64"},
      {"point only v", point, R"({"v":1})", "missing field `t`"},
      {"point only t", point, R"({"t":1})", "missing field `v`"},
      {"point array 1", point, "[1.5]", "invalid length 1, expected struct Point with 4 elements"},
      {"marker array 3", marker, R"(["mk_a","Verse",0])", ""},
      {"marker array 2", marker, R"(["mk_a","Verse"])", "invalid length 2, expected struct Marker with 5 elements"},
      {"marker lacks id and time", marker, R"({"name":"V"})", "missing field `id`"},
      {"marker lacks time", marker, R"({"id":"m","name":"V"})", "missing field `time`"},
      {"tempo lacks bpm", tempo, R"({"beat":0})", "missing field `bpm`"},
      {"tempo lacks both", tempo, R"({"ramp":true})", "missing field `beat`"},
      {"tempo array 2", tempo, "[32,140]", ""},
      {"asset lacks duration", asset, R"({"id":"a","name":"n","path":"p","channels":1,"sample_rate":1,"frames":1})", "missing field `duration`"},
      {"asset lacks name and frames", asset, R"({"id":"a","path":"p","channels":1,"sample_rate":1,"duration":1})", "missing field `name`"},
      {"asset array 6", asset, R"(["a","n","p",1,48000,1])", "invalid length 6, expected struct Asset with 7 elements"},
      {"asset map not object", assets, "[]", "invalid type: sequence, expected a map"},
      {"asset map value text", assets, R"({"ast_a":"x"})", "invalid type: string \"x\", expected struct Asset"},
      {"ref array 2", ref, R"(["r","n"])", "invalid length 2, expected struct Reference with 8 elements"},
      {"ref array 3", ref, R"(["r","n","a"])", ""},
      {"ref lacks asset", ref, R"({"id":"r","name":"n"})", "missing field `asset`"},
      {"ref lacks name and asset", ref, R"({"id":"r"})", "missing field `name`"},
      {"ref analysis empty object", ref, R"({"id":"r","name":"n","asset":"a","analysis":{}})", ""},
      {"ref analysis empty array", ref, R"({"id":"r","name":"n","asset":"a","analysis":[]})", ""},
      {"profile list of text", ref, R"({"id":"r","name":"n","asset":"a","analysis":{"band_hz":["x"]}})",
       "invalid type: string \"x\", expected f32"},
      {"map ch 300", map, R"({"ch":300,"cc":7,"track":"t","param":"volume","min":0,"max":1})", "invalid value: integer `300`, expected u8"},
      {"map cc 7.5", map, R"({"cc":7.5,"track":"t","param":"volume","min":0,"max":1})", "invalid type: floating point `7.5`, expected u8"},
      {"map lacks cc and track", map, R"({"param":"volume","min":0,"max":1})", "missing field `cc`"},
      {"map array 8", map, R"([null,0,7,"t",null,"volume",0,1])", ""},
      {"map array 4", map, R"([null,0,7,"t"])", "invalid length 5, expected struct MidiMap with 10 elements"},
      {"map unknown key", map, R"({"cc":7,"track":"t","param":"volume","min":0,"max":1,"note":{"x":1},"port":null})", ""},
      {"video lacks fps and width", video, R"({"path":"p","name":"n","start":0,"duration":1,"height":1})", "missing field `fps`"},
      {"video width 1920.5", video, R"({"path":"p","name":"n","start":0,"fps":25,"duration":1,"width":1920.5,"height":1})",
       "invalid type: floating point `1920.5`, expected u32"},
      {"video array 7", video, R"(["p","n",0,25,1,1920,1080])", ""},
      {"video array 6", video, R"(["p","n",0,25,1,1920])", "invalid length 6, expected struct Video with 12 elements"},
      {"hit lacks time", hit, R"({"id":"h","name":"n"})", "missing field `time`"},
      {"hit array 2", hit, R"(["h","n"])", "invalid length 2, expected struct Hit with 3 elements"},
      {"project minimal", project, "{" + kProjectHead + "," + kProjectTail + "}", ""},
      {"project name twice", project, "{" + kProjectHead + R"(,"name":"P",)" + kProjectTail + "}", "duplicate field `name`"},
      {"project lacks master", project, "{" + kProjectHead + R"(,"tracks":[],"assets":{}})", "missing field `master`"},
      {"project lacks name and master", project,
       R"({"sample_rate":48000,"bpm":120,"time_sig":[4,4],"key":"C","scale":"major","loop_enabled":false,)"
       R"("loop_start":0,"loop_end":8,"metronome":false,"tracks":[],"assets":{}})",
       "missing field `name`"},
      {"project array 11", project, R"(["P",null,48000,120,[4,4],"C","major",false,0,8,false])",
       "invalid length 13, expected struct Project with 22 elements"},
      {"project array 16", project, R"(["P",null,48000,120,[4,4],"C","major",false,0,8,false,0,0,[],{"volume_db":0,"chain":[]},{}])", ""},
      {"project video null", project, "{" + kProjectHead + "," + kProjectTail + R"(,"video":null,"path":null})", ""},
      {"project trailing text", project, "{" + kProjectHead + "," + kProjectTail + "}x", "trailing characters"},
  });
}

TEST(ReadingRules, DefaultsOfMissingKeys) {
  auto t = deserialize_track(kTrackArray17);
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_TRUE(t->automation.is_default());
  EXPECT_TRUE(t->low_latency);
  EXPECT_FALSE(t->midi_in);
  EXPECT_EQ(t->midi_ch, 0);
  EXPECT_FALSE(t->instrument);

  auto p = deserialize_plugin(R"(["fx_a","builtin","eq","EQ",false,{"a":1,"a":2},null])");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_TRUE(p->isolate);
  EXPECT_FALSE(p->sidechain);
  EXPECT_EQ(p->params.at("a"), 2);

  auto lane = deserialize_lane(R"(["pan"])");
  ASSERT_TRUE(lane.ok());
  EXPECT_TRUE(lane->read);
  EXPECT_FALSE(lane->shown);
  EXPECT_FALSE(lane->index);

  auto st = deserialize_stretch_state(
      R"({"source_asset":"a","source_offset":0,"source_length":1,"length":1,"mode":"auto","resolved":"auto","rendered_asset":"a"})");
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_TRUE(st->formant);
  EXPECT_FALSE(st->follow_tempo);

  auto proj = parse_project("{" + kProjectHead + "," + kProjectTail + "}");
  ASSERT_TRUE(proj.ok());
  EXPECT_TRUE(proj->automation_follows_clips);
  EXPECT_TRUE(proj->references.empty());
  EXPECT_FALSE(proj->path);

  auto assets = deserialize_asset_map(
      R"({"ast_b":{"id":"other","name":"1","path":"p","channels":1,"sample_rate":1,"frames":1,"duration":1},)"
      R"("ast_b":["ast_b","2","p",1,1,1,1]})");
  ASSERT_TRUE(assets.ok()) << assets.error();
  ASSERT_EQ(assets->size(), 1u);
  EXPECT_EQ(assets->at("ast_b").name, "2");
}

TEST(ReadingRules, LegacyDeviceNames) {
  struct Rename {
    std::string type, name, want_type, want_name;
  };
  for (const Rename& r : std::vector<Rename>{
           {"sorvane", "Sorvane", "mirrel", "Mirrel"},
           {"sampled", "Sampler", "sampled", "Core"},
           {"SORVANE", "sorvane", "SORVANE", "sorvane"},
           {"sorvane ", " Sampler", "sorvane ", " Sampler"},
           {"eq", "SAMPLER", "eq", "SAMPLER"},
       }) {
    for (bool array : {false, true}) {
      std::string text =
          array ? R"(["fx_a","builtin",")" + r.type + R"(",")" + r.name + R"(",false,{},null])"
                : R"({"id":"fx_a","kind":"builtin","type":")" + r.type + R"(","name":")" + r.name +
                      R"(","bypass":false,"params":{}})";
      auto p = deserialize_plugin(text);
      ASSERT_TRUE(p.ok()) << p.error();
      EXPECT_EQ(p->type, r.want_type) << text;
      EXPECT_EQ(p->name, r.want_name) << text;
    }
  }
}

TEST(ReadingRules, ValueReadersHaveNoPositionsAndRefuseLongArrays) {
  auto long_map = midi_map_from_value(nlohmann::json::parse(R"([null,0,7,"t",null,"volume",0,1,false,false,true])"));
  ASSERT_FALSE(long_map.ok());
  EXPECT_EQ(long_map.error(), "invalid length 11, expected fewer elements in array");
  auto short_map = midi_map_from_value(nlohmann::json::parse(R"([null,0,7,"t"])"));
  ASSERT_FALSE(short_map.ok());
  EXPECT_EQ(short_map.error(), "invalid length 5, expected struct MidiMap with 10 elements");
  auto not_map = midi_map_from_value(nlohmann::json(5));
  ASSERT_FALSE(not_map.ok());
  EXPECT_EQ(not_map.error(), "invalid type: integer `5`, expected struct MidiMap");
  auto recipe = recipe_from_value(nlohmann::json::array({"p", "1.0", nullptr, nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, -6, false, "locator", 0, 1}));
  ASSERT_FALSE(recipe.ok());
  EXPECT_EQ(recipe.error(), "invalid length 13, expected fewer elements in array");
  auto ok = midi_map_from_value(nlohmann::json::parse(R"({"cc":7,"track":"t","param":"volume","min":-60,"max":6})"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->min, -60);
}

}  // namespace
}  // namespace vornell
