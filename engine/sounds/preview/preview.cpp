// The sound preview: items rendered on a private engine (instruments, kits,
// patterns) or decoded (audio files, catalogue sounds), finished to a level
// and handed to the live engine's preview voice.
#include "engine/sounds/preview/preview.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "engine/assets/decoded_audio.h"
#include "engine/assets/resample.h"
#include "engine/commands/transaction.h"
#include "engine/editing/placement.h"
#include "engine/editing/recording_and_render.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"
#include "engine/sounds/online/catalog.h"
#include "engine/sounds/online/place.h"
#include "engine/sounds/sounds.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

using nlohmann::json;

namespace {

// The one preview engine of the process and the lock that guards its
// creation and every use.
std::mutex g_preview_mutex;
std::shared_ptr<Engine> g_preview_engine;

Engine& preview_engine_locked() {
  if (!g_preview_engine) g_preview_engine = Engine::start(false);
  return *g_preview_engine;
}

struct LiveInputs {
  double bpm = 120;
  std::uint32_t num = 4;
  std::uint32_t den = 4;
  std::string key;
  std::string scale;
  double rate = 48000;
};

LiveInputs live_inputs(Engine& engine) {
  LiveInputs in;
  const std::uint64_t frame = engine.audio ? engine.audio->position.load() : 0;
  EngineLock guard = lock_project(engine);
  const TempoAndMeter tm =
      TempoMap::of(guard->project).tempo_and_meter_at_sample(frame, static_cast<float>(guard->sample_rate));
  in.bpm = tm.bpm;
  in.num = tm.num;
  in.den = tm.den;
  in.key = guard->project.key;
  in.scale = guard->project.scale;
  in.rate = guard->sample_rate;
  return in;
}

double live_rate(Engine& engine) {
  EngineLock guard = lock_project(engine);
  return guard->sample_rate;
}

json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

float peak_of(const std::vector<float>& left, const std::vector<float>& right) {
  float peak = 0.0f;
  for (const std::vector<float>* ch : {&left, &right})
    for (float v : *ch)
      if (!std::isnan(v)) peak = std::max(peak, std::fabs(v));
  return peak;
}

// Removes every track of the preview project, in order.
Status empty_preview_project(Engine& preview) {
  const Project copy = snapshot_project(preview);
  for (const Track& t : copy.tracks) {
    CommandResult r = execute_command(preview, "track_remove", json{{"track", t.id}});
    if (!r) return std::move(r).take_error();
  }
  return {};
}

Status set_preview_tempo(Engine& preview, double bpm, std::uint32_t num, std::uint32_t den) {
  CommandResult r = execute_command(preview, "project_set", json{{"bpm", finite_or_null(bpm)}, {"time_sig", {num, den}}});
  if (!r) return std::move(r).take_error();
  return {};
}

double engine_rate(Engine& e) {
  EngineLock guard = lock_project(e);
  return guard->sample_rate;
}

// The rendered stereo audio at the live rate.
void to_live_rate(StereoAudio& audio, double from, double to) {
  if (std::fabs(from - to) <= 1.0) return;
  std::vector<std::vector<float>> ch = resample_channels({std::move(audio.left), std::move(audio.right)}, from, to);
  audio.left = std::move(ch[0]);
  audio.right = std::move(ch[1]);
}

Result<StereoBuffer> render_on_preview_engine(const SoundItem& item, const LiveInputs& in, double level_db) {
  StereoAudio audio;
  double rate = 0;
  {
    std::lock_guard lock(g_preview_mutex);
    Engine& preview = preview_engine_locked();
    if (Status s = empty_preview_project(preview); !s) return std::move(s).take_error();
    if (Status s = set_preview_tempo(preview, in.bpm, in.num, in.den); !s) return std::move(s).take_error();
    json add = json{{"id", item.id}};
    if (item.kind == "pattern") add["bars"] = 2;
    CommandResult added = execute_command(preview, "sound_add", add);
    if (!added) return std::move(added).take_error();
    const std::string track_id =
        added->contains("track") && (*added)["track"].is_string() ? (*added)["track"].get<std::string>() : std::string();
    const double beat = 60.0 / std::max(in.bpm, 1.0);
    const double bar = double(in.num) * beat * 4.0 / double(in.den == 0 ? 1 : in.den);
    double length = 0;
    if (added->contains("clip") && !(*added)["clip"].is_null()) {
      length = 2 * bar;
    } else {
      const Project copy = snapshot_project(preview);
      const Track* track = copy.find_track(track_id);
      if (track && is_drum_instrument(*track)) {
        Result<std::string> beat_clip = add_starter_beat(preview, track_id);
        if (!beat_clip) return std::move(beat_clip).take_error();
        length = 2 * bar;
      } else {
        json notes = json::array();
        for (const PhraseNote& n : make_preview_phrase(item, in.key, in.scale))
          notes.push_back(json{{"pitch", std::min<int>(n.pitch, 127)},
                               {"start", finite_or_null(n.start * beat)},
                               {"length", finite_or_null(n.length * beat)},
                               {"velocity", n.velocity}});
        CommandResult clip = execute_command(
            preview, "midi_clip_create",
            json{{"track", track_id}, {"start", 0}, {"length", finite_or_null(8 * beat)}, {"notes", notes}});
        if (!clip) return std::move(clip).take_error();
        length = 8 * beat;
      }
    }
    Result<StereoAudio> rendered = render_range(preview, std::nullopt, 0.0, std::min(length + 1.5, 12.0));
    if (!rendered) return std::move(rendered).take_error();
    audio = std::move(*rendered);
    rate = engine_rate(preview);
  }
  to_live_rate(audio, rate, in.rate);
  return finish_preview_buffer(std::move(audio.left), std::move(audio.right), in.rate, level_db, true);
}

StereoBuffer first_frames(const std::vector<std::vector<float>>& channels, size_t limit, double rate, double level_db) {
  const std::vector<float>& first = channels.front();
  const std::vector<float>& second = second_or_only_channel(channels);
  const size_t n = std::min(first.size(), limit);
  std::vector<float> left(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<float> right(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(std::min(n, second.size())));
  return finish_preview_buffer(std::move(left), std::move(right), rate, level_db, false);
}

size_t seconds_frames(double seconds, double rate) {
  const double f = std::floor(seconds * rate);
  return f > 0 ? static_cast<size_t>(f) : 0;
}

Result<StereoBuffer> render_audio_preview(Engine& engine, const SoundItem& item, const LiveInputs& in, double level_db) {
  SharedAudio audio;
  std::string path;
  if (item.id.rfind("asset:", 0) == 0) {
    const std::string asset_id = item.id.substr(6);
    {
      EngineLock guard = lock_project(engine);
      auto it = guard->asset_cache.find(asset_id);
      if (it == guard->asset_cache.end() || !it->second) return fail("that audio is not loaded");
      audio = it->second;
    }
    EngineLock guard = lock_project(engine);
    auto rec = guard->project.assets.find(asset_id);
    if (rec != guard->project.assets.end()) path = rec->second.path;
  } else {
    path = item.id.rfind("file:", 0) == 0 ? item.id.substr(5) : item.id;
    Result<std::pair<SharedAudio, double>> loaded = load_audio_resampled(path, in.rate);
    if (!loaded) return std::move(loaded).take_error();
    audio = loaded->first;
  }
  if (!audio || audio->channels.empty()) return fail("that audio is not loaded");
  const double frames = static_cast<double>(audio->frames());
  if (frames / in.rate <= 45.0 && !path.empty()) {
    if (std::optional<StereoBuffer> fitted = render_stretched_preview(path, in.bpm, in.num, in.den, in.rate))
      return finish_preview_buffer(std::move(fitted->left), std::move(fitted->right), in.rate, level_db, false);
  }
  return first_frames(audio->channels, seconds_frames(30.0, in.rate), in.rate, level_db);
}

Result<StereoBuffer> render_catalog_preview(Engine& engine, const SoundItem& item, const LiveInputs& in,
                                            double level_db) {
  std::optional<CatalogEntry> entry = find_catalog_entry(item.id);
  if (!entry) return fail("that sound is no longer in the library");
  std::optional<std::string> file;
  if (item.kind == "sample") {
    file = preferred_audio_file(*entry);
  } else {
    for (const auto& [label, p] : entry->files)
      if (label == "wav") {
        file = p;
        break;
      }
  }
  if (!file) file = entry->audio;
  if (!file) return fail("that sound has nothing to play");
  Result<std::filesystem::path> local = download_sound(*file);
  if (!local) return std::move(local).take_error();
  if (item.kind == "sample") {
    Result<std::pair<SharedAudio, double>> loaded = load_audio_resampled(*local, in.rate);
    if (!loaded) return std::move(loaded).take_error();
    return first_frames(loaded->first->channels, seconds_frames(10.0, in.rate), in.rate, level_db);
  }
  SoundItem audio_item = item;
  audio_item.id = "file:" + local->string();
  audio_item.kind = "audio";
  return render_sound_preview(engine, audio_item, level_db);
}

}  // namespace

bool is_drum_instrument(const Track& track) {
  return track.instrument && track.instrument->kind != PluginKind::external &&
         (track.instrument->type == "pandrel" || track.instrument->type == "drums");
}

StereoBuffer finish_preview_buffer(std::vector<float> left, std::vector<float> right, double rate, double level_db,
                                   bool normalize) {
  const size_t n = std::min(left.size(), right.size());
  left.resize(n);
  right.resize(n);
  const float peak = peak_of(left, right);
  const double clamped = std::clamp(std::isnan(level_db) ? -6.0 : level_db, -40.0, 0.0);
  float gain = std::pow(10.0f, static_cast<float>(clamped) / 20.0f);
  if (normalize && peak > 1e-5f)
    gain = gain / peak;
  else if (peak * gain > 0.98f)
    gain = 0.98f / peak;
  const size_t fi = std::min(seconds_frames(0.004, rate), n / 2);
  const size_t fo = std::min(seconds_frames(0.03, rate), n / 2);
  for (size_t i = 0; i < n; ++i) {
    float g = i < fi ? gain * static_cast<float>(i) / static_cast<float>(fi) : gain;
    if (n - i <= fo) g = g * static_cast<float>(n - i) / static_cast<float>(fo);
    left[i] *= g;
    right[i] *= g;
  }
  return StereoBuffer{std::move(left), std::move(right)};
}

Result<StereoBuffer> render_sound_preview(Engine& engine, const SoundItem& item, double level_db) {
  const LiveInputs in = live_inputs(engine);
  if (item.kind == "sample" || item.kind == "loop" || item.kind == "midi")
    return render_catalog_preview(engine, item, in, level_db);
  if (item.kind == "audio") return render_audio_preview(engine, item, in, level_db);
  if (!item.previewable) {
    if (item.kind == "effect" || item.kind == "effect_preset" || item.kind == "chain")
      return fail("'" + item.name + "' is an effect: add it to a track to hear it (sound_add), undo takes it off again");
    return fail("'" + item.name + "' cannot be auditioned without loading it \u2014 add it to a track");
  }
  return render_on_preview_engine(item, in, level_db);
}

std::optional<StereoBuffer> render_stretched_preview(const std::string& path, double bpm, std::uint32_t num,
                                                     std::uint32_t den, double live) {
  std::lock_guard lock(g_preview_mutex);
  Engine& preview = preview_engine_locked();
  if (!empty_preview_project(preview)) return std::nullopt;
  if (!set_preview_tempo(preview, bpm, num, den)) return std::nullopt;
  std::optional<StereoBuffer> out;
  CommandResult added = execute_command(preview, "sound_add", json{{"id", "file:" + path}, {"fit", "tempo"}});
  if (added && added->contains("stretched") && (*added)["stretched"] == json(true)) {
    const std::string clip_id =
        added->contains("clip") && (*added)["clip"].is_string() ? (*added)["clip"].get<std::string>() : std::string();
    std::optional<double> length;
    {
      EngineLock guard = lock_project(preview);
      Result<Clip*> clip = find_clip_mut(*guard, clip_id);
      if (clip) length = (*clip)->length;
    }
    if (length) {
      Result<StereoAudio> rendered = render_range(preview, std::nullopt, 0.0, std::min(*length, 30.0));
      if (rendered) {
        to_live_rate(*rendered, engine_rate(preview), live);
        out = StereoBuffer{std::move(rendered->left), std::move(rendered->right)};
      }
    }
  }
  if (added) {
    (void)empty_preview_project(preview);
    (void)clear_assets(preview);
  }
  return out;
}

CommandResult sound_preview_command(Engine& engine, const json& args) {
  if (!args.is_object() || !args.contains("id") || !args["id"].is_string()) return fail("missing 'id'");
  Result<SoundItem> item = find_library_item(engine, args["id"].get<std::string>());
  if (!item) return std::move(item).take_error();
  double level_db = -6.0;
  if (auto it = args.find("level_db"); it != args.end() && it->is_number()) level_db = it->get<double>();
  Result<StereoBuffer> buffer = render_sound_preview(engine, *item, level_db);
  if (!buffer) return std::move(buffer).take_error();
  const double rate = live_rate(engine);
  const float peak = peak_of(buffer->left, buffer->right);
  const size_t frames = buffer->left.size();
  if (engine.audio) {
    PreviewPlayer& voice = engine.audio->preview;
    if (voice.count_in.load()) return fail("a count-in is running");
    voice.play(std::make_shared<const StereoBuffer>(std::move(*buffer)), false);
  }
  json out = json::object();
  out["previewing"] = item->name;
  out["id"] = item->id;
  const double seconds = std::round(static_cast<double>(frames) / rate * 100.0) / 100.0;
  out["seconds"] = finite_or_null(seconds);
  if (peak <= 1e-9f) {
    out["peak_db"] = -180.0;
  } else {
    out["peak_db"] = finite_or_null(std::round(20.0 * std::log10(static_cast<double>(peak)) * 10.0) / 10.0);
  }
  return out;
}

std::shared_ptr<Engine> preview_engine_if_started() {
  std::lock_guard lock(g_preview_mutex);
  return g_preview_engine;
}

void stop_preview_engine() {
  std::shared_ptr<Engine> engine;
  {
    std::lock_guard lock(g_preview_mutex);
    engine = std::move(g_preview_engine);
  }
  engine.reset();  // joins its threads here, outside the preview lock
}

}  // namespace vornell
