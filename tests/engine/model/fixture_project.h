#pragma once
// A project that uses every record of the document. With `full` every
// optional field and skippable key is present somewhere and also absent
// somewhere else; without it every optional field is absent.
#include "engine/model/project.h"

namespace vornell {

inline Plugin fixture_plugin(bool full, std::string id) {
  Plugin p;
  p.id = std::move(id);
  p.kind = full ? PluginKind::external : PluginKind::builtin;
  p.type = full ? "vst3:1234abcd" : "eq";
  p.name = full ? "Fancy \"Verb\"\t/ caf\xc3\xa9" : "EQ";
  p.bypass = full;
  p.params = {{"mix", 0.35}, {"attack_ms", 12.5}, {"big", 1e16}, {"tiny", 0.000001}};
  if (full) {
    p.state = "QUJDRA==";
    p.sidechain = SideKey{"trk_bbbbbb", true};
    p.isolate = false;
  }
  return p;
}

inline Note fixture_note(bool expr, std::uint8_t pitch) {
  Note n{pitch, 100, 0.5 * pitch, 0.25, std::nullopt};
  if (expr) n.expr = NoteExpr{{{0, 0}, {0.5, -2.5}}, {{0.25, 0.75}}, {}};
  return n;
}

inline Clip fixture_clip(bool full, std::string id) {
  Clip c;
  c.id = std::move(id);
  c.name = full ? "Verse take" : "Pad";
  c.kind = full ? ClipKind::audio : ClipKind::midi;
  c.start = 12.75;
  c.length = 8;
  c.muted = full;
  c.offset = full ? 1.5 : 0;
  c.gain_db = -3.25;
  c.fade_in = 0.01;
  c.fade_out = 0.5;
  c.notes = {fixture_note(full, 60), fixture_note(false, 64), fixture_note(full, 67)};
  if (full) {
    c.asset = "ast_aaaaaa";
    c.original_asset = "ast_bbbbbb";
    c.original_offset = 0.125;
    c.tune = TuneState{"ast_bbbbbb", 0.125, 8, "Bb", "minor", 0.85, 0.4, 1, 8, 45, -1.5,
                       {NoteEdit{3, 62.0, 0.01, -0.02}, NoteEdit{7, std::nullopt, 0, 0}}};
    c.stretch = StretchState{"ast_bbbbbb", 0.125, 8, 16, StretchMode::mono, StretchMode::poly, 2.5, false,
                             {WarpMarker{1, 2.5}, WarpMarker{3, 5}}, true, "ast_cccccc"};
    Take t1;
    t1.id = "take_aaaaaa";
    t1.name = "Take 1";
    t1.color = "#112233";
    t1.rating = 4;
    t1.asset = "ast_dddddd";
    t1.start = 0.5;
    t1.length = 7.5;
    t1.offset = 0.25;
    t1.gain_db = -1;
    t1.notes = {fixture_note(true, 50)};
    t1.ctl = {Ctl{0.5, 64, 127}};
    Take t2;
    t2.id = "take_bbbbbb";
    t2.name = "Take 2";
    c.takes = TakeGroup{{t1, t2}, {Seg{0, 4, 0, 0}, Seg{4, 8, 1, 0.01}}, 8, 1, 0.75};
    c.chords = {ChordMark{0, 4, "Cmaj7"}, ChordMark{4, 4, "A\xe2\x80\x93m"}};
    c.fade_in_power = true;
    c.fade_out_power = true;
    c.ctl = {Ctl{0, 128, 8192}, Ctl{1.5, 1, 64}};
  }
  return c;
}

inline Automation fixture_automation(bool full) {
  Automation a;
  if (!full) return a;
  a.mode = AutomationMode::latch;
  Lane volume{"volume", true, true, std::nullopt,
              {Point{0, -6, PointCurve::linear, 0}, Point{4, 0, PointCurve::hold, 0.25}, Point{8, -3, PointCurve::linear, -0.5}}};
  Lane plug{"fx:fx_aaaaaa:mix", false, false, 3, {}};
  a.lanes = {volume, plug};
  return a;
}

inline Track fixture_track(bool full, std::string id) {
  Track t;
  t.id = std::move(id);
  t.name = full ? "Lead Vox" : "Bus";
  t.kind = full ? TrackKind::instrument : TrackKind::bus;
  t.color = "#5b8def";
  t.volume_db = full ? -4.5 : 0;
  t.pan = full ? -0.25 : 0;
  t.mute = full;
  t.solo = !full;
  t.armed = full;
  t.monitor = full;
  t.input = full ? std::vector<std::uint64_t>{0, 1} : std::vector<std::uint64_t>{};
  t.output = full ? "trk_bbbbbb" : "master";
  if (full) t.sends = {TrackSend{"trk_bbbbbb", -12}};
  t.chain = {fixture_plugin(full, full ? "fx_aaaaaa" : "fx_bbbbbb")};
  t.clips = {fixture_clip(full, full ? "clip_aaaaaa" : "clip_bbbbbb")};
  t.automation = fixture_automation(full);
  if (full) {
    t.instrument = fixture_plugin(false, "fx_cccccc");
    t.midi_fx = fixture_plugin(false, "fx_dddddd");
    t.low_latency = false;
    t.midi_in = "Keystation 49";
    t.midi_ch = 10;
    // the other half of every optional: a clip and a device with none set
    t.clips.push_back(fixture_clip(false, "clip_cccccc"));
    t.chain.push_back(fixture_plugin(false, "fx_eeeeee"));
  }
  return t;
}

inline Project fixture_project(bool full) {
  Project p = Project::create(full ? "Full \"Song\"" : "Bare", 44100);
  if (full) {
    p.path = "/home/user/Music/Vornell/Full Song";
    p.bpm = 97.5;
    p.time_sig = {6, 8};
    p.key = "F#";
    p.scale = "dorian";
    p.loop_enabled = true;
    p.loop_start = 4;
    p.loop_end = 12.5;
    p.metronome = true;
    p.metronome_db = -6;
    p.metronome_pan = 0.5;
  }
  p.tracks = {fixture_track(full, "trk_aaaaaa"), fixture_track(false, "trk_bbbbbb")};
  p.master.volume_db = full ? -1.5 : 0;
  p.master.chain = {fixture_plugin(false, "fx_ffffff")};
  p.master.automation = fixture_automation(full);
  p.assets["ast_bbbbbb"] = Asset{"ast_bbbbbb", "vocal", "/tmp/vocal.wav", 2, 48000, 480000, 10};
  p.assets["ast_aaaaaa"] = Asset{"ast_aaaaaa", "drums", "C:\\audio\\drums.wav", 1, 44100, 4294967296ULL, 1e-7};
  if (full) {
    p.tempo.points = {TempoPoint{0, 97.5, false}, TempoPoint{32, 140, true}};
    p.tempo.sigs = {SigPoint{4, {6, 8}}};
    p.markers = {Marker{"mk_aaaaaa", "Verse 1", 0, 16, "#ff0000"}, Marker{"mk_bbbbbb", "Chorus", 16, 0, ""}};
    Profile prof;
    prof.duration_s = 180.5;
    prof.integrated_lufs = -9.25;
    prof.true_peak_dbtp = -0.5;
    prof.loudness_range_lu = 6.5;
    prof.short_term_max_lufs = -7.1;
    prof.crest_db = 11.2;
    // 32-bit values with short exact decimals, so that the value form (which
    // holds the exact widened value) equals the text parsed as a value.
    prof.band_hz = {25.0f, 1000.0f, 20160.0f};
    prof.spectrum_db = {-12.5f, 0.25f, -120.0f};
    prof.width_db = {-60.0f, -10.0f, 3.0f};
    prof.correlation = {1.0f, 0.5f, -0.25f};
    prof.width_overall_db = -8;
    prof.correlation_overall = 0.7;
    prof.low_side_db = -30;
    prof.low_correlation = 0.95;
    prof.short_term_lufs = {-10.5f, -9.75f};
    prof.short_term_hop_s = 1;
    prof.loud_share = 0.42;
    p.references = {Reference{"ref_aaaaaa", "Pro Mix", "ast_aaaaaa", 0.5, true, 30, 60, prof},
                    Reference{"ref_bbbbbb", "Other", "ast_bbbbbb", 0, false, 0, 0, std::nullopt}};
    p.midi_map = {MidiMap{"nanoKONTROL2", 1, 7, "trk_aaaaaa", "fx_aaaaaa", "mix", 0, 1, true, true},
                  MidiMap{std::nullopt, 0, 10, "master", std::nullopt, "volume", -60, 6, false, false}};
    Video v;
    v.path = "/films/cut3.mp4";
    v.name = "cut3";
    v.start = 2;
    v.fps = 30000.0 / 1001.0;
    v.duration = 95.5;
    v.width = 1920;
    v.height = 1080;
    v.tc_start = 3600;
    v.drop_frame = true;
    v.audio_track = "trk_bbbbbb";
    v.audio_clip = "clip_bbbbbb";
    v.hits = {Hit{"hit_aaaaaa", "Door slam", 12.012}, Hit{"hit_bbbbbb", "Hit 00:00:20:00", 20}};
    p.video = v;
  }
  return p;
}

}  // namespace vornell
