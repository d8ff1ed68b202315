#include "engine/core/paths.h"
#include "engine/sounds/online/catalog.h"
#include "engine/sounds/prefs.h"
#include "engine/sounds/preview/preview.h"
#include "engine/sounds/sounds.h"

namespace vornell {

void load_sound_library(bool skip_prefs) {
  if (!skip_prefs) {
    std::filesystem::path dir = settings_dir();
    load_sound_prefs(dir.empty() ? std::filesystem::path("sounds.json") : dir / "sounds.json");
  }
  load_sound_catalog();
}

void stop_sound_library() {
  stop_catalog_download();
  stop_preview_engine();
}

}  // namespace vornell
