// The executor's exact-name table.
#include "engine/analysis/analysis_commands.h"
#include "engine/commands/args.h"
#include "engine/commands/families.h"
#include "engine/commands/own_commands.h"
#include "engine/commands/sidechain.h"
#include "engine/commands/text.h"
#include "engine/commands/transaction.h"
#include "engine/graph/graph.h"
#include "engine/graph/latency_report.h"
#include "engine/io/audio_shared.h"
#include "engine/io/io_thread.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/recording.h"

#if VORNELL_PLUGIN_HOSTING
#include "engine/hosted/hosted_commands.h"
#endif

namespace vornell {

using nlohmann::json;

CommandResult fx_reload_arm(Engine& engine, const json& args);

namespace {

json midi_listing(Engine& engine) { return engine.io ? request_midi_inputs(engine.io) : json::object(); }

// The `midi_in` of track_set as the name of a real input: "all"/"any"/empty
// mean every input; otherwise an exact (ASCII case-blind) match, then the one
// input whose name contains the text. Several containing inputs is an error.
Result<json> resolve_midi_in(Engine& engine, const json& args) {
  auto it = args.find("midi_in");
  if (it == args.end()) return json();  // not given: the handler keeps the input
  std::string text = it->is_string() ? it->get<std::string>() : std::string();
  if (text.empty() || cmdtext::ascii_iequal(text, "any") || cmdtext::ascii_iequal(text, "all")) return json(nullptr);
  json listing = midi_listing(engine);
  std::vector<std::string> inputs;
  if (listing.is_object() && listing.contains("inputs") && listing["inputs"].is_array())
    for (const json& v : listing["inputs"])
      if (v.is_string()) inputs.push_back(v.get<std::string>());
  for (const std::string& name : inputs)
    if (cmdtext::ascii_iequal(name, text)) return json(name);
  std::string needle = cmdtext::lower(text);
  std::vector<std::string> hits;
  for (const std::string& name : inputs)
    if (cmdtext::lower(name).find(needle) != std::string::npos) hits.push_back(name);
  if (hits.size() == 1) return json(hits.front());
  if (hits.empty()) return json(text);
  std::string names;
  for (const std::string& n : hits) {
    if (!names.empty()) names += ", ";
    names += n;
  }
  return fail("'" + text + "' matches several MIDI inputs: " + names);
}

}  // namespace

std::optional<CommandResult> run_own_command(Engine& engine, const std::string& name, json& args) {
  if (name == "undo") return undo_redo(engine, false);
  if (name == "redo") return undo_redo(engine, true);
  if (name == "project_get") return project_get_command(engine);
  if (name == "project_set") return project_set_command(engine, args);
  if (name == "transport_play") return transport_play_command(engine, args);
  if (name == "transport_stop") {
    // A stop while recording lands the recording and answers with its clips.
    if (recording_in_progress(engine)) {
      engine.audio->preview.stop();
      return stop_recording(engine);
    }
    return transport_stop_command(engine);
  }
  if (name == "transport_record") return start_recording(engine, args);
  if (name == "transport_seek") return transport_seek_command(engine, args);
  if (name == "transport_set") return transport_set_command(engine, args);
  if (name == "audio_devices")
    return CommandResult(engine.io ? request_device_list(engine.io) : json::object());
  if (name == "midi_devices") return CommandResult(midi_listing(engine));
  if (name == "audio_configure") return audio_configure_command(engine, args);
  if (name == "audio_control_panel") {
    if (!engine.io) return CommandResult(fail("sending on a closed channel"));
    return request_control_panel(engine.io);
  }
  if (name == "latency_get") {
    Project project = snapshot_project(engine);
    std::shared_ptr<Graph> graph = engine.audio ? engine.audio->load_graph() : nullptr;
    PdcSummary empty;
    const PdcSummary& summary = graph && graph->pdc ? *graph->pdc : empty;
    return CommandResult(pdc_report(project, summary));
  }
  if (name == "asset_peaks") {
    EngineLock state = lock_project(engine);
    return asset_peaks_command(state->asset_cache, args);
  }
#if VORNELL_PLUGIN_HOSTING
  if (std::optional<CommandResult> hosted = run_hosted_command(engine, name, args)) return hosted;
#endif
  if (name == "fx_params") return fx_params_command(engine, args);
  if (name == "fx_set") return fx_set_command_arm(engine, args);
  if (name == "fx_reload") return fx_reload_arm(engine, args);
  if (name == "fx_sidechain") return sidechain_command(engine, args);
  if (name == "duck") return duck_command(engine, args);
  if (name == "track_set") {
    Result<json> midi_in = resolve_midi_in(engine, args);
    if (!midi_in) return CommandResult(std::move(midi_in).take_error());
    // The rest of track_set belongs to the editing commands; they receive the
    // chosen input in place of the typed one (null: every input).
    if (args.is_object() && args.contains("midi_in")) args["midi_in"] = std::move(*midi_in);
    return run_handed_on_command(engine, name, args);
  }
  if (std::optional<CommandResult> measured = run_analysis_command(engine, name, args)) return measured;
  static const char* const kHandedOn[] = {
      "track_add",      "track_set_instrument", "track_remove",   "clip_set",        "clip_move",
      "clip_split",     "clip_duplicate",       "clip_delete",    "midi_clip_create", "midi_notes_set",
      "midi_quantize",  "midi_transpose",       "fx_add",         "master_set",      "fx_remove",
      "fx_move",        "eq_band_add",          "fx_status",
      "clip_revert",          "clip_import",    "audio_quantize",  "audio_tune",
      "audio_strip_silence", "audio_denoise",   "audio_normalize", "audio_reverse",  "audio_level",
      "export_mix",     "export_stems",         "export_targets", "export_status",   "export_cancel",
      "plugins_scan",   "plugins_list",         "fx_open_editor", "analyze",         "spectrogram",
      "pitch_notes",    "onsets",               "mix_gain_stage", "master_match_loudness"};
  for (const char* n : kHandedOn)
    if (name == n) return run_handed_on_command(engine, name, args);
  return std::nullopt;
}

}  // namespace vornell
