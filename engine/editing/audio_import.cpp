// clip_import: one audio file onto an audio track.
#include "engine/editing/audio_import.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "engine/commands/args.h"
#include "engine/commands/transaction.h"
#include "engine/core/paths.h"
#include "engine/editing/commands.h"
#include "engine/editing/support.h"
#include "engine/model/document.h"
#include "engine/runtime/engine.h"

namespace vornell {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const Asset* asset_with_path(const Project& project, const std::string& path) {
  for (const auto& [id, asset] : project.assets)
    if (asset.path == path) return &asset;
  return nullptr;
}

}  // namespace

PreparedImport prepare_import(Engine& engine, const std::string& path_text) {
  PreparedImport out;
  out.path = expand_home(path_text);
  {
    EngineLock guard = lock_project(engine);
    out.rate = guard->sample_rate;
    if (asset_with_path(guard->project, out.path)) return out;
  }
  std::error_code ec;
  fs::file_status status = fs::status(out.path, ec);
  if (ec || !fs::exists(status)) {
    out.decoded = Result<std::pair<SharedAudio, double>>(
        fail("cannot open " + out.path + ": " + (ec ? ec.message() : std::string("No such file or directory"))));
    return out;
  }
  if (!fs::is_regular_file(status)) {
    out.decoded = Result<std::pair<SharedAudio, double>>(fail("cannot open " + out.path + ": not a regular file"));
    return out;
  }
  std::uintmax_t size = fs::file_size(out.path, ec);
  if (!ec && size > kMaxImportFileBytes) {
    out.decoded = Result<std::pair<SharedAudio, double>>(
        fail("cannot open " + out.path + ": the file is larger than 2 GiB"));
    return out;
  }
  out.decoded = load_audio_resampled(out.path, out.rate);
  return out;
}

Result<std::string> import_prepared(EngineState& state, Project& project, const PreparedImport& prepared) {
  if (const Asset* existing = asset_with_path(project, prepared.path)) return existing->id;
  if (!prepared.decoded) return fail("cannot open " + prepared.path + ": the project changed while it was read; try again");
  if (!prepared.decoded->ok()) return fail(prepared.decoded->error());
  if (std::fabs(prepared.rate - state.sample_rate) > 0.5)
    return fail("the audio device changed rate while " + prepared.path + " was read; try again");
  const auto& [audio, file_rate] = prepared.decoded->value();
  Asset asset;
  asset.id = new_id("ast");
  std::string stem = editing::file_stem_name(prepared.path);
  asset.name = stem.empty() ? "audio" : stem;
  asset.path = prepared.path;
  asset.channels = static_cast<std::uint32_t>(audio->channels.size());
  asset.sample_rate = file_rate;
  asset.frames = audio->frames();
  asset.duration = static_cast<double>(asset.frames) / state.sample_rate;
  if (std::optional<std::string> early = ended_early_warning(*audio)) state.warnings.push_back(*early);
  state.asset_cache[asset.id] = audio;
  std::string id = asset.id;
  project.assets[id] = std::move(asset);
  return id;
}

namespace editing {

CommandResult clip_import(Engine& engine, const json& args) {
  // The file is read and decoded here, before the edit takes the engine lock;
  // the edit reports its errors in the order of its own checks.
  std::optional<PreparedImport> prepared;
  if (std::optional<std::string> path = arg_str_opt(args, "path")) prepared = prepare_import(engine, *path);
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    std::string track_id;
    if (std::optional<std::string> track = arg_str_opt(a, "track")) {
      Result<std::string> id = resolve_track_id(project, *track);
      if (!id) return std::move(id).take_error();
      track_id = *id;
    } else {
      Result<std::string> path = arg_str(a, "path");
      if (!path) return std::move(path).take_error();
      std::string name = file_stem_name(*path);
      Track t = Track::create(TrackKind::audio, name.empty() ? "Audio" : name, project.tracks.size());
      track_id = t.id;
      project.tracks.push_back(std::move(t));
    }
    if (project.find_track(track_id)->kind != TrackKind::audio) return fail("audio files go on audio tracks");
    Result<std::string> path = arg_str(a, "path");
    if (!path) return std::move(path).take_error();
    Result<std::string> asset_id = import_prepared(engine.state, project, *prepared);
    if (!asset_id) return std::move(asset_id).take_error();
    const Asset& asset = project.assets.at(*asset_id);
    double start = 0;
    if (std::optional<double> s = arg_number_opt(a, "start")) start = std::max(*s, 0.0);
    Clip clip = Clip::new_audio(asset.name, *asset_id, start, asset.duration);
    json out = serialize_clip(clip);
    project.find_track(track_id)->clips.push_back(std::move(clip));
    return out;
  });
}

}  // namespace editing
}  // namespace vornell
