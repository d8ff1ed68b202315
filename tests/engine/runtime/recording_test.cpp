// Recording on the null driver, paced in real time: the start's checks, the
// capture of inputs and live MIDI, and the clips the stop makes (latency
// compensation, channel choice, names, one undo step).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine_fixture.h"
#include "engine/io/midi_ports.h"
#include "engine/io/null_driver.h"
#include "engine/runtime/recording.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<std::vector<float>> read_wav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<float> all(size_t(info.frames) * size_t(info.channels));
  sf_readf_float(f, all.data(), info.frames);
  sf_close(f);
  std::vector<std::vector<float>> out(size_t(info.channels), std::vector<float>(size_t(info.frames)));
  for (size_t i = 0; i < size_t(info.frames); ++i)
    for (size_t c = 0; c < out.size(); ++c) out[c][i] = all[i * out.size() + c];
  return out;
}

void write_wav(const fs::path& path, const std::vector<float>& mono) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_writef_float(f, mono.data(), sf_count_t(mono.size()));
  sf_close(f);
}

class Recording : public testing_support::EngineCommandTest {
 protected:
  void TearDown() override {
    engine.reset();
    set_null_driver_settings(NullDriverSettings{});
  }

  // Opens the null device at 48 kHz with 256-frame buffers and these inputs.
  void open(const std::string& sources, uint32_t in_us = 0, uint32_t out_us = 0, bool loopback = false) {
    NullDriverSettings s;
    auto parsed = parse_null_sources(sources);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    s.input_sources = *parsed;
    s.input_sources_set = true;
    s.input_latency_us = in_us;
    s.output_latency_us = out_us;
    s.loopback = loopback;
    set_null_driver_settings(s);
    ok("audio_configure", {{"driver", "null"}, {"sample_rate", 48000}, {"buffer_size", 256}});
  }

  std::string add_track(const std::string& kind, const std::string& name, json extra = json::object()) {
    json t = ok("track_add", {{"kind", kind}});
    extra["track"] = t["id"];
    extra["name"] = name;
    ok("track_set", extra);
    return t["id"];
  }

  // Records for `seconds` of real time, then stops; the stop's answer.
  json record(double seconds, json args = json::object()) {
    ok("transport_record", args);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return ok("transport_stop");
  }

  const Clip* clip(const std::string& id) {
    project_ = project();
    for (const Track& t : project_.tracks)
      for (const Clip& c : t.clips)
        if (c.id == id) return &c;
    return nullptr;
  }
  std::string asset_path(const Clip& c) { return project_.assets.at(*c.asset).path; }

  Project project_;
};

TEST_F(Recording, StartChecksAndOptions) {
  open("sine:1000:-12");
  EXPECT_EQ(error("transport_record"), "no track is armed — arm a track first (track_set armed=true)");
  add_track("bus", "Bus", {{"armed", true}});
  EXPECT_EQ(error("transport_record"), "no track is armed — arm a track first (track_set armed=true)");

  // "defer" prepares everything and leaves the transport alone.
  std::string keys = add_track("instrument", "Keys", {{"armed", true}});
  json started = ok("transport_record", {{"defer", true}});
  EXPECT_EQ(started, (json{{"recording", true}, {"tracks", {"Keys"}}, {"loop_takes", false}}));
  EXPECT_FALSE(engine->audio->playing.load());
  EXPECT_FALSE(engine->audio->recording.load());
  // A second start does not throw the first away.
  EXPECT_EQ(error("transport_record"), "already recording — transport_stop ends the take");
  EXPECT_EQ(ok("transport_stop")["clips"], json::array());

  // Loop takes only when "takes" holds and the start lies before the loop end.
  ok("transport_set", {{"loop_enabled", true}, {"loop_start", 0}, {"loop_end", 4}});
  struct Case {
    double from;
    json args;
    bool loop_takes;
  } cases[] = {{0.0, json::object(), true}, {0.0, {{"takes", false}}, false}, {4.0, json::object(), false},
               {5.0, json::object(), false}};
  for (const Case& c : cases) {
    ok("transport_seek", {{"time", c.from}});
    json args = c.args;
    args["defer"] = true;
    EXPECT_EQ(ok("transport_record", args)["loop_takes"], c.loop_takes) << c.from << " " << c.args;
    ok("transport_stop");
  }
  EXPECT_EQ(ok("transport_stop"), (json{{"playing", false}}));
}

