#pragma once
// The window's one line of answer: the notice slot, and the notes that turn
// one command's result into a notice and a change of the selection or view.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "panels/small_widgets.h"

namespace vornell {

// Where error texts shown to the user are reported when usage reporting runs;
// none is set unless it was started.
void set_error_report_sink(std::function<void(const std::string& lower_text)> sink);
// Reports the text (lower-cased) at most once a minute per distinct text.
void report_error_shown(const std::string& text);

// One clip-duplicate batch: the token its replies carry, and the gesture
// its requests share (one undo step). Each batch gets its own sequence
// number, so two batches sent in one frame stay two undo steps.
struct ClipBatch {
  uint64_t token = 0;
  std::string gesture;
};
ClipBatch next_clip_batch(App& app);

// Shows a failure as an error notice; a success needs no word.
void note_failure(App& app, CommandResult result);

AppReplyCallback note_tracks_deleted(size_t count);
AppReplyCallback note_track_duplicated();
AppReplyCallback note_click_track_added();
AppReplyCallback note_clip_imported();
// One reply of the clip-duplicate batch `batch` of `count` requests.
AppReplyCallback note_clip_duplicated(uint64_t batch, size_t count);
AppReplyCallback note_recording_started();
// `type` is the "type" asked of track_create ("audio", "instrument", "drums", ...).
AppReplyCallback note_track_created(std::string type);
AppReplyCallback note_video_cuts();
AppReplyCallback note_video_imported();
AppReplyCallback note_video_exported();

}  // namespace vornell
