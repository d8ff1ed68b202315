#include "engine/tempo/song_time_link.h"

#include <mutex>

#include "engine/dsp/modfx/song_time.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

void install_tempo_song_time() {
  static std::once_flag once;
  std::call_once(once, [] {
    install_song_time([](const TempoMap& m, double s) { return m.seconds_to_beat(s); },
                      [](const TempoMap& m, double s, uint32_t sub) {
                        auto [kind, t] = m.next_grid_line(s, sub);
                        return std::pair<uint8_t, double>{static_cast<uint8_t>(kind), t};
                      });
  });
}

}  // namespace vornell