TEST_F(Recording, AudioNeedsAnInputButInstrumentsDoNot) {
  open("none");
  std::string keys = add_track("instrument", "Keys", {{"armed", true}});
  EXPECT_EQ(ok("transport_record")["tracks"], json({"Keys"}));
  EXPECT_TRUE(engine->audio->recording.load());
  // Nothing was played: no clip, no undo step.
  const size_t before = depth();
  EXPECT_EQ(ok("transport_stop")["clips"], json::array());
  EXPECT_EQ(depth(), before);
  add_track("audio", "Vox", {{"armed", true}, {"input", {0}}});
  EXPECT_EQ(error("transport_record"), "no audio input is open — pick an input with audio_configure");
  EXPECT_FALSE(engine->audio->recording.load());
}

// The output plays an impulse at 1.000 s; the input hears the output 5 + 5 ms
// later. The compensated clip has the impulse back at 1.000 s.
TEST_F(Recording, LoopbackImpulseLandsOnTheTimeline) {
  open("silence", 5000, 5000, true);
  std::vector<float> click(4800, 0.0f);
  click[0] = 0.5f;
  write_wav(dir() / "click.wav", click);
  std::string drums = add_track("audio", "Drums");
  ok("clip_import", {{"path", (dir() / "click.wav").string()}, {"track", drums}, {"start", 1.0}});
  add_track("audio", "Vox", {{"armed", true}, {"input", {0}}});
  json stopped = record(2.0);
  ASSERT_EQ(stopped["clips"].size(), 1u) << stopped;
  EXPECT_EQ(stopped["latency_compensated_samples"], 480);
  EXPECT_EQ(stopped["plugin_latency_samples"], 0);
  const Clip* c = clip(stopped["clips"][0]["clip"]);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, "Vox take 1");
  EXPECT_DOUBLE_EQ(c->start, 0.0);
  auto audio = read_wav(asset_path(*c));
  ASSERT_EQ(audio.size(), 1u);
  ASSERT_GT(audio[0].size(), 48000u + 4800u);
  size_t peak = 0;
  for (size_t i = 0; i < audio[0].size(); ++i)
    if (std::fabs(audio[0][i]) > std::fabs(audio[0][peak])) peak = i;
  EXPECT_NEAR(double(peak), 48000.0, 1.0);
  EXPECT_GT(std::fabs(audio[0][peak]), 0.1f);
}

TEST_F(Recording, StopMakesNamedClipsFromTheChannelsThatExist) {
  open("sine:1000:-12");
  std::vector<float> short_clip(480, 0.0f);
  write_wav(dir() / "short.wav", short_clip);
  std::string vox = add_track("audio", "Vox", {{"armed", true}, {"input", {0, 1}}});
  ok("clip_import", {{"path", (dir() / "short.wav").string()}, {"track", vox}, {"start", 10.0}});
  ok("clip_import", {{"path", (dir() / "short.wav").string()}, {"track", vox}, {"start", 20.0}});
  add_track("audio", "Gtr", {{"armed", true}, {"input", {5}}});
  const size_t before = depth();
  const Project old = project();

  json stopped = record(1.0);
  ASSERT_EQ(stopped["clips"].size(), 1u) << stopped;
  EXPECT_EQ(stopped["warnings"], json({"Gtr: input channel not available on this device"}));
  EXPECT_EQ(stopped["clips"][0]["track"], vox);
  const Clip* c = clip(stopped["clips"][0]["clip"]);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, "Vox take 3");
  EXPECT_EQ(project_.assets.at(*c->asset).name, "Vox take 3");
  EXPECT_NEAR(stopped["clips"][0]["length"].get<double>(), c->length, 1e-12);
  EXPECT_GT(c->length, 0.5);
  // Channel 1 does not exist on a one-input device: a mono clip.
  auto audio = read_wav(asset_path(*c));
  ASSERT_EQ(audio.size(), 1u);
  float peak = 0.0f;
  for (float v : audio[0]) peak = std::max(peak, std::fabs(v));
  EXPECT_NEAR(20.0 * std::log10(peak), -12.0, 0.1);

  // The whole stop is one undo step.
  EXPECT_EQ(depth(), before + 1);
  ok("undo");
  EXPECT_TRUE(project().eq(old));
}

// Until takes exist, a recording that went round the loop keeps its last
// pass, placed at the loop start.
TEST_F(Recording, AWrappedLoopKeepsItsLastPass) {
  open("sine:440:-6");
  ok("transport_set", {{"loop_enabled", true}, {"loop_start", 0.25}, {"loop_end", 1.0}});
  ok("transport_seek", {{"time", 0.25}});
  add_track("audio", "Vox", {{"armed", true}, {"input", {0}}});
  json stopped = record(2.0);
  ASSERT_EQ(stopped["clips"].size(), 1u) << stopped;
  const Clip* c = clip(stopped["clips"][0]["clip"]);
  ASSERT_NE(c, nullptr);
  EXPECT_DOUBLE_EQ(c->start, 0.25);
  EXPECT_GT(c->length, 0.0);
  EXPECT_LT(c->length, 0.75);
}

