// sections_suggest: section boundaries from where tracks start and stop and
// where the level jumps, on bar lines.
#include "engine/automation/sections.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <thread>
#include <unordered_map>

#include "engine/automation/commands.h"
#include "engine/commands/args.h"
#include "engine/commands/transaction.h"
#include "engine/runtime/engine.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

using nlohmann::json;

namespace {

constexpr double kSilent = 1e-8;

float gain_of_db(double db) {
  if (db <= -60.0) return 0.0f;
  return static_cast<float>(std::pow(10.0, db / 20.0));
}

// The frames of one asset that one bar of a clip reads.
struct FrameRun {
  const DecodedAudio* audio;
  std::size_t f0, f1;
  bool operator==(const FrameRun&) const = default;
};

struct FrameRunHash {
  std::size_t operator()(const FrameRun& r) const {
    std::size_t h = std::hash<const void*>{}(r.audio);
    h ^= std::hash<std::size_t>{}(r.f0) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::size_t>{}(r.f1) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

// Sum of the mean channel power over every 16th frame of the run, from its
// first frame; mono audio counts its one channel as both sides.
double strided_power(const FrameRun& run) {
  const auto& ch = run.audio->channels;
  const std::vector<float>& L = ch[0];
  const std::vector<float>& R = ch.size() > 1 ? ch[1] : ch[0];
  double sum = 0.0;
  for (std::size_t f = run.f0; f < run.f1; f += 16) sum += (double(L[f]) * L[f] + double(R[f]) * R[f]) / 2.0;
  return sum;
}

// Reads at most this many frames on the calling thread alone; above it the
// runs are shared among worker threads (each run is still summed in frame
// order by one thread, so the sums do not depend on how many there are).
constexpr std::size_t kSerialFrames = std::size_t{1} << 20;

// The power sum of every run. Memory bandwidth is the limit for long songs on
// many tracks, so the runs are spread over up to 8 threads.
std::vector<double> strided_powers(const std::vector<FrameRun>& runs) {
  std::vector<double> sums(runs.size(), 0.0);
  std::size_t frames = 0;
  for (const FrameRun& r : runs) frames += r.f1 > r.f0 ? r.f1 - r.f0 : 0;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < runs.size(); i = next.fetch_add(1)) sums[i] = strided_power(runs[i]);
  };
  const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t helpers =
      frames > kSerialFrames ? std::min({runs.size(), hardware, std::size_t{8}}) - 1 : std::size_t{0};
  {
    std::vector<std::jthread> pool;  // joined at the end of this block, before sums is handed back
    for (std::size_t w = 0; w < helpers; ++w) {
      try {
        pool.emplace_back(work);
      } catch (...) {
        break;  // fewer helpers; this thread takes what they leave
      }
    }
    work();
  }
  return sums;
}

// One addition to one bar of one counted track's energy, kept in the order the
// clips and notes give so the sums add up exactly as in a single pass.
struct Contribution {
  std::size_t track;
  std::size_t bar;
  double value;              // a note's share, added as it is
  std::size_t run = SIZE_MAX;  // an audio bar: index of its frame run
  double bar_frames = 1.0;   // audio: the bar's length in frames, at least 1
  double c = 0.0;            // audio: the clip gain with the track gain
};

}  // namespace

std::vector<std::string> name_sections(const std::vector<SuggestedSection>& sections) {
  std::vector<std::string> names = section_names(sections);
  std::vector<std::size_t> choruses;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == "Chorus") choruses.push_back(i);
  if (choruses.size() >= 3) {
    std::size_t c = choruses[choruses.size() - 2];
    if (choruses.back() == c + 2 && names[c + 1] == "Verse") names[c + 1] = "Bridge";
  }
  std::map<std::string, int> count, running;
  for (const std::string& n : names) ++count[n];
  for (std::string& n : names)
    if (count[n] >= 2) n += " " + std::to_string(++running[n]);
  return names;
}

