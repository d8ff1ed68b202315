#include "engine/runtime/recording.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "engine/commands/args.h"
#include "engine/commands/runtime_sync.h"
#include "engine/commands/transaction.h"
#include "engine/graph/graph.h"
#include "engine/io/midi_ports.h"
#include "engine/library/library_state.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

using nlohmann::json;

void RecordCapture::append_samples(const float* data, std::size_t count) {
  while (count > 0) {
    if (samples.empty() || samples.back().size() == kChunkSamples) {
      samples.emplace_back();
      samples.back().reserve(kChunkSamples);
    }
    std::vector<float>& chunk = samples.back();
    const std::size_t n = std::min(count, kChunkSamples - chunk.size());
    chunk.insert(chunk.end(), data, data + n);
    data += n;
    count -= n;
  }
}

std::size_t RecordCapture::sample_count() const {
  return samples.empty() ? 0 : (samples.size() - 1) * kChunkSamples + samples.back().size();
}

float RecordCapture::sample(std::size_t index) const {
  return samples[index / kChunkSamples][index % kChunkSamples];
}

std::vector<RecordTarget> collect_record_targets(const Project& project) {
  std::vector<RecordTarget> out;
  for (const Track& t : project.tracks)
    if (t.armed) out.push_back(RecordTarget{t.id, t.input, t.kind, t.name});
  return out;
}

