#include "app/notices.h"

#include <cfloat>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "app/snapshot_lookups.h"
#include "engine/commands/text.h"

namespace vornell {

namespace {

using json = nlohmann::json;

std::optional<std::string> text_key(const CommandResult& r, const char* key) {
  const json& v = *r;
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<uint64_t> whole_key(const json& v, const char* key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return std::nullopt;
}

const json* array_key(const json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end() || !it->is_array()) return nullptr;
  return &*it;
}

// Every note begins here: a failure becomes an error notice and stops the note.
bool failed(App& app, const CommandResult& r) {
  if (r.ok()) return false;
  app.show_notice(r.error(), true);
  return true;
}

std::string plural(uint64_t n) { return n == 1 ? "" : "s"; }

constexpr float kScrollToEnd = FLT_MAX;

struct ErrorReports {
  std::mutex mutex;
  std::function<void(const std::string&)> sink;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> last_sent;
};

ErrorReports& error_reports() {
  static ErrorReports reports;
  return reports;
}

}  // namespace

void set_error_report_sink(std::function<void(const std::string&)> sink) {
  ErrorReports& r = error_reports();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.sink = std::move(sink);
  r.last_sent.clear();
}

void report_error_shown(const std::string& text) {
  ErrorReports& r = error_reports();
  std::function<void(const std::string&)> sink;
  std::string lower = cmdtext::lower(text);
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.sink) return;
    auto now = std::chrono::steady_clock::now();
    auto it = r.last_sent.find(lower);
    if (it != r.last_sent.end() && now - it->second < std::chrono::seconds(60)) return;
    r.last_sent[lower] = now;
    sink = r.sink;
  }
  sink(lower);
}

ClipBatch next_clip_batch(App& app) {
  ClipBatch batch;
  batch.token = app.next_batch++;
  char gesture[96];
  std::snprintf(gesture, sizeof gesture, "clip_duplicate %.3f #%llu", app.frame_time,
                static_cast<unsigned long long>(batch.token));
  batch.gesture = gesture;
  return batch;
}

void note_failure(App& app, CommandResult result) { (void)failed(app, result); }

AppReplyCallback note_tracks_deleted(size_t count) {
  return [count](App& app, CommandResult r) {
    if (failed(app, r)) return;
    app.selected_track_ids.clear();
    std::string text = "Deleted " + std::to_string(count) + " track" + plural(count) + "  \xC2\xB7  Undo (" +
                       platform_shortcut_text("Cmd-Z") + ")";
    app.lane_message = std::make_pair(text, app.frame_time);
    app.show_notice(std::move(text), false);
  };
}

AppReplyCallback note_track_duplicated() {
  return [](App& app, CommandResult r) {
    if (failed(app, r)) return;
    app.selection.track = text_key(r, "id");
    std::string name = text_key(r, "name").value_or("Copy");
    app.show_notice(platform_shortcut_string(name + " made, with all its inserts and settings. Cmd-Z takes it back."),
                    false);
  };
}

AppReplyCallback note_click_track_added() {
  return [](App& app, CommandResult r) {
    if (failed(app, r)) return;
    app.selection.track = text_key(r, "track");
    app.scroll_y = kScrollToEnd;
    app.show_notice("Click track added. It is heard but kept out of the mix; choose its output in its panel.", false);
  };
}

AppReplyCallback note_clip_imported() {
  return [](App& app, CommandResult r) {
    if (failed(app, r)) return;
    if (auto id = text_key(r, "id")) find_clip_index(app, *id);
  };
}