std::vector<NamedSection> suggest_sections(const Project& project, const AssetCache& assets, double rate,
                                           int min_bars) {
  std::vector<NamedSection> out;
  const double V = project_end(project);
  if (!(V > 0.0)) return out;
  TempoMap map = TempoMap::of(project);
  auto bar_index = [&](double t) { return map.position_at_seconds(t).bar; };
  const std::int64_t N = 1 + std::clamp<std::int64_t>(bar_index(V - 0.000001), 0, 99999);
  std::vector<double> bar_start(static_cast<std::size_t>(N) + 1);
  for (std::int64_t b = 0; b <= N; ++b) bar_start[static_cast<std::size_t>(b)] = map.bar_to_seconds(b);

  const bool single_tempo = map.tempo_segments().size() <= 1;
  const double bpm = single_tempo && !map.tempo_segments().empty() ? map.tempo_segments().front().bpm_start : project.bpm;

  // Audio bars are first listed as frame runs (a run that several clips share
  // is read once), the runs are summed, then every addition is made in order.
  std::vector<FrameRun> runs;
  std::unordered_map<FrameRun, std::size_t, FrameRunHash> run_index;
  std::vector<Contribution> adds;
  std::size_t counted = 0;
  for (const Track& track : project.tracks) {
    if (track.kind == TrackKind::bus || track.mute) continue;
    const std::size_t slot = counted++;
    const float g = gain_of_db(track.volume_db);
    for (const Clip& clip : track.clips) {
      if (clip.muted || !(clip.length > 0.0)) continue;
      const double cs = clip.start, ce = clip.start + clip.length;
      const std::int64_t b0 = std::max<std::int64_t>(bar_index(cs), 0);
      const std::int64_t b1 = std::min<std::int64_t>(bar_index(ce - 0.000000001), N - 1);
      if (clip.kind == ClipKind::midi) {
        const double clip_beat = single_tempo ? 0.0 : map.seconds_to_beat(cs);
        for (const Note& note : clip.notes) {
          auto at = [&](double beats) {
            return single_tempo ? cs + beats * 60.0 / bpm : map.beat_to_seconds(clip_beat + beats);
          };
          double ns = at(note.start), ne = std::min(at(note.start + note.length), ce);
          double v = note.velocity / 127.0;
          double w = 0.004 * v * v * static_cast<double>(g) * static_cast<double>(g);
          std::int64_t n0 = std::max<std::int64_t>(bar_index(ns), 0);
          std::int64_t n1 = std::min<std::int64_t>(bar_index(ne - 0.000000001), N - 1);
          for (std::int64_t b = n0; b <= n1; ++b) {
            double s = bar_start[static_cast<std::size_t>(b)], t = bar_start[static_cast<std::size_t>(b) + 1];
            double overlap = std::max(0.0, std::min(ne, t) - std::max(ns, s));
            adds.push_back({slot, static_cast<std::size_t>(b), overlap / (t - s) * w});
          }
        }
        continue;
      }
      if (!clip.asset) continue;
      auto it = assets.find(*clip.asset);
      if (it == assets.end() || !it->second || it->second->channels.empty()) continue;
      const DecodedAudio* audio = it->second.get();
      const std::size_t length = audio->channels[0].size();
      const double c = static_cast<double>(gain_of_db(clip.gain_db)) * g;
      for (std::int64_t b = b0; b <= b1; ++b) {
        double s = bar_start[static_cast<std::size_t>(b)], t = bar_start[static_cast<std::size_t>(b) + 1];
        double t0 = std::max(s, cs), t1 = std::min(t, ce);
        if (!(t0 < t1)) continue;
        auto frame = [&](double x) {
          double f = (x - cs + clip.offset) * rate;
          return f > 0 ? static_cast<std::size_t>(f) : std::size_t{0};
        };
        const FrameRun r{audio, frame(t0), std::min(frame(t1), length)};
        auto [at, fresh] = run_index.try_emplace(r, runs.size());
        if (fresh) runs.push_back(r);
        adds.push_back({slot, static_cast<std::size_t>(b), 0.0, at->second, std::max((t - s) * rate, 1.0), c});
      }
    }
  }
  const std::vector<double> sums = strided_powers(runs);
  std::vector<std::vector<double>> energy(counted, std::vector<double>(static_cast<std::size_t>(N), 0.0));
  for (const Contribution& a : adds) {
    double& e = energy[a.track][a.bar];
    if (a.run == SIZE_MAX) {
      e += a.value;
      continue;
    }
    double sum = sums[a.run];
    sum *= 16.0;
    e += sum / a.bar_frames * a.c * a.c;
  }

  std::vector<double> level(static_cast<std::size_t>(N), -120.0);
  if (!energy.empty())
    for (std::int64_t b = 0; b < N; ++b) {
      double sum = 0.0;
      for (const auto& e : energy) sum += e[static_cast<std::size_t>(b)];
      level[static_cast<std::size_t>(b)] = 10.0 * std::log10(sum + 1e-12);
    }

  struct Candidate {
    std::int64_t bar;
    double score;
  };
  std::vector<Candidate> candidates;
  auto mean = [&](std::int64_t from, std::int64_t to) {
    double s = 0.0;
    for (std::int64_t b = from; b < to; ++b) s += level[static_cast<std::size_t>(b)];
    return s / static_cast<double>(to - from);
  };
  for (std::int64_t Z = 1; Z < N; ++Z) {
    std::int64_t w = std::min({Z, N - Z, std::int64_t{2}});
    double diff = std::fabs(mean(Z, Z + w) - mean(Z - w, Z));
    int changes = 0;
    for (const auto& e : energy) {
      auto all = [&](std::int64_t from, std::int64_t to, bool sounding) {
        for (std::int64_t b = from; b < to; ++b)
          if ((e[static_cast<std::size_t>(b)] > kSilent) != sounding) return false;
        return true;
      };
      if ((all(Z - w, Z, false) && all(Z, Z + w, true)) || (all(Z - w, Z, true) && all(Z, Z + w, false))) ++changes;
    }
    double score = changes + 0.25 * diff;
    if (score >= 1.0) candidates.push_back({Z, score});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  std::vector<std::int64_t> bounds = {0, N};
  for (const Candidate& c : candidates) {
    bool far = std::all_of(bounds.begin(), bounds.end(), [&](std::int64_t b) { return std::llabs(c.bar - b) >= min_bars; });
    if (far) bounds.push_back(c.bar);
  }
  std::sort(bounds.begin(), bounds.end());

  std::vector<SuggestedSection> sections;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    std::int64_t e0 = bounds[i], m = bounds[i + 1];
    SuggestedSection s;
    s.start = bar_start[static_cast<std::size_t>(e0)];
    s.end = std::min(bar_start[static_cast<std::size_t>(m)], std::max(s.start, V));
    s.bar = e0;
    s.bars = m - e0;
    s.energy_db = mean(e0, m);
    for (const auto& e : energy) {
      std::int64_t sounding = 0;
      for (std::int64_t b = e0; b < m; ++b) sounding += e[static_cast<std::size_t>(b)] > kSilent;
      if (sounding * 2 >= s.bars) ++s.tracks_playing;
    }
    sections.push_back(s);
  }
  std::vector<std::string> names = name_sections(sections);
  for (std::size_t i = 0; i < sections.size(); ++i) out.push_back({sections[i], names[i]});
  return out;
}

