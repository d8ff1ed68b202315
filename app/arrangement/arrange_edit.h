#pragma once
// The arrangement's header column, automation lanes, marker strip and tempo
// lane: drawn once per frame into the frame's bands, every change sent as an
// engine command.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/arrangement/arrangement.h"

namespace vornell {

class App;

// The track headers, their automation lane headers, the master block and the
// ADD row; then the insert drag between headers is resolved.
void draw_header_column(App& app, const ArrangeFrame& f);
// Every shown automation lane of the tracks, then of the master.
void draw_automation_lanes(App& app, const ArrangeFrame& f);
// The live clips of a recording and the red bands of armed tracks.
void draw_live_recording(App& app, const ArrangeFrame& f);
// The meter picker inside an open pop-up: APPLY FROM, the common meters and
// the custom row; true when a meter was applied in this frame.
struct MeterPickerOption;
bool meter_picker(App& app, const std::string& key, std::pair<uint32_t, uint32_t> current,
                  const std::vector<MeterPickerOption>& options);
// The marker strip and its header cell.
void draw_marker_strip(App& app, const ArrangeFrame& f);
// The tempo lane and its header cell (when the frame shows it).
void draw_tempo_lane(App& app, const ArrangeFrame& f);

// Copy: the selected range of an automation lane into the lanes' clipboard
// (with a notice); false when no range is selected.
bool copy_automation_selection(App& app);
// Paste: the clipboard into the focused lane (else the selection's lane) at
// the playhead; false when there is nothing to paste or nowhere to put it.
bool paste_automation_at_playhead(App& app);

}  // namespace vornell
