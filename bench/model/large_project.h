#pragma once
// A large, deterministic project for benchmarks: 200 tracks, 5,000 clips,
// 200,000 notes and 50,000 automation points, with devices, assets and a
// few expression curves. Other benchmarks may include this.
#include <cstdio>
#include <string>

#include "engine/model/project.h"

namespace vornell::bench {

struct LargeProjectSize {
  int tracks = 200;
  int clips_per_track = 25;     // 5,000 clips
  int notes_per_clip = 40;      // 200,000 notes
  int points_per_track = 250;   // 50,000 automation points
};

inline std::string bench_id(const char* prefix, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s_%06d", prefix, n);
  return buf;
}

inline Project make_large_project(LargeProjectSize size = {}) {
  Project p = Project::create("Large bench project", 48000);
  p.path = "/home/user/Music/Vornell/Large";
  p.bpm = 128;
  std::uint32_t seed = 12345;
  auto rnd = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0;  // [0, 1)
  };
  int clip_no = 0;
  for (int t = 0; t < size.tracks; ++t) {
    Track track = Track::create(t % 10 == 9 ? TrackKind::bus : TrackKind::instrument,
                                "Track " + std::to_string(t + 1), static_cast<std::uint64_t>(t));
    track.id = bench_id("trk", t);
    track.volume_db = -6 + 6 * rnd();
    track.pan = rnd() * 2 - 1;
    Plugin synth;
    synth.id = bench_id("fx", t * 4);
    synth.type = "mirrel";
    synth.name = "Mirrel";
    for (int k = 0; k < 24; ++k) synth.params["param_" + std::to_string(k)] = rnd();
    synth.state = "{\"preset\":\"Init\"}";
    track.instrument = synth;
    for (int d = 1; d <= 2; ++d) {
      Plugin fx;
      fx.id = bench_id("fx", t * 4 + d);
      fx.type = d == 1 ? "eq" : "compressor";
      fx.name = d == 1 ? "EQ" : "Compressor";
      for (int k = 0; k < 12; ++k) fx.params["band_" + std::to_string(k)] = rnd() * 100;
      track.chain.push_back(fx);
    }
    for (int c = 0; c < size.clips_per_track; ++c, ++clip_no) {
      std::vector<Note> notes;
      notes.reserve(static_cast<std::size_t>(size.notes_per_clip));
      for (int n = 0; n < size.notes_per_clip; ++n) {
        Note note{static_cast<std::uint8_t>(36 + static_cast<int>(rnd() * 48)),
                  static_cast<std::uint8_t>(40 + static_cast<int>(rnd() * 87)), n * 0.25, 0.125 + rnd() * 0.5,
                  std::nullopt};
        if (n % 20 == 0) note.expr = NoteExpr{{{0, 0}, {0.1, rnd()}}, {}, {}};
        notes.push_back(note);
      }
      Clip clip = Clip::new_midi("Clip " + std::to_string(clip_no), c * 8.0, 8.0, std::move(notes));
      clip.id = bench_id("clip", clip_no);
      if (c % 5 == 0) clip.ctl = {Ctl{0, 64, 127}, Ctl{4, 64, 0}};
      track.clips.push_back(std::move(clip));
    }
    Lane lane;
    lane.param = "volume";
    for (int k = 0; k < size.points_per_track; ++k)
      lane.points.push_back(Point{k * 0.8, -12 + 12 * rnd(), k % 7 == 0 ? PointCurve::hold : PointCurve::linear,
                                  k % 3 == 0 ? rnd() - 0.5 : 0});
    track.automation.lanes.push_back(std::move(lane));
    p.tracks.push_back(std::move(track));
  }
  for (int a = 0; a < 100; ++a) {
    std::string id = bench_id("ast", a);
    p.assets[id] = Asset{id, "audio " + std::to_string(a), "/home/user/Music/audio_" + std::to_string(a) + ".wav", 2,
                         48000, 48000ull * 30, 30};
  }
  for (int m = 0; m < 32; ++m) p.markers.push_back(Marker{bench_id("mk", m), "Section " + std::to_string(m), m * 16.0, 0, ""});
  return p;
}

}  // namespace vornell::bench