CommandResult sections_suggest(Engine& engine, const json& args) {
  int min_bars = 4;
  if (args.is_object() && args.contains("min_bars") && args["min_bars"].is_number()) {
    double v = args["min_bars"].get<double>();
    min_bars = std::isnan(v) ? 4 : static_cast<int>(std::clamp(std::trunc(v), 1.0, 64.0));
  }
  std::vector<NamedSection> sections;
  {
    EngineLock lock = lock_project(engine);
    sections = suggest_sections(lock->project, lock->asset_cache, lock->sample_rate, min_bars);
  }
  if (sections.empty()) return fail("the project is empty");
  json rows = json::array();
  for (const NamedSection& s : sections) {
    SuggestedSection shown = s.section;
    shown.bar += 1;
    rows.push_back(section_row(shown, s.name));
  }
  const bool apply = args.is_object() && args.contains("apply") && args["apply"].is_boolean() && args["apply"].get<bool>();
  json out = {{"sections", rows},
              {"applied", apply},
              {"note",
               "Guessed from where clips start and stop and how the level changes bar by bar; the names are a reading "
               "of the energy (the fullest sections are called Chorus). Check them against the song, rename with "
               "marker_set."}};
  if (!apply) return out;
  const bool replace =
      args.contains("replace") && args["replace"].is_boolean() && args["replace"].get<bool>();
  EngineLock lock = lock_project(engine);
  Project snapshot = lock->project.clone();
  Project& project = lock->project;
  if (replace) project.markers.clear();
  for (const NamedSection& s : sections) {
    Marker m;
    m.id = new_id("mk");
    m.name = s.name;
    m.time = s.section.start;
    project.markers.push_back(std::move(m));
  }
  std::stable_sort(project.markers.begin(), project.markers.end(),
                   [](const Marker& a, const Marker& b) { return a.time < b.time; });
  return finish_edit(engine, *lock, std::move(snapshot), CommandResult(out));
}

}  // namespace vornell
