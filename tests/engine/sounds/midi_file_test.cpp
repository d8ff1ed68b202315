#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/sounds/online/midi_file.h"

namespace vornell {
namespace {

using Bytes = std::string;

Bytes be(std::uint32_t v, int n) {
  Bytes out;
  for (int i = n - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}
Bytes b(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out += static_cast<char>(x);
  return out;
}
Bytes chunk(const char* type, const Bytes& data) { return Bytes(type, 4) + be(static_cast<std::uint32_t>(data.size()), 4) + data; }
Bytes smf(std::uint16_t division, const std::vector<Bytes>& chunks) {
  Bytes out = chunk("MThd", be(1, 2) + be(static_cast<std::uint32_t>(chunks.size()), 2) + be(division, 2));
  for (const Bytes& c : chunks) out += c;
  return out;
}
const Bytes kEnd = b({0x00, 0xFF, 0x2F, 0x00});

MidiFileNotes parse_ok(const Bytes& bytes) {
  Result<MidiFileNotes> r = parse_midi_file(bytes);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? *r : MidiFileNotes{};
}

TEST(MidiFile, HeadersThatAreRefused) {
  const std::pair<Bytes, const char*> cases[] = {
      {"MTh", "not a MIDI file"},
      {"RIFF" + Bytes(20, '\0'), "not a MIDI file"},
      {"MThd" + Bytes(6, '\0'), "short MIDI header"},
      {smf(0x8000, {}), "MIDI files timed in SMPTE frames are not supported"},
      {smf(0xE250, {}), "MIDI files timed in SMPTE frames are not supported"},
      {smf(0, {}), "MIDI files timed in SMPTE frames are not supported"},
  };
  for (const auto& [bytes, sentence] : cases) {
    Result<MidiFileNotes> r = parse_midi_file(bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), sentence);
  }
  EXPECT_TRUE(parse_ok(smf(96, {})).notes.empty());
  Result<MidiFileNotes> missing = read_midi_file("/no/such/file.mid");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "cannot read /no/such/file.mid: No such file or directory");
}

TEST(MidiFile, NotesArePairedPerChannelOldestFirst) {
  // 480 ticks a beat: on at 960, off at 1200.
  MidiFileNotes one = parse_ok(smf(480, {chunk("MTrk", b({0x87, 0x40, 0x90, 60, 100, 0x81, 0x70, 0x80, 60, 0}) + kEnd)}));
  ASSERT_EQ(one.notes.size(), 1u);
  EXPECT_EQ(one.notes[0], (MidiFileNote{2.0, 60, 100, 0.5}));

  // Two ons of key 60 on channel 1 at 0 and 10, offs at 20 and 30 (the second a
  // velocity-0 note on), the same key on channel 2 closed at once.
  Bytes t = b({0x00, 0x91, 60, 90, 0x0A, 0x91, 60, 80, 0x00, 0x92, 60, 70, 0x00, 0x82, 60, 0, 0x0A, 0x81, 60, 0, 0x0A, 0x91, 60, 0});
  MidiFileNotes pairs = parse_ok(smf(10, {chunk("MTrk", t + kEnd)}));
  ASSERT_EQ(pairs.notes.size(), 3u);
  EXPECT_EQ(pairs.notes[0], (MidiFileNote{0.0, 60, 90, 2.0}));  // closed at 20
  // Equal start and pitch keep the order they were finished in.
  EXPECT_EQ(pairs.notes[1], (MidiFileNote{1.0, 60, 70, 0.1}));  // same tick: one tick long
  EXPECT_EQ(pairs.notes[2], (MidiFileNote{1.0, 60, 80, 2.0}));  // closed at 30
  EXPECT_DOUBLE_EQ(pairs.length, 3.0);
  // An off with nothing open is ignored.
  EXPECT_TRUE(parse_ok(smf(96, {chunk("MTrk", b({0x00, 0x80, 60, 0}) + kEnd)})).notes.empty());
}

TEST(MidiFile, RunningStatusSurvivesMetaAndSysex) {
  Bytes t = b({0x00, 0x90, 0x3C, 0x64,                    // note on, status given
               0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo: changes nothing
               0x00, 0x3E, 0x64,                          // running status
               0x00, 0xF0, 0x02, 0x7E, 0xF7,              // sysex
               0x00, 0x40, 0x64,                          // running status again
               0x60, 0x3C, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x40, 0x00});
  MidiFileNotes notes = parse_ok(smf(96, {chunk("MTrk", t + kEnd)}));
  ASSERT_EQ(notes.notes.size(), 3u);
  EXPECT_EQ(notes.notes[0].pitch, 0x3C);
  EXPECT_EQ(notes.notes[1].pitch, 0x3E);
  EXPECT_EQ(notes.notes[2].pitch, 0x40);
  for (const MidiFileNote& n : notes.notes) EXPECT_DOUBLE_EQ(n.length, 1.0);
}

TEST(MidiFile, OpenNotesTracksChunksAndLength) {
  // Track 1: a note never closed (to the track's last tick, at least a
  // sixteenth) and one with an out-of-range key byte; an unknown chunk; track 2
  // sorted in with it; an end of track later than the last note.
  Bytes t1 = b({0x00, 0x90, 72, 50, 0x00, 0x90, 0xC8, 40, 0x10, 0xB0, 7, 100}) + kEnd;
  Bytes t2 = b({0x00, 0x90, 48, 60, 0x40, 0x80, 48, 0, 0x83, 0x00, 0xFF, 0x2F, 0x00});
  MidiFileNotes r = parse_ok(smf(96, {chunk("MTrk", t1), chunk("XYZW", b({1, 2, 3})), chunk("MTrk", t2)}));
  ASSERT_EQ(r.notes.size(), 3u);
  EXPECT_EQ(r.notes[0], (MidiFileNote{0.0, 48, 60, 64.0 / 96}));
  EXPECT_EQ(r.notes[1], (MidiFileNote{0.0, 72, 50, 0.25}));  // 16 ticks open, a sixteenth at least
  EXPECT_EQ(r.notes[2], (MidiFileNote{0.0, 127, 40, 0.25}));  // pitch held to 127
  EXPECT_DOUBLE_EQ(r.length, (64.0 + 384.0) / 96);
  // A chunk declared longer than the file is read to its end; a cut event ends it.
  Bytes cut = smf(96, {}) + "MTrk" + be(1000, 4) + b({0x00, 0x90, 60, 100, 0x60, 0x80, 60});
  MidiFileNotes c = parse_ok(cut);
  ASSERT_EQ(c.notes.size(), 1u);
  EXPECT_DOUBLE_EQ(c.notes[0].length, 1.0);
}

// Every cut of a file, and files with bytes flipped, read as far as they make
// sense: header errors or notes that keep the reader's promises. Each cut is
// copied into a buffer of exactly its length, so a read past the end shows
// under the address sanitizer.
TEST(MidiFile, CutAndDamagedFilesReadSafely) {
  Bytes t = b({0x00, 0x90, 60, 100, 0x00, 0xF0, 0x03, 1, 2, 0xF7, 0x10, 0x3E, 0x50, 0x00, 0xFF, 0x03, 0x02, 'h', 'i',
               0x81, 0x00, 0x80, 60, 0, 0x00, 0xC0, 5, 0x00, 0x91, 0xC8, 0x7F});
  Bytes file = smf(96, {chunk("MTrk", t + kEnd), chunk("MTrk", t)});
  auto check = [](const Bytes& bytes) {
    std::unique_ptr<char[]> exact(new char[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    Result<MidiFileNotes> r = parse_midi_file(std::string_view(exact.get(), bytes.size()));
    if (!r.ok()) return;
    for (const MidiFileNote& n : r->notes) {
      EXPECT_LE(n.pitch, 127);
      EXPECT_GE(n.velocity, 1);
      EXPECT_LE(n.velocity, 127);
      EXPECT_GT(n.length, 0);
      EXPECT_LE(n.start + n.length, r->length + 1e-9);
    }
  };
  for (std::size_t cut = 0; cut <= file.size(); ++cut) check(file.substr(0, cut));
  std::uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    Bytes damaged = file;
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1664525u + 1013904223u;
      std::size_t at = 14 + (seed >> 8) % (damaged.size() - 14);
      damaged[at] = static_cast<char>(seed >> 24);
    }
    check(damaged);
  }
}

// Files written by an independent MIDI library read back to the same notes in beats.
TEST(MidiFile, FilesWrittenByMidoReadBack) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) GTEST_SKIP() << "python3-mido is not installed";
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vornell-mido-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string script = R"PY(
import sys, mido
out = sys.argv[1]
f = mido.MidiFile(type=1, ticks_per_beat=480)
meta = mido.MidiTrack(); f.tracks.append(meta)
meta.append(mido.MetaMessage('set_tempo', tempo=400000, time=0))
meta.append(mido.MetaMessage('time_signature', numerator=3, denominator=4, time=0))
meta.append(mido.MetaMessage('end_of_track', time=960 * 4))
chords = mido.MidiTrack(); f.tracks.append(chords)
for t, msg in [(0, mido.Message('note_on', note=60, velocity=90, channel=0)),
               (0, mido.Message('note_on', note=64, velocity=80, channel=0)),
               (960, mido.Message('note_off', note=60, velocity=0, channel=0)),
               (0, mido.Message('note_on', note=64, velocity=0, channel=0)),
               (240, mido.Message('control_change', control=64, value=127, channel=0)),
               (0, mido.Message('note_on', note=67, velocity=127, channel=0)),
               (360, mido.Message('note_off', note=67, velocity=10, channel=0))]:
    msg.time = t; chords.append(msg)