std::uint64_t device_latency_frames(std::uint32_t output_us, std::uint32_t input_us, double rate) {
  const double frames = (double(output_us) + double(input_us)) / 1'000'000.0 * rate;
  if (!(frames > 0.0)) return 0;
  if (frames >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(frames);
}

void drain_recording(AudioShared& audio, RecordingSlot& slot) {
  std::lock_guard slot_lock(slot.mutex);
  RecordCapture* capture = slot.capture.get();
  {
    std::lock_guard lock(audio.capture_reader_mutex);
    if (audio.capture_reader && *audio.capture_reader) {
      RingReader<float>& reader = *audio.capture_reader;
      std::size_t avail = reader.size();
      float buffer[1024];
      while (avail > 0) {
        std::size_t n = 0;
        while (n < std::min<std::size_t>(avail, 1024) && reader.pop(buffer[n])) ++n;
        if (n == 0) break;
        if (capture) capture->append_samples(buffer, n);
        avail -= n;
      }
    }
  }
  std::lock_guard midi_lock(audio.midi_capture_reader_mutex);
  CapturedMidi event;
  while (audio.midi_capture_reader.pop(event))
    if (capture) capture->midi_events.push_back(event);
  std::lock_guard mark_lock(audio.loop_mark_reader_mutex);
  std::uint64_t mark = 0;
  while (audio.loop_mark_reader.pop(mark))
    if (capture) capture->loop_marks.push_back(mark);
}

bool recording_in_progress(Engine& engine) {
  if (engine.audio && engine.audio->recording.load()) return true;
  std::lock_guard lock(engine.recording->mutex);
  return engine.recording->capture != nullptr;
}

CommandResult start_recording(Engine& engine, const json& args) {
  AudioShared& audio = *engine.audio;
  {
    // A second start would otherwise throw away what the first captured.
    std::lock_guard lock(engine.recording->mutex);
    if (engine.recording->capture) return fail("already recording — transport_stop ends the take");
  }
  std::uint64_t input_channels = 0;
  json names = json::array();
  {
    EngineLock state = lock_project(engine);
    bool audio_armed = false;
    for (const Track& t : state->project.tracks) {
      if (!t.armed || t.kind == TrackKind::bus) continue;
      names.push_back(t.name);
      if (t.kind == TrackKind::audio) audio_armed = true;
    }
    if (names.empty()) return fail("no track is armed — arm a track first (track_set armed=true)");
    input_channels = audio.input_channels.load();
    if (audio_armed && input_channels == 0)
      return fail("no audio input is open — pick an input with audio_configure");
  }

  drain_recording(audio, *engine.recording);
  const std::uint64_t start = audio.position.load();

  const json options = args.is_object() ? args : json::object();
  const bool takes = arg_bool(options, "takes").value_or(true);
  const bool defer = arg_bool(options, "defer").value_or(false);
  const std::optional<std::string> midi = arg_str_opt(options, "midi");
  const bool merge = midi && (*midi == "overdub" || *midi == "merge");

  std::shared_ptr<Graph> graph = audio.load_graph();
  const bool loop_takes = takes && graph && graph->loop_enabled && start < graph->loop_end;
  audio.loop_takes.exchange(loop_takes);

  {
    auto capture = std::make_shared<RecordCapture>();
    capture->loop_takes = loop_takes;
    capture->loop_start = graph ? graph->loop_start : 0;
    capture->loop_end = graph ? graph->loop_end : 0;
    capture->start_frame = start;
    capture->input_channels = input_channels;
    capture->takes = takes;
    capture->midi_merge = merge;
    std::lock_guard lock(engine.recording->mutex);
    engine.recording->capture = std::move(capture);
  }
  if (!defer) {
    audio.recording.exchange(true);
    audio.playing.exchange(true);
  }
  {
    // The live view of the take: only whether one is being recorded.
    auto take = std::make_shared<LiveTake>();
    take->active = true;
    std::lock_guard lock(engine.live_take->mutex);
    engine.live_take->take = std::move(take);
  }
  json out = json::object();
  out["recording"] = true;
  out["tracks"] = std::move(names);
  out["loop_takes"] = loop_takes;
  return out;
}

std::optional<Clip> midi_take_clip(const std::vector<CapturedMidi>& events, const MidiTakeInput& in,
                                   const TempoMap& tempo, const std::string& track_name) {
  const double rate = in.sample_rate > 0.0 ? in.sample_rate : 48000.0;
  const double start_secs = double(in.start_frame) / rate;
  const auto& segments = tempo.tempo_segments();
  const bool single = segments.size() == 1 && segments[0].bpm_start == segments[0].bpm_end;
  const double spb = single ? 60.0 / segments[0].bpm_start : 0.0;
  const double start_beat = single ? 0.0 : tempo.seconds_to_beat(start_secs);
  auto beat_of = [&](double secs) {
    return single ? (secs - start_secs) / spb : tempo.seconds_to_beat(secs) - start_beat;
  };

  std::uint64_t last = in.start_frame;
  struct Open {
    double start;
    std::uint8_t velocity;
  };
  std::map<std::uint8_t, Open> open;
  std::vector<Note> notes;
  std::vector<Ctl> ctls;
  for (const CapturedMidi& e : events) {
    if (in.port != kAnyMidiPort && e.port != in.port) continue;
    if (in.channel != 0 && (e.status & 0x0F) != in.channel - 1) continue;
    last = std::max(last, e.time);
    const std::uint64_t rel = e.time > in.start_frame + in.graph_latency ? e.time - in.start_frame - in.graph_latency : 0;
    const double beat = beat_of(double(rel) / rate + start_secs);
    const std::uint8_t kind = e.status >> 4;
    if (e.status >= 0xF0) continue;
    if (kind == 0x9 && e.data2 > 0) {
      open[e.data1] = Open{beat, e.data2};
    } else if (kind == 0x8 || kind == 0x9) {
      auto it = open.find(e.data1);
      if (it == open.end()) continue;
      Note n;
      n.pitch = e.data1;
      n.velocity = it->second.velocity;
      n.start = it->second.start;
      n.length = std::max(beat - it->second.start, 0.02);
      notes.push_back(n);
      open.erase(it);
    } else if (kind == 0xB && e.data1 < 120) {
      ctls.push_back(Ctl{beat, e.data1, static_cast<std::uint16_t>(e.data2 & 0x7F)});
    } else if (kind == 0xD) {
      ctls.push_back(Ctl{beat, 129, static_cast<std::uint16_t>(e.data1 & 0x7F)});
    } else if (kind == 0xE) {
      ctls.push_back(Ctl{beat, 128, static_cast<std::uint16_t>((e.data2 * 128 + e.data1) & 0x3FFF)});
    }
  }
  const double end_beat = beat_of(double(last > in.start_frame ? last - in.start_frame : 0) / rate + start_secs);
  for (const auto& [pitch, o] : open) {
    Note n;
    n.pitch = pitch;
    n.velocity = o.velocity;
    n.start = o.start;
    n.length = std::max(end_beat - o.start, 0.1);
    notes.push_back(n);
  }
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
  if (notes.empty() && ctls.empty()) return std::nullopt;
  double reach = 0.0;
  for (const Note& n : notes) reach = std::max(reach, n.start + n.length);
  for (const Ctl& c : ctls) reach = std::max(reach, c.at);
  const double length_beats = std::max(std::ceil(reach), 1.0);
  const double end_secs = single ? start_secs + length_beats * spb
                                 : tempo.beat_to_seconds(tempo.seconds_to_beat(start_secs) + length_beats);
  Clip clip = Clip::new_midi(track_name + " take", start_secs, end_secs - start_secs, std::move(notes));
  clip.ctl = std::move(ctls);
  return clip;
}

namespace {

json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Until takes are built, a recording that wrapped the loop keeps its last
// pass, placed at the loop start, as the plain clip.
void keep_last_pass(RecordCapture& capture) {
  if (!capture.loop_takes || capture.loop_marks.empty()) return;
  const std::uint64_t mark = capture.loop_marks.back();
  const std::size_t ch = static_cast<std::size_t>(capture.input_channels);
  const std::size_t total = capture.sample_count();
  const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(mark) * ch, total);
  RecordCapture pass;
  std::vector<float> buffer;
  buffer.reserve(4096);
  for (std::size_t i = from; i < total; i += 4096) {
    buffer.clear();
    for (std::size_t k = i; k < std::min(total, i + 4096); ++k) buffer.push_back(capture.sample(k));
    pass.append_samples(buffer.data(), buffer.size());
  }
  capture.samples = std::move(pass.samples);
  const std::uint64_t wrap_time = capture.start_frame + mark;
  std::vector<CapturedMidi> kept;
  for (CapturedMidi e : capture.midi_events) {
    if (e.time < wrap_time) continue;
    e.time = e.time - wrap_time + capture.loop_start;
    kept.push_back(e);
  }
  capture.midi_events = std::move(kept);
  capture.start_frame = capture.loop_start;
  capture.loop_marks.clear();
}

}  // namespace