TEST_F(Recording, AFailedAssetWriteLeavesTheProjectAsBefore) {
  open("sine:440:-6");
  ok("project_save");
  const fs::path folder = project().path.value_or("");
  ASSERT_FALSE(folder.empty());
  add_track("audio", "Vox", {{"armed", true}, {"input", {0}}});
  const Project old = project();
  const size_t before = depth();
  // A file where the audio folder belongs: the WAV cannot be written.
  fs::remove_all(folder / "audio");
  { std::ofstream(folder / "audio") << "x"; }
  ok("transport_record");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  CommandResult r = run("transport_stop");
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(project().eq(old));
  EXPECT_EQ(depth(), before);
  EXPECT_FALSE(engine->audio->recording.load());
  fs::remove_all(folder);
}

TEST_F(Recording, LiveMidiRecordsIntoTheArmedInstrument) {
  open("none");
  std::string keys = add_track("instrument", "Keys", {{"armed", true}});
  ok("transport_record");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const uint8_t port = midi_port_index("Test Keys");
  engine->audio->push_live_midi(pack_live_midi(port, 0x90, 60, 100));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  engine->audio->push_live_midi(pack_live_midi(port, 0x80, 60, 0));
  engine->audio->push_live_midi(pack_live_midi(port, 0xB0, 1, 64));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  json stopped = ok("transport_stop");
  ASSERT_EQ(stopped["clips"].size(), 1u) << stopped;
  EXPECT_EQ(stopped["clips"][0]["notes"], 1);
  EXPECT_EQ(stopped["clips"][0]["controllers"], 1);
  const Clip* c = clip(stopped["clips"][0]["clip"]);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, "Keys take");
  ASSERT_EQ(c->notes.size(), 1u);
  EXPECT_EQ(c->notes[0].pitch, 60);
  EXPECT_EQ(c->notes[0].velocity, 100);
  // 300 ms at 120 bpm is 0.6 beat, give or take a buffer or two.
  EXPECT_NEAR(c->notes[0].length, 0.6, 0.1);
}

TEST(RecordingLatency, DeviceAndGraphLatencyAddUp) {
  EXPECT_EQ(device_latency_frames(10000, 0, 48000.0) + 256, 736u);
  EXPECT_EQ(device_latency_frames(5000, 5000, 48000.0), 480u);
  EXPECT_EQ(device_latency_frames(0, 0, 48000.0), 0u);
  EXPECT_EQ(device_latency_frames(4294967295u, 4294967295u, 1e300), UINT64_MAX);
}