AppReplyCallback note_clip_duplicated(uint64_t batch, size_t count) {
  return [batch, count](App& app, CommandResult r) {
    // A reply of a batch other than the one collecting starts that batch
    // afresh: the ids of an older batch never mix with a newer one's.
    if (!app.duplicated_clips || app.duplicated_clips->token != batch)
      app.duplicated_clips = DuplicateBatch{batch, count, 0, {}};
    DuplicateBatch& b = *app.duplicated_clips;
    ++b.replies;
    if (!failed(app, r)) {
      if (auto id = text_key(r, "id")) b.ids.push_back(std::move(*id));
    }
    if (b.replies < b.count) return;
    std::vector<std::string> ids = std::move(b.ids);
    app.duplicated_clips.reset();
    if (!ids.empty()) set_selected_clips(app, ids);
  };
}

AppReplyCallback note_recording_started() {
  return [](App& app, CommandResult r) {
    if (failed(app, r)) return;
    if (auto created = text_key(r, "created_track")) {
      app.selection.track = *created;
      app.scroll_y = kScrollToEnd;
    }
    uint64_t bars = whole_key(*r, "count_in_bars").value_or(0);
    if (bars > 0) app.show_notice("Counting in " + std::to_string(bars) + " bar" + plural(bars) + "\xE2\x80\xA6 Space stops.", false);
    else app.show_notice("Recording. Space stops.", false);
  };
}

AppReplyCallback note_track_created(std::string type) {
  return [type = std::move(type)](App& app, CommandResult r) {
    if (failed(app, r)) return;
    app.selection.track = text_key(r, "id");
    app.scroll_y = kScrollToEnd;
    if (type == "instrument") {
      app.show_notice(text_key(r, "name").value_or("Instrument") +
                          " is ready: double-click its lane for a clip, or record with R.",
                      false);
    } else if (type == "drums") {
      app.selection.clip = text_key(r, "clip");
      app.tab = 1;
      app.lower_collapsed = false;
      app.drum_piano_roll = false;
      app.show_notice("Drum track ready: click steps in the grid, Space to hear it.", false);
    } else if (type == "audio") {
      uint64_t input = 1;
      if (const json* in = array_key(*r, "input"); in && !in->empty()) {
        const json& first = in->front();
        if (first.is_number_unsigned()) input = first.get<uint64_t>() + 1;
        else if (first.is_number_integer() && first.get<int64_t>() >= 0) input = first.get<uint64_t>() + 1;
      }
      app.show_notice(text_key(r, "name").value_or("Audio") + " is armed on input " + std::to_string(input) +
                          ". Press R to record.",
                      false);
    }
  };
}

AppReplyCallback note_video_cuts() {
  return [](App& app, CommandResult r) {
    app.finding_cuts = false;
    if (failed(app, r)) return;
    const json* cuts = array_key(*r, "cuts");
    uint64_t found = cuts ? cuts->size() : 0;
    uint64_t added = whole_key(*r, "added").value_or(0);
    app.show_notice(std::to_string(found) + " picture cuts found, " + std::to_string(added) + " new hit points", false);
  };
}

AppReplyCallback note_video_imported() {
  return [](App& app, CommandResult r) {
    if (failed(app, r)) return;
    app.fit_pending = true;
    if (auto note = text_key(r, "note")) {
      app.show_notice(*note, true);
      return;
    }
    const json& v = *r;
    auto json_text = [&](const char* key) {
      if (!v.is_object() || !v.contains(key)) return std::string("null");
      return v.at(key).dump();
    };
    double duration = 0;
    if (v.is_object() && v.contains("duration") && v.at("duration").is_number()) duration = v.at("duration").get<double>();
    char secs[64];
    std::snprintf(secs, sizeof secs, "%.1f", duration);
    app.show_notice(text_key(r, "name").value_or("video") + ": " + json_text("width") + "\xC3\x97" +
                        json_text("height") + ", " + json_text("fps") + " fps, " + secs + " s",
                    false);
  };
}

AppReplyCallback note_video_exported() {
  return [](App& app, CommandResult r) {
    if (failed(app, r)) return;
    std::string path = text_key(r, "path").value_or("");
    size_t slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    app.show_notice("Wrote " + file, false);
  };
}

}  // namespace vornell
