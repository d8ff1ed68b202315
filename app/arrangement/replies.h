#pragma once
// What the timeline does with the replies of the commands it acts on. Each
// runs on the UI thread; an error reply becomes an error notice unless said.
#include <string>

#include "engine/commands/command.h"

namespace vornell {

class App;

// "Crossfade 25 ms (equal gain). Drag its handle to change the length."
std::string crossfade_notice(const CommandResult& result);
void on_crossfade_reply(App& app, CommandResult result);
// Selects the right-hand part of a split.
void on_split_reply(App& app, CommandResult result);
// Selects the new clip and shows the clip editor.
void on_midi_clip_created(App& app, CommandResult result);
// Fills the clip's phrase list (a failure leaves it empty and says nothing).
void on_takes_score_reply(App& app, const std::string& clip_id, CommandResult result);
// Selects the new track.
void on_track_added(App& app, CommandResult result);
// Forgets where the video was found and says it was found.
void on_video_relinked(App& app, CommandResult result);
// Selects the moved or copied clip and names its new track.
void on_clip_to_new_track(App& app, CommandResult result);

}  // namespace vornell
