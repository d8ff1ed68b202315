#pragma once

namespace vornell {

// Hands the tempo map's look-ups to the tempo-locked devices (click, synced
// LFOs), which cannot include the tempo module themselves. Idempotent.
void install_tempo_song_time();

}  // namespace vornell
