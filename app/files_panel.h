#pragma once
// The project files panel in the left panel's place: what the project's
// folder holds, with the folder actions, the file list and a footer about
// saving and autosave.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app/layout_math.h"

namespace vornell {

class App;

// Whether the folder must be asked for again this frame.
struct FilesQuery {
  bool has_result = false, stale = false, busy = false;
  uint64_t generation = 0, requested_generation = 0;
  double now = 0, requested_at = 0;
};
bool files_query_due(const FilesQuery& q);

// "1 file", "2 files", or "None" when no external file is in use.
std::string external_files_text(const nlohmann::json& external);

// "Saved  ·  Autosaved {}  ·  every {}" and its other forms.
std::string files_footer_text(bool edited, const nlohmann::json& autosave);

// A path inside the home folder written from "~".
std::string home_relative(const std::string& path);

void draw_files_panel(App& app, const Box& region);

}  // namespace vornell
