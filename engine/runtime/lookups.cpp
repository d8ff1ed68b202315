#include "engine/runtime/lookups.h"

#include <glib.h>

#include <memory>

#include "engine/assets/wav_writer.h"
#include "engine/commands/args.h"
#include "engine/commands/text.h"
#include "engine/core/paths.h"

namespace vornell {

std::vector<const Plugin*> track_devices(const Track& track) {
  std::vector<const Plugin*> list;
  if (track.instrument) list.push_back(&*track.instrument);
  if (track.midi_fx) list.push_back(&*track.midi_fx);
  for (const Plugin& device : track.chain) list.push_back(&device);
  return list;
}

namespace {

bool is_letter_or_digit(gunichar c) {
  if (g_unichar_isalpha(c)) return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<const Clip*> find_clip(const EngineState& state, const std::string& clip_id) {
  for (const Track& track : state.project.tracks) {
    for (const Clip& clip : track.clips) {
      if (clip.id == clip_id) return &clip;
    }
  }
  return fail("no clip '" + clip_id + "'");
}

Result<Clip*> find_clip_mut(EngineState& state, const std::string& clip_id) {
  // Found read-only, so only the clip and its track become private.
  const Project& seen = state.project;
  for (std::size_t t = 0; t < seen.tracks.size(); ++t) {
    const PieceList<Clip>& clips = seen.tracks[t].clips;
    for (std::size_t c = 0; c < clips.size(); ++c)
      if (clips[c].id == clip_id) return &state.project.tracks[t].clips[c];
  }
  return fail("no clip '" + clip_id + "'");
}

Result<Plugin> find_plugin_on_target(const EngineState& state, const std::string& target,
                                     const std::string& device) {
  const Project& project = state.project;
  std::vector<const Plugin*> list;
  const Plugin* instrument = nullptr;
  if (target == "master") {
    for (const Plugin& p : project.master.chain) list.push_back(&p);
  } else {
    Result<std::string> id = resolve_track_id(project, target);
    if (!id.ok()) return fail(id.error());
    const Track* track = project.find_track(id.value());
    if (track == nullptr) return fail("no track '" + target + "'");
    list = track_devices(*track);
    if (track->instrument) instrument = &*track->instrument;
  }

  const std::string wanted = cmdtext::lower(device);
  if (wanted == "instrument" && instrument != nullptr) return *instrument;
  for (const Plugin* p : list) {
    if (p->id == device) return *p;
  }
  for (const Plugin* p : list) {
    if (cmdtext::lower(p->type) == wanted || cmdtext::lower(p->name) == wanted) return *p;
  }
  std::string there;
  for (const Plugin* p : list) {
    if (!there.empty()) there += ", ";
    there += p->name + " (" + p->id + ")";
  }
  return fail("no plugin '" + device + "' on " + target + ". There: " + there);
}

std::vector<const Plugin*> all_plugins(const Project& project) {
  std::vector<const Plugin*> list;
  for (const Track& track : project.tracks) {
    for (const Plugin* p : track_devices(track)) list.push_back(p);
  }
  for (const Plugin& p : project.master.chain) list.push_back(&p);
  return list;
}

std::string rendered_asset_stem(const std::string& name) {
  // Well inside the 255 bytes a file name may have, with room for the id.
  constexpr size_t kMaxStemBytes = 128;
  std::string stem;
  const char* p = name.c_str();
  const char* end = p + name.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      if (stem.size() + 1 > kMaxStemBytes) break;
      stem += '_';  // a byte that is not UTF-8 is neither letter nor digit
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
    // A stem never starts with "-", so a file name is never read as an
    // option by a program it is handed to.
    if ((c == '-' && !stem.empty()) || is_letter_or_digit(c)) {
      if (stem.size() + static_cast<size_t>(next - p) > kMaxStemBytes) break;
      stem.append(p, next);
    } else {
      if (stem.size() + 1 > kMaxStemBytes) break;
      stem += '_';
    }
    p = next;
  }
  return stem;
}

Result<std::string> add_rendered_asset(EngineState& state, const std::string& name,
                                       const std::vector<std::vector<float>>& channels,
                                       const std::string& folder) {
  if (channels.empty()) return fail("no audio to store for '" + name + "'");
  const std::string id = new_id("ast");
  const std::filesystem::path path =
      std::filesystem::path(folder) / (rendered_asset_stem(name) + "_" + id + ".wav");
  Status written = write_wav_file(path, channels, state.sample_rate, 32);
  if (!written.ok()) return fail(written.error());

  Asset asset;
  asset.id = id;
  asset.name = name;
  asset.path = path.string();
  asset.channels = static_cast<std::uint32_t>(channels.size());
  asset.sample_rate = state.sample_rate;
  asset.frames = channels.front().size();
  asset.duration = state.sample_rate > 0 ? static_cast<double>(asset.frames) / state.sample_rate : 0.0;
  state.project.assets[id] = asset;

  auto audio = std::make_shared<DecodedAudio>();
  audio->channels = channels;
  audio->sample_rate = state.sample_rate;
  state.asset_cache[id] = std::move(audio);
  return id;
}

std::string normalize_folder_path(const std::string& path) {
  std::string out = expand_home(path);
  while (!out.empty() && (out.back() == '/' || out.back() == '\\')) out.pop_back();
  return out;
}

}  // namespace vornell
