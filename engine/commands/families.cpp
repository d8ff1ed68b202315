// The explicit family lists. A family that is not built yet is a decliner
// here; when its module arrives, its dispatcher replaces the decliner in the
// same position (and its module is added to this module's dependencies).
#include "engine/commands/families.h"

#include "engine/automation/commands.h"

#include "engine/editing/editing.h"
#include "engine/export/catalogue.h"
#include "engine/export/commands.h"

#include "engine/io/test_tone.h"
#include "engine/library/library_commands.h"
#include "engine/sounds/sounds.h"
#include "engine/midi/learn.h"
#include "engine/midi/midi_map.h"
#include "engine/runtime/engine.h"
#include "engine/tempo/tempo_commands.h"
#include "engine/tempo/timeline_commands.h"

namespace vornell {

using nlohmann::json;

namespace {

std::optional<CommandResult> declines(Engine&, const std::string&, json&) { return std::nullopt; }
std::vector<CommandSpec> no_entries() { return {}; }

std::optional<CommandResult> run_audio_test_tone_command(Engine& engine, const std::string& name, json& args) {
  if (name != "audio_test_tone") return std::nullopt;
  if (!engine.audio) return CommandResult(fail("no audio output is open — use audio_configure"));
  return audio_test_tone(*engine.audio, args);
}

// The io module writes its one entry as a JSON object; it only reads.
std::vector<CommandSpec> test_tone_entries() {
  std::vector<CommandSpec> out;
  for (const json& entry : audio_test_tone_spec()) {
    CommandSpec spec;
    spec.name = entry.value("name", "");
    spec.description = entry.value("description", "");
    spec.schema = entry.contains("schema") ? entry["schema"] : entry.value("parameters", json::object());
    spec.read_only = true;
    out.push_back(std::move(spec));
  }
  return out;
}

bool starts_with(const std::string& s, std::string_view p) { return s.size() >= p.size() && s.compare(0, p.size(), p) == 0; }

bool is_tempo_command(const std::string& name) {
  static const char* const kNames[] = {"tempo_get",          "tempo_set",            "time_sig_set",
                                       "tempo_detect",       "tempo_conform",        "tempo_point_set",
                                       "tempo_point_remove", "tempo_map_from_audio", "clip_stretch",
                                       "clip_pitch",         "clip_warp_set",        "clip_warp_get",
                                       "clip_warp_auto",     "clip_warp_quantize",   "clip_warp_transients",
                                       "clip_warp_marker_add", "clip_warp_marker_move", "clip_warp_marker_remove"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

bool is_tonecast_song_command(const std::string& name) {
  return name == "tonecast_scan" || name == "tonecast_scan_status" || name == "tonecast_scan_cancel" ||
         name == "tonecast_capture_song";
}

// Families reached by prefix answer every name they receive; until they are
// built these decline, and the name ends as an unknown command.
CommandFamily run_synth_command = declines;
CommandFamily run_pandrel_command = declines;
CommandFamily run_sampled_command = declines;
CommandFamily run_mirrel_command = declines;
CommandFamily run_tonecast_song_command = declines;
CommandFamily run_tonecast_command = declines;
CommandFamily run_current_command = declines;
CommandFamily run_reference_command = declines;
CommandFamily run_takes_command = declines;

}  // namespace

const std::vector<NamedFamily>& dispatch_families() {
  static const std::vector<NamedFamily> kFamilies = {
      {"run_library_command", run_library_command}, {"run_sounds_command", vornell::run_sounds_command},
      {"run_audio_test_tone_command", run_audio_test_tone_command}, {"midi_map_command", vornell::run_midi_map_command},
      {"run_track_clone_command", vornell::run_track_clone_command},   {"run_tune_command", declines},
      {"run_vocoder_command", declines},       {"run_chop_command", declines},
      {"run_note_preview_command", vornell::run_note_preview_command},  {"run_delvin_command", declines},
      {"run_fx_effect_command", declines},     {"run_phase_command", declines},
      {"run_overview_command", declines},      {"tone_fix_command", declines},
      {"run_rider_command", declines},         {"run_preset_command", declines},
      {"run_plugin_editor_command", declines}, {"handle_record_live", declines},
      {"run_timeline_command", vornell::run_timeline_command},      {"run_feedback_command", declines},
      {"run_crossfade_command", vornell::run_crossfade_command},     {"run_video_command", declines},
  };
  return kFamilies;
}

std::optional<CommandResult> route_by_prefix(Engine& engine, const std::string& name, json& args) {
  if (starts_with(name, "synth_") || starts_with(name, "fx_preset") || name == "midi_note_expression")
    return run_synth_command(engine, name, args);
  if (starts_with(name, "pandrel_")) return run_pandrel_command(engine, name, args);
  if (starts_with(name, "sampled_")) return run_sampled_command(engine, name, args);
  if (starts_with(name, "mirrel_")) return run_mirrel_command(engine, name, args);
  if (starts_with(name, "sorvane_")) {
    std::string renamed = "mirrel_" + name.substr(8);
    return run_mirrel_command(engine, renamed, args);
  }
  if (is_tonecast_song_command(name)) return run_tonecast_song_command(engine, name, args);
  if (starts_with(name, "tonecast_")) return run_tonecast_command(engine, name, args);
  if (starts_with(name, "current_")) return run_current_command(engine, name, args);
  if (is_tempo_command(name)) return vornell::run_tempo_command(engine, name, args);
  if (starts_with(name, "reference_")) return run_reference_command(engine, name, args);
  if (starts_with(name, "takes_") || starts_with(name, "take_")) return run_takes_command(engine, name, args);
  if (starts_with(name, "automation_") || starts_with(name, "marker_") || name == "sections_suggest")
    return vornell::run_automation_command(engine, name, args);
  return std::nullopt;
}

const std::vector<NamedSpecs>& spec_families() {
  static const std::vector<NamedSpecs> kFamilies = {
      {"takes_command_specs", no_entries},       {"track_clone_command_specs", vornell::track_clone_command_specs},
      {"reference_command_specs", no_entries},   {"sounds_command_specs", vornell::sounds_command_specs},
      {"automation_command_specs", vornell::automation_command_specs},  {"export_command_specs", vornell::export_command_specs},
      {"tempo_command_specs", vornell::tempo_command_specs},       {"velune_command_specs", no_entries},
      {"pandrel_command_specs", no_entries},     {"sampled_command_specs", no_entries},
      {"mirrel_command_specs", no_entries},      {"tonecast_command_specs", no_entries},
      {"tonecast_song_command_specs", no_entries}, {"current_command_specs", no_entries},
      {"tune_command_specs", no_entries},        {"vocoder_command_specs", no_entries},
      {"chop_command_specs", no_entries},        {"note_preview_command_spec", vornell::note_preview_command_spec},
      {"delvin_command_specs", no_entries},      {"preset_command_specs", no_entries},
      {"plugin_editor_command_specs", no_entries}, {"rider_command_specs", no_entries},
      {"tone_fix_command_spec", no_entries},     {"overview_command_specs", no_entries},
      {"phase_command_specs", no_entries},       {"fx_effect_command_specs", no_entries},
      {"feedback_command_specs", no_entries},    {"crossfade_command_specs", vornell::crossfade_command_specs},
      {"record_live_command_spec", no_entries},  {"timeline_command_specs", vornell::timeline_command_specs},
      {"audio_test_tone_spec", test_tone_entries},      {"video_command_specs", no_entries},
  };
  return kFamilies;
}

std::optional<CommandResult> run_handed_on_command(Engine& engine, const std::string& name, json& args) {
  // The export job (its five commands) lives in engine/export; the editing
  // commands (tracks, clips, MIDI clips, fx_add, master_set, audio import) in
  // engine/editing; the clip audio tools hand their calls to modules that are
  // not part of this build yet.
  if (std::optional<CommandResult> exported = export_job_start(engine, name, args)) return exported;
  return run_editing_command(engine, name, args);
}

void midi_learn_hook(Engine& engine, const std::string& name, const json& args) {
  feed_midi_learn(engine, name, args);
}

}  // namespace vornell
