// Edits arriving while the song plays are never heard unless they change the
// sound: a render edited 60 times a second equals an undisturbed render
// sample for sample, and minutes of edits never lose a note-off.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "realtime_rig.h"

namespace vornell::testing_rt {
namespace {

// Every built-in device of the project gets a parameter it does not read:
// its settings change (so the edit must reach it) but its sound does not.
void touch_every_device(Project& p, int n) {
  auto touch = [n](Plugin& d) { d.params["unread"] = n; };
  for (Track& t : p.tracks.edit()) {
    if (t.instrument) touch(*t.instrument);
    for (Plugin& d : t.chain) touch(d);
  }
  for (Plugin& d : p.master.chain) touch(d);
}

// The silent track's fader and mute change too, which swaps in a new graph.
void edit_silent_track(Project& p, int n) {
  for (Track& t : p.tracks.edit())
    if (t.id == "trk_quiet") {
      t.mute = (n % 2) == 0;
      t.volume_db = -10.0 - (n % 4);
    }
}

TEST(EditContention, NineTracksEditedSixtyTimesASecondSoundAsIfUntouched) {
  const std::size_t blocks = static_cast<std::size_t>(6.0 * kRate / kBlock);
  auto seeks = [](Rig& rig) {
    return [&rig](std::size_t b) {
      if (b == 1500 || b == 3700) rig.audio->seek_request.store(static_cast<std::int64_t>(b * 17));
    };
  };

  Rig quiet(realistic_song(5, 2.0));
  ASSERT_EQ(quiet.state.project.tracks.size(), 9u);
  std::vector<float> expected(blocks * kBlock);
  BlockPlayer(quiet.audio).play(blocks, false, &expected, seeks(quiet));

  Rig edited(realistic_song(5, 2.0));
  edited.audio->output_running.store(true);
  std::vector<float> heard(blocks * kBlock);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    BlockPlayer(edited.audio).play(blocks, true, &heard, seeks(edited));
    done = true;
  });
  int edits = 0;
  auto next = std::chrono::steady_clock::now();
  while (!done.load()) {
    ++edits;
    edited.edit([&](Project& p) {
      touch_every_device(p, edits);
      edit_silent_track(p, edits);
    });
    next += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next);
  }
  audio.join();
  EXPECT_GE(edits, 300);

  std::size_t differing = 0, first = heard.size();
  float worst = 0.0f, peak = 0.0f;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    peak = std::max(peak, std::fabs(expected[i]));
    if (heard[i] == expected[i]) continue;
    if (differing++ == 0) first = i;
    worst = std::max(worst, std::fabs(heard[i] - expected[i]));
  }
  EXPECT_GT(peak, 0.01f) << "the song is not silent";
  EXPECT_EQ(differing, 0u) << "first at sample " << first << ", worst error " << worst << " on a peak of " << peak;
}

// Two synths under the sustain pedal, looped: the notes and the pedal end
// well before the loop does, so the last quarter of every pass is silent
// unless a note-off was lost. Rendered faster than real time while edits
// reach the synths without pause.
TEST(EditContention, ThreeMinutesOfEditsLoseNoNoteOff) {
  Project song = Project::create("Keys", kRate);
  song.bpm = 120;
  song.loop_enabled = true;
  song.loop_start = 0.0;
  song.loop_end = 2.0;
  song.tracks.clear();
  for (int k = 0; k < 2; ++k) {
    Track t = track("trk_keys" + std::to_string(k), TrackKind::instrument);
    t.instrument = device("fx_synth" + std::to_string(k), "synth", {{"release_ms", 60.0}});
    t.clips.push_back(pedal_clip(4.0));
    t.chain.push_back(device("fx_comp" + std::to_string(k), "compressor"));
    song.tracks.push_back(std::move(t));
  }
  Track quiet = track("trk_quiet");
  song.tracks.push_back(std::move(quiet));
  Rig rig(std::move(song));
  rig.audio->output_running.store(true);

  const std::size_t per_pass = static_cast<std::size_t>(2.0 * kRate / kBlock);
  const std::size_t blocks = static_cast<std::size_t>(180.0 * kRate / kBlock);
  // The pedal comes up at 1.5 s and the last release is over by 1.6 s.
  const std::size_t silent_from = per_pass * 7 / 8;
  std::atomic<bool> done{false};
  std::atomic<int> edits{0};
  float loudest_gap = 0.0f, loudest = 0.0f;
  std::size_t passes_with_sound = 0;
  std::thread audio([&] {
    BlockPlayer player(rig.audio);
    std::vector<float> out(kBlock * 2);
    // Twelve times faster than real time: the edits keep up sixty a second.
    const auto period = std::chrono::nanoseconds(static_cast<long long>(1e9 * kBlock / kRate / 12));
    auto next = std::chrono::steady_clock::now();
    for (std::size_t b = 0; b < blocks; ++b) {
      next += period;
      std::this_thread::sleep_until(next);
      // A busy machine may slow the edits down: the song waits for them, so
      // every second of it still gets its sixty.
      const int wanted = static_cast<int>((b + 1) * 60 * kBlock / static_cast<std::size_t>(kRate));
      while (edits.load() < wanted) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        next = std::chrono::steady_clock::now();
      }
      render_block(*player.callback, out.data(), out.size());
      float block_peak = 0.0f;
      for (std::size_t i = 0; i < kBlock; ++i) block_peak = std::max(block_peak, std::fabs(out[2 * i]));
      loudest = std::max(loudest, block_peak);
      if (b % per_pass >= silent_from) {
        if (block_peak > 1e-3f && (b % per_pass == silent_from || block_peak > loudest_gap)) ++passes_with_sound;
        loudest_gap = std::max(loudest_gap, block_peak);
      }
    }
    done = true;
  });
  while (!done.load()) {
    const int n = edits.load() + 1;
    rig.edit([&](Project& p) {
      touch_every_device(p, n);
      edit_silent_track(p, n);
    });
    edits.store(n);
  }
  audio.join();
  EXPECT_GT(loudest, 0.05f) << "the synths play";
  EXPECT_GE(edits.load(), 180 * 60) << "at least sixty edits for every second of song";
  EXPECT_LT(loudest_gap, 1e-3f) << passes_with_sound << " passes held a note into the silent part";
}

}  // namespace
}  // namespace vornell::testing_rt