Result<std::vector<RecordTarget>> finish_recording(Project&, const RecordCapture&, std::uint64_t, std::uint64_t,
                                                   std::vector<RecordTarget> targets, json&) {
  return targets;
}

CommandResult stop_recording(Engine& engine) {
  AudioShared& audio = *engine.audio;
  audio.recording.exchange(false);
  audio.playing.exchange(false);
  audio.reset_request.exchange(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  drain_recording(audio, *engine.recording);
  {
    std::lock_guard lock(engine.live_take->mutex);
    if (engine.live_take->take) engine.live_take->take->active = false;
  }
  std::shared_ptr<RecordCapture> capture;
  {
    std::lock_guard lock(engine.recording->mutex);
    capture = std::move(engine.recording->capture);
    engine.recording->capture.reset();
  }
  if (!capture) return json{{"clips", json::array()}};
  keep_last_pass(*capture);

  EngineLock guard = lock_project(engine);
  EngineState& state = *guard;
  const double rate = state.sample_rate;
  Project before = state.project.clone();
  std::shared_ptr<Graph> graph = audio.load_graph();
  const std::uint64_t graph_latency = graph ? graph->graph_latency : 0;
  const std::uint64_t device_latency =
      device_latency_frames(audio.output_latency_us.load(), audio.input_latency_us.load(), rate);
  const std::uint64_t compensation = device_latency + graph_latency;
  const std::uint64_t ch = capture->input_channels;
  const std::uint64_t frames = ch == 0 ? 0 : capture->sample_count() / ch;
  const double start_secs = double(capture->start_frame) / rate;

  const std::string folder = project_audio_dir(engine, state.project).string();
  const TempoMap tempo = TempoMap::of(state.project);
  json clips = json::array();
  Result<std::vector<RecordTarget>> remaining = finish_recording(
      state.project, *capture, compensation, graph_latency, collect_record_targets(state.project), clips);
  if (!remaining) {
    state.project = std::move(before);
    return std::move(remaining).take_error();
  }
  for (const RecordTarget& target : *remaining) {
    Track* track = state.project.find_track(target.id);
    if (!track) continue;
    if (target.kind == TrackKind::audio) {
      if (compensation > UINT64_MAX - 64 || frames <= compensation + 64) continue;
      std::vector<std::size_t> chosen;
      for (std::uint64_t c : target.input) {
        if (c < ch && chosen.size() < 2) chosen.push_back(static_cast<std::size_t>(c));
      }
      if (chosen.empty()) {
        state.warnings.push_back(track->name + ": input channel not available on this device");
        continue;
      }
      std::vector<std::vector<float>> buffers(chosen.size());
      for (std::size_t b = 0; b < chosen.size(); ++b) {
        buffers[b].resize(static_cast<std::size_t>(frames - compensation));
        std::size_t index = static_cast<std::size_t>(compensation * ch) + chosen[b];
        for (float& v : buffers[b]) {
          v = capture->sample(index);
          index += static_cast<std::size_t>(ch);
        }
      }
      const std::string name = track->name + " take " + std::to_string(track->clips.size() + 1);
      Result<std::string> asset = add_rendered_asset(state, name, buffers, folder);
      if (!asset) {
        // Nothing half-made stays behind outside the undo history.
        state.project = std::move(before);
        state.warnings.clear();
        return std::move(asset).take_error();
      }
      track = state.project.find_track(target.id);
      auto found = state.project.assets.find(*asset);
      const double length = found != state.project.assets.end() ? found->second.duration : 0.0;
      Clip clip = Clip::new_audio(name, *asset, start_secs, length);
      json entry = json::object();
      entry["track"] = track->id;
      entry["clip"] = clip.id;
      entry["length"] = finite_or_null(length);
      track->clips.push_back(std::move(clip));
      clips.push_back(std::move(entry));
    } else if (target.kind == TrackKind::instrument) {
      MidiTakeInput in;
      in.port = track->midi_in && !track->midi_in->empty() ? midi_port_index(*track->midi_in) : kAnyMidiPort;
      in.channel = std::min<std::uint8_t>(track->midi_ch, 16);
      in.start_frame = capture->start_frame;
      in.graph_latency = graph_latency;
      in.sample_rate = rate;
      std::optional<Clip> clip = midi_take_clip(capture->midi_events, in, tempo, track->name);
      if (!clip) continue;
      json entry = json::object();
      entry["track"] = track->id;
      entry["clip"] = clip->id;
      entry["notes"] = clip->notes.size();
      entry["controllers"] = clip->ctl.size();
      track->clips.push_back(std::move(*clip));
      clips.push_back(std::move(entry));
    }
  }

  if (!state.project.eq(before)) {
    push_undo_snapshot(state, std::move(before));
    state.redo.clear();
    state.last_gesture.reset();
  }
  apply_project(state, audio);
  publish_state(engine, state);

  json out = json::object();
  out["clips"] = std::move(clips);
  out["latency_compensated_samples"] = compensation;
  out["plugin_latency_samples"] = graph_latency;
  return out;
}

}  // namespace vornell