// What an instrument track keeps of the captured MIDI, at 120 bpm and
// 48 kHz (one beat = 24000 frames), recorded from frame 48000.
TEST(MidiTake, NotesControllersAndFilters) {
  const TempoMap tempo;
  auto ev = [](uint64_t time, uint8_t status, uint8_t d1, uint8_t d2, uint8_t port = 0) {
    return CapturedMidi{time, port, status, d1, d2};
  };
  MidiTakeInput in;
  in.start_frame = 48000;
  in.sample_rate = 48000.0;

  // A note left open lasts to the last event's beat, at least 0.1 beat.
  auto open_note = midi_take_clip({ev(48000, 0x90, 60, 90), ev(96000, 0xB0, 7, 100)}, in, tempo, "Keys");
  ASSERT_TRUE(open_note);
  ASSERT_EQ(open_note->notes.size(), 1u);
  EXPECT_DOUBLE_EQ(open_note->notes[0].length, 2.0);
  EXPECT_DOUBLE_EQ(open_note->start, 1.0);
  EXPECT_DOUBLE_EQ(open_note->length, 1.0);  // two beats at 120 bpm
  auto lone = midi_take_clip({ev(48000, 0x90, 60, 90)}, in, tempo, "Keys");
  ASSERT_TRUE(lone);
  EXPECT_DOUBLE_EQ(lone->notes[0].length, 0.1);

  // An off right after its on: 0.02 beat; a zero-velocity on closes too.
  auto quick = midi_take_clip({ev(60000, 0x90, 62, 80), ev(60000, 0x80, 62, 0), ev(72000, 0x90, 64, 70),
                               ev(84000, 0x90, 64, 0)},
                              in, tempo, "Keys");
  ASSERT_TRUE(quick);
  ASSERT_EQ(quick->notes.size(), 2u);
  EXPECT_DOUBLE_EQ(quick->notes[0].start, 0.5);
  EXPECT_DOUBLE_EQ(quick->notes[0].length, 0.02);
  EXPECT_DOUBLE_EQ(quick->notes[1].length, 0.5);

  // Only a bend gesture: a one-beat clip with its events; 120+ and poly
  // pressure are left out; channel pressure is 129.
  auto bend = midi_take_clip({ev(48000, 0xE0, 0, 64), ev(50000, 0xE0, 127, 127), ev(50000, 0xB0, 121, 0),
                              ev(50000, 0xA0, 60, 5), ev(50000, 0xD0, 77, 0)},
                             in, tempo, "Keys");
  ASSERT_TRUE(bend);
  EXPECT_TRUE(bend->notes.empty());
  EXPECT_DOUBLE_EQ(bend->length, 0.5);
  ASSERT_EQ(bend->ctl.size(), 3u);
  EXPECT_EQ(bend->ctl[0].num, 128);
  EXPECT_EQ(bend->ctl[0].val, 8192);
  EXPECT_EQ(bend->ctl[1].val, 16383);
  EXPECT_EQ(bend->ctl[2].num, 129);
  EXPECT_EQ(bend->ctl[2].val, 77);

  // Port and channel filters.
  std::vector<CapturedMidi> mixed = {ev(48000, 0x90, 60, 90, 1), ev(48000, 0x93, 61, 90, 2),
                                     ev(48000, 0x90, 62, 90, 2)};
  struct Case {
    uint8_t port, channel;
    std::vector<uint8_t> pitches;
  } cases[] = {{255, 0, {60, 61, 62}}, {2, 0, {61, 62}}, {255, 4, {61}}, {2, 1, {62}}, {3, 0, {}}};
  for (const Case& c : cases) {
    MidiTakeInput f = in;
    f.port = c.port;
    f.channel = c.channel;
    auto got = midi_take_clip(mixed, f, tempo, "Keys");
    std::vector<uint8_t> pitches;
    if (got)
      for (const Note& n : got->notes) pitches.push_back(n.pitch);
    EXPECT_EQ(pitches, c.pitches) << int(c.port) << "/" << int(c.channel);
  }

  // The graph's latency moves MIDI earlier, never before the clip start.
  MidiTakeInput late = in;
  late.graph_latency = 12000;
  auto shifted = midi_take_clip({ev(48000, 0x90, 60, 90), ev(72000, 0x80, 60, 0)}, late, tempo, "Keys");
  ASSERT_TRUE(shifted);
  EXPECT_DOUBLE_EQ(shifted->notes[0].start, 0.0);
  EXPECT_DOUBLE_EQ(shifted->notes[0].length, 0.5);
}

TEST(NullSources, TextForms) {
  auto ok = parse_null_sources("sine:1000:-12, impulse:48000:0,ramp,silence,wav:/tmp/x.wav");
  ASSERT_TRUE(ok.ok()) << ok.error();
  ASSERT_EQ(ok->size(), 5u);
  EXPECT_EQ((*ok)[0].kind, NullSourceKind::Sine);
  EXPECT_DOUBLE_EQ((*ok)[0].hz, 1000.0);
  EXPECT_DOUBLE_EQ((*ok)[0].dbfs, -12.0);
  EXPECT_EQ((*ok)[1].period, 48000u);
  EXPECT_EQ((*ok)[4].path, "/tmp/x.wav");
  EXPECT_TRUE(parse_null_sources("none")->empty());
  EXPECT_TRUE(parse_null_sources("")->empty());
  for (const char* bad : {"sine:abc", "noise", "impulse:0:0", "sine:1:2:3", "wav:",
                          "ramp,ramp,ramp,ramp,ramp,ramp,ramp,ramp,ramp"})
    EXPECT_FALSE(parse_null_sources(bad).ok()) << bad;
  // Values are functions of the absolute frame.
  NullSource imp{NullSourceKind::Impulse, 0, -6.0, 100, ""};
  EXPECT_NEAR(null_source_value(imp, 200, 0, 48000), 0.501187, 1e-5);
  EXPECT_EQ(null_source_value(imp, 201, 0, 48000), 0.0f);
  NullSource sine{NullSourceKind::Sine, 1000.0, 0.0, 0, ""};
  EXPECT_NEAR(null_source_value(sine, 12, 0, 48000), 1.0, 1e-6);
}

}  // namespace
}  // namespace vornell
