// note_preview: the command, the per-engine queue and its catalogue entry.
#include "engine/editing/note_preview.h"

#include <algorithm>
#include <thread>

#include "engine/commands/args.h"
#include "engine/editing/commands.h"
#include "engine/editing/editing.h"
#include "engine/editing/support.h"
#include "engine/graph/graph.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/engine.h"

namespace vornell {

using nlohmann::json;

void NotePreviewQueue::lock() {
  while (!try_lock()) std::this_thread::yield();
}

void NotePreviewQueue::erase_at(std::size_t i) {
  for (std::size_t j = i + 1; j < count_; ++j) slots_[j - 1] = slots_[j];
  --count_;
}

NotePreviewQueue::Push NotePreviewQueue::push(std::string_view track_id, std::uint8_t pitch, std::uint8_t velocity) {
  Slot slot;
  slot.track_len = static_cast<std::uint8_t>(std::min(track_id.size(), kMaxTrackId));
  std::copy_n(track_id.data(), slot.track_len, slot.track.data());
  slot.status = velocity != 0 ? 0x90 : 0x80;
  slot.pitch = pitch & 0x7F;
  slot.velocity = std::min<std::uint8_t>(velocity, 127);
  Push result = Push::queued;
  lock();
  if (count_ >= kCapacity) {
    if (slot.status == 0x90) {
      result = Push::dropped;
    } else {
      // A release must get through, or the note would hang. A press of the
      // same note still waiting never sounded: both go. Otherwise the oldest
      // waiting press makes room.
      auto same_press = [&](const Slot& s) { return s.status == 0x90 && s.id() == slot.id() && s.pitch == slot.pitch; };
      auto any_press = [&](const Slot& s) { return s.status == 0x90; };
      auto same_release = [&](const Slot& s) { return s.status == 0x80 && s.id() == slot.id() && s.pitch == slot.pitch; };
      std::size_t i = 0;
      for (; i < count_ && !same_press(slots_[i]); ++i) {
      }
      if (i < count_) {
        erase_at(i);
        pending_.store(count_ > 0, std::memory_order_release);
        unlock();
        return Push::queued;
      }
      if (std::any_of(slots_.begin(), slots_.begin() + count_, same_release)) {
        unlock();
        return Push::queued;  // the same release already waits
      }
      for (i = 0; i < count_ && !any_press(slots_[i]); ++i) {
      }
      if (i < count_) erase_at(i);
      else result = Push::dropped;  // 256 distinct releases waiting: nothing can sound
    }
  }
  if (count_ < kCapacity && !(result == Push::dropped)) slots_[count_++] = slot;
  pending_.store(count_ > 0, std::memory_order_release);
  unlock();
  return result;
}

void NotePreviewQueue::take(std::string_view track_id, EventList& out) {
  if (!pending()) return;
  if (!try_lock()) return;
  std::size_t write = 0;
  for (std::size_t read = 0; read < count_; ++read) {
    const Slot& s = slots_[read];
    if (s.id() == track_id) {
      MidiEvent e;
      e.offset = 0;
      e.status = s.status;
      e.data1 = s.pitch;
      e.data2 = s.velocity;
      e.len = 3;
      if (out.push(e)) continue;
    }
    if (write != read) slots_[write] = s;
    ++write;
  }
  count_ = write;
  if (count_ == 0) pending_.store(false, std::memory_order_release);
  unlock();
}

void NotePreviewQueue::purge_except(const std::vector<std::string>& live_ids) {
  lock();
  std::size_t write = 0;
  for (std::size_t read = 0; read < count_; ++read) {
    bool live = std::any_of(live_ids.begin(), live_ids.end(), [&](const std::string& id) { return id == slots_[read].id(); });
    if (!live) continue;
    if (write != read) slots_[write] = slots_[read];
    ++write;
  }
  count_ = write;
  pending_.store(count_ > 0, std::memory_order_release);
  unlock();
}

std::size_t NotePreviewQueue::size() {
  lock();
  std::size_t n = count_;
  unlock();
  return n;
}

std::shared_ptr<NotePreviewQueue> make_note_preview_queue() { return std::make_shared<NotePreviewQueue>(); }

std::shared_ptr<NotePreviewQueue> note_preview_queue(const EngineState& state) { return state.note_preview; }

std::shared_ptr<NotePreviewQueue> note_preview_queue(Engine& engine) { return note_preview_queue(engine.state); }

std::shared_ptr<LiveNoteSource> note_preview_source_for_graph(const EngineState& state) {
  std::shared_ptr<NotePreviewQueue> queue = note_preview_queue(state);
  std::vector<std::string> ids;
  for (const Track& t : state.project.tracks) ids.push_back(t.id);
  queue->purge_except(ids);
  return queue;
}

namespace editing {

CommandResult note_preview(Engine& engine, const json& args) {
  std::optional<std::string> track = arg_str_opt(args, "track");
  if (!track) return fail("track is required");
  std::string track_id;
  {
    EngineLock guard = lock_project(engine);
    Result<std::string> id = resolve_track_id(guard->project, *track);
    if (!id) return std::move(id).take_error();
    track_id = *id;
  }
  std::optional<std::int64_t> pitch = args.contains("pitch") ? json_integer(args.at("pitch")) : std::nullopt;
  if (!pitch) return fail("pitch is required");
  const std::uint8_t p = static_cast<std::uint8_t>(std::clamp<std::int64_t>(*pitch, 0, 127));
  const bool on = arg_bool(args, "on").value_or(true);
  std::uint8_t velocity = 100;
  if (args.contains("velocity"))
    if (std::optional<std::int64_t> v = json_integer(args.at("velocity")))
      velocity = static_cast<std::uint8_t>(std::clamp<std::int64_t>(*v, 1, 127));
  std::shared_ptr<NotePreviewQueue> queue = note_preview_queue(engine);
  if (queue->push(track_id, p, on ? velocity : 0) == NotePreviewQueue::Push::dropped) {
    EngineLock guard = lock_project(engine);
    guard->warnings.push_back("the note preview queue is full (" + std::to_string(NotePreviewQueue::kCapacity) +
                              " notes waiting), so this press was dropped — is the audio output running?");
  }
  return json{{"pitch", p}, {"on", on}};
}

}  // namespace editing

std::optional<CommandResult> run_note_preview_command(Engine& engine, const std::string& name, json& args) {
  if (name != "note_preview") return std::nullopt;
  if (!args.is_object()) return CommandResult(fail("track is required"));
  return editing::note_preview(engine, args);
}

std::vector<CommandSpec> note_preview_command_spec() {
  json props = json::object();
  props["track"] = schema_prop("string", "Instrument track");
  props["pitch"] = schema_prop("integer", "MIDI note 0-127");
  props["on"] = schema_prop("boolean", "Press (true, default) or release (false)");
  props["velocity"] = schema_prop("integer", "1 to 127, default 100");
  return {object_schema("note_preview",
                        "Hold or release one note on a track's instrument without recording or changing the project "
                        "(the piano roll's keys use this). on true to press, false to release.",
                        props, {"track", "pitch"}, true)};
}

}  // namespace vornell
