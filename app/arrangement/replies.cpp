#include "app/arrangement/replies.h"

#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "app/snapshot_lookups.h"

namespace vornell {

using json = nlohmann::json;

namespace {

std::optional<std::string> text_at(const json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// True (after showing it) when the reply is an error.
bool shown_error(App& app, const CommandResult& r) {
  if (r.ok()) return false;
  app.show_notice(r.error(), true);
  return true;
}

}  // namespace

std::string crossfade_notice(const CommandResult& r) {
  double length = 0;
  std::string shape;
  if (r.ok() && r->is_object()) {
    if (auto it = r->find("length"); it != r->end() && it->is_number()) length = it->get<double>();
    shape = text_at(*r, "shape").value_or("");
  }
  const char* shape_text = shape == "butt" ? "fades to the join" : shape == "equal_gain" ? "equal gain" : "equal power";
  char buf[160];
  std::snprintf(buf, sizeof buf, "Crossfade %.0f ms (%s). Drag its handle to change the length.", length * 1000.0,
                shape_text);
  return buf;
}

void on_crossfade_reply(App& app, CommandResult r) {
  if (shown_error(app, r)) return;
  app.show_notice(crossfade_notice(r), false);
}

void on_split_reply(App& app, CommandResult r) {
  if (shown_error(app, r)) return;
  if (r->is_array() && r->size() >= 2)
    if (auto id = text_at((*r)[1], "id")) find_clip_index(app, *id);
}

void on_midi_clip_created(App& app, CommandResult r) {
  if (shown_error(app, r)) return;
  if (auto id = text_at(*r, "id")) {
    find_clip_index(app, *id);
    app.tab = 1;  // the lower dock's clip editor
  }
}

void on_takes_score_reply(App& app, const std::string& clip_id, CommandResult r) {
  TakesScoreEntry& e = app.arrange.takes_score_cache[clip_id];
  e.waiting = false;
  e.phrases = json::array();
  if (r.ok() && r->is_object())
    if (auto it = r->find("phrases"); it != r->end() && it->is_array()) e.phrases = *it;
}

void on_track_added(App& app, CommandResult r) {
  if (shown_error(app, r)) return;
  app.selection.track = text_at(*r, "id");
}

void on_video_relinked(App& app, CommandResult r) {
  if (shown_error(app, r)) return;
  app.arrange.video_file_cache.reset();
  app.show_notice("Video found", false);
}

void on_clip_to_new_track(App& app, CommandResult r) {
  if (shown_error(app, r)) return;
  if (auto id = text_at(*r, "clip")) find_clip_index(app, *id);
  app.show_notice("New track " + text_at(*r, "name").value_or("") + " with the same effects and sends", false);
}

}  // namespace vornell
