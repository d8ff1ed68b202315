#pragma once
// Songs built in memory for the export render tests, and running one export
// on them the way the export command does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/decoded_audio.h"
#include "engine/export/commands.h"
#include "engine/export/job.h"
#include "engine/export/render.h"
#include "engine/export/writer.h"
#include "export_support.h"

namespace vornell::exporttest {

struct Song {
  Project project = Project::create("Song", 48000);
  AssetCache assets;

  // An asset of the samples on both channels.
  std::string audio(const std::vector<float>& samples) {
    auto decoded = std::make_shared<DecodedAudio>();
    decoded->channels = {samples, samples};
    decoded->sample_rate = 48000.0;
    const std::string id = "ast_" + std::to_string(assets.size());
    assets[id] = decoded;
    return id;
  }
  Track& track(const std::string& name, TrackKind kind = TrackKind::audio) {
    project.tracks.push_back(Track::create(kind, name, project.tracks.size()));
    return project.tracks.back();
  }
  Track& find(const std::string& name) {
    for (Track& t : project.tracks.edit())
      if (t.name == name) return t;
    throw std::runtime_error("no track " + name);
  }
  static Clip& clip(Track& t, const std::string& asset, double start, double length) {
    Clip c = Clip::new_audio("clip", asset, start, length);
    t.clips.push_back(c);
    return t.clips.back();
  }
  static Plugin device(const std::string& type, std::map<std::string, double> params = {}) {
    static int n = 0;
    Plugin p;
    p.id = "fx_" + type + "_" + std::to_string(++n);
    p.type = type;
    p.name = type;
    p.params = std::move(params);
    return p;
  }
};

struct Exported {
  std::shared_ptr<ExportJob> job;
  Result<nlohmann::json> result = fail("not run");
};

inline Exported export_song(const Song& song, const std::string& command, const nlohmann::json& args,
                            std::shared_ptr<ExportPluginHost> host = {}, ExportInstances live = {}) {
  Exported out;
  Result<ExportRequest> request = export_range(command, args, song.project);
  if (!request) {
    out.result = std::move(request).take_error();
    return out;
  }
  out.job = std::make_shared<ExportJob>(1, export_kind_name(request->kind));
  ExportSession session{song.project, song.assets, std::move(live), 48000.0, std::move(host)};
  run_export_job(*request, std::move(session), *out.job);
  std::lock_guard<std::mutex> lock(out.job->mutex);
  out.result = *out.job->outcome;
  return out;
}

inline DecodedAudio read_audio(const std::filesystem::path& path) {
  Result<DecodedAudio> d = decode_audio_file(path, 1u << 28);
  EXPECT_TRUE(d.ok()) << path << ": " << (d.ok() ? "" : d.error());
  return d.ok() ? std::move(*d) : DecodedAudio{};
}

}  // namespace vornell::exporttest