drums = mido.MidiTrack(); f.tracks.append(drums)
for t, msg in [(120, mido.Message('note_on', note=36, velocity=100, channel=9)),
               (60, mido.Message('note_off', note=36, channel=9)),
               (0, mido.Message('pitchwheel', pitch=100, channel=9))]:
    msg.time = t; drums.append(msg)
f.save(out)
)PY";
  const std::filesystem::path py = dir / "write.py", mid = dir / "part.mid";
  std::ofstream(py) << script;
  ASSERT_EQ(std::system(("/usr/bin/python3 " + py.string() + " " + mid.string()).c_str()), 0);
  Result<MidiFileNotes> r = read_midi_file(mid.string());
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->notes.size(), 4u);
  EXPECT_EQ(r->notes[0], (MidiFileNote{0.0, 60, 90, 2.0}));
  EXPECT_EQ(r->notes[1], (MidiFileNote{0.0, 64, 80, 2.0}));
  EXPECT_EQ(r->notes[2], (MidiFileNote{0.25, 36, 100, 0.125}));
  EXPECT_EQ(r->notes[3], (MidiFileNote{2.5, 67, 127, 0.75}));
  EXPECT_DOUBLE_EQ(r->length, 8.0);  // the tempo track's end, not the last note
}

}  // namespace
}  // namespace vornell
