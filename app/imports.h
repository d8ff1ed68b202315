#pragma once
// Files reaching the project from the window (dropped or chosen), and the
// actions of the project's video.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace vornell {

// The app's open-file dialog (a test may replace it): the chosen path, none
// when cancelled, or why no dialog could be shown.
Result<std::optional<std::string>> pick_file(App& app, const std::string& title, const std::string& filter,
                                             const std::vector<std::string>& extensions);

// mp4, m4v, mov, mpg or qt, in any case.
bool is_video_file(std::string_view path);

// Audio files become clips (on `track` when given, at `time` when finite),
// video files go to import_video, anything else gets an error notice.
void import_audio_files(App& app, const std::vector<std::string>& paths, const std::optional<std::string>& track,
                        double time);

void import_video(App& app, const std::string& path, double start);

// "video_hit", "video_cuts", "video_import", "video_export" or
// "video_viewer"; false (and nothing done) for any other id.
bool run_video_action(App& app, std::string_view id);

}  // namespace vornell
