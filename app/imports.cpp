#include "app/imports.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "app/file_dialogs.h"
#include "app/notices.h"
#include "engine/commands/text.h"

namespace vornell {

namespace {

using json = nlohmann::json;

const std::vector<std::string> kVideoExtensions = {"mp4", "mov", "m4v", "qt", "mpg"};

json seconds_or_null(double t) { return std::isfinite(t) ? json(t) : json(nullptr); }

std::string extension_of(std::string_view path) {
  size_t dot = path.rfind('.');
  return cmdtext::ascii_lower(dot == std::string_view::npos ? path : path.substr(dot + 1));
}

Result<std::optional<std::string>> save_file(App& app, const std::string& title, const std::string& filter,
                                             const std::vector<std::string>& extensions, const std::string& proposed) {
  if (app.file_dialogs.save_file) return app.file_dialogs.save_file(title, filter, extensions, proposed);
  return run_file_dialog(file_dialog_arguments(title, filter, extensions, proposed));
}

bool project_has_video(const App& app) { return app.snapshot() && app.snapshot()->video.has_value(); }

// The project's name as a file name: no folder separators or control bytes.
std::string file_name_from(std::string name) {
  for (char& c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '-';
  return name;
}

}  // namespace

Result<std::optional<std::string>> pick_file(App& app, const std::string& title, const std::string& filter,
                                             const std::vector<std::string>& extensions) {
  if (app.file_dialogs.pick_file) return app.file_dialogs.pick_file(title, filter, extensions);
  return run_file_dialog(file_dialog_arguments(title, filter, extensions, std::nullopt));
}


bool is_video_file(std::string_view path) {
  std::string ext = extension_of(path);
  if (path.rfind('.') == std::string_view::npos) return false;
  return ext == "mp4" || ext == "m4v" || ext == "mov" || ext == "mpg" || ext == "qt";
}

void import_audio_files(App& app, const std::vector<std::string>& paths, const std::optional<std::string>& track,
                        double time) {
  static const std::array<std::string_view, 7> kAudio = {"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a"};
  for (const std::string& path : paths) {
    if (is_video_file(path)) {
      import_video(app, path, time);
      continue;
    }
    const std::string ext = extension_of(path);
    if (std::find(kAudio.begin(), kAudio.end(), ext) == kAudio.end()) {
      app.show_notice("Not an audio file: " + path, true);
      continue;
    }
    json args = json::object();
    if (track) args["track"] = *track;
    args["path"] = path;
    args["start"] = seconds_or_null(time);
    app.send_command_threaded("clip_import", std::move(args), note_clip_imported());
  }
}

void import_video(App& app, const std::string& path, double start) {
  app.show_notice("Importing video\xE2\x80\xA6", false);
  app.video_viewer_open = false;
  app.send_command_threaded("video_import", {{"path", path}, {"start", seconds_or_null(start)}}, note_video_imported());
}

bool run_video_action(App& app, std::string_view id) {
  if (id == "video_hit") {
    if (!project_has_video(app)) {
      app.show_notice("Hit points need a video: File \xE2\x96\xB8 Import Video\xE2\x80\xA6", false);
      return true;
    }
    app.send_command("video_hit_add", {{"time", seconds_or_null(app.status.position)}}, note_failure);
    return true;
  }
  if (id == "video_cuts") {
    app.finding_cuts = true;
    app.show_notice("Finding picture cuts\xE2\x80\xA6", false);
    app.send_command_threaded("video_cuts", {{"apply", true}}, note_video_cuts());
    return true;
  }
  if (id == "video_import") {
    auto chosen = pick_file(app, "Import a video to score", "Video", kVideoExtensions);
    if (!chosen) app.show_notice(chosen.error(), true);
    else if (*chosen) import_video(app, **chosen, 0.0);
    return true;
  }
  if (id == "video_export") {
    if (!project_has_video(app)) {
      app.show_notice("Export with video needs a video: File \xE2\x96\xB8 Import Video\xE2\x80\xA6", true);
      return true;
    }
    const std::string proposed = file_name_from(app.snapshot()->name) + " - with video.mp4";
    auto chosen = save_file(app, "Export with video", "MPEG-4 video", {"mp4"}, proposed);
    if (!chosen) {
      app.show_notice(chosen.error(), true);
      return true;
    }
    if (!*chosen) return true;
    std::filesystem::path path(**chosen);
    if (!path.has_extension()) path.replace_extension("mp4");
    app.show_notice("Exporting with video\xE2\x80\xA6", false);
    app.send_command_threaded("video_export", {{"path", path.string()}}, note_video_exported());
    return true;
  }
  if (id == "video_viewer") {
    if (!project_has_video(app)) {
      app.show_notice("No video in this project yet: File \xE2\x96\xB8 Import Video\xE2\x80\xA6", false);
      return true;
    }
    app.video_viewer_open = !app.video_viewer_open;
    return true;
  }
  return false;
}

}  // namespace vornell
