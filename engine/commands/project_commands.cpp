#include "engine/tempo/retime.h"
#include <cmath>

#include "engine/commands/args.h"
#include "engine/commands/own_commands.h"
#include "engine/commands/text.h"
#include "engine/commands/transaction.h"
#include "engine/graph/compensation.h"
#include "engine/graph/graph.h"
#include "engine/io/audio_shared.h"
#include "engine/model/document.h"
#include "engine/runtime/engine.h"
#include "engine/tempo/tempo_track.h"

#if VORNELL_PLUGIN_HOSTING
#include "engine/hosted/hosted_commands.h"
#endif

namespace vornell {

using nlohmann::json;

namespace {

json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Instrument and chain of every track, then the master chain (MIDI effects
// are not listed).
template <class F>
void visit_device_objects(json& doc, F&& f) {
  if (doc.contains("tracks") && doc["tracks"].is_array()) {
    for (json& track : doc["tracks"]) {
      if (!track.is_object()) continue;
      if (track.contains("instrument") && track["instrument"].is_object()) f(track["instrument"]);
      if (track.contains("chain") && track["chain"].is_array())
        for (json& d : track["chain"]) f(d);
    }
  }
  if (doc.contains("master") && doc["master"].is_object() && doc["master"].contains("chain") &&
      doc["master"]["chain"].is_array())
    for (json& d : doc["master"]["chain"]) f(d);
}

const char* const kKeyNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

}  // namespace

json project_to_json(const Project& project) {
  try {
    return serialize_project(project);
  } catch (const std::exception&) {
    return nullptr;
  }
}

CommandResult project_get_command(Engine& engine) {
  json doc;
  {
    EngineLock guard = lock_project(engine);
    doc = project_to_json(guard->project);
    // Hosted devices report whether their instance lives, and how it is.
    visit_device_objects(doc, [&](json& d) {
      if (!d.is_object() || !d.contains("id") || !d["id"].is_string()) return;
      if (d.value("kind", "") != "external") return;
#if VORNELL_PLUGIN_HOSTING
      annotate_plugin_status(*guard, d);
#else
      d["status"] = "missing";
#endif
    });
  }
  std::shared_ptr<Graph> graph = engine.audio ? engine.audio->load_graph() : nullptr;
  std::shared_ptr<const PdcSummary> pdc = graph ? graph->pdc : nullptr;
  annotate_latency(doc, pdc.get());
  return doc;
}

void annotate_latency(json& doc, const PdcSummary* pdc) {
  if (!doc.is_object()) return;
  visit_device_objects(doc, [&](json& d) {
    if (!d.is_object()) return;
    std::uint64_t latency = 0;
    if (pdc && d.contains("id") && d["id"].is_string()) {
      auto it = pdc->device_latency.find(d["id"].get<std::string>());
      if (it != pdc->device_latency.end()) latency = it->second;
    }
    d["latency_samples"] = latency;
  });
  std::uint64_t total = pdc ? pdc->total_samples : 0;
  double rate = pdc ? pdc->sample_rate : 48000.0;
  double ms = static_cast<double>(total) / std::max(rate, 1.0) * 100000.0;
  json latency = json::object();
  latency["total_samples"] = total;
  latency["total_ms"] = std::isfinite(ms) ? json(std::round(ms) / 100.0) : json(nullptr);
  doc["latency"] = std::move(latency);
}

Status set_project_bpm(EngineState& state, double bpm) {
  Project& p = state.project;
  const TempoMap old_map = TempoMap::of(p);
  p.bpm = bpm;
  if (!p.tempo.points.empty()) p.tempo.points.front().bpm = bpm;
  normalize_tempo_track(p);
  // MIDI, automation, markers and the loop keep their beats. Audio clips
  // that follow the tempo are conformed by the time-stretch module, which is
  // not part of this build; they keep their length.
  retime_project(p, RetimeRequest{{}, old_map, old_map, TempoMap::of(p), false, false});
  return {};
}

CommandResult project_set_command(Engine& engine, const json& args) {
  return edit_transaction_prerender(engine, args, [](EngineState& state, const json& a) -> CommandResult {
    Project& p = state.project;
    if (a.is_object()) {
      if (auto it = a.find("name"); it != a.end() && it->is_string()) p.name = it->get<std::string>();
      if (auto it = a.find("bpm"); it != a.end() && it->is_number()) {
        double bpm = it->get<double>();
        if (!(bpm >= 20.0 && bpm <= 400.0)) return fail("bpm must be 20–400");
        if (Status s = set_project_bpm(state, bpm); !s.ok()) return std::move(s).take_error();
      }
      if (auto it = a.find("time_sig"); it != a.end() && it->is_array() && it->size() == 2) {
        std::uint32_t parts[2];
        for (int i = 0; i < 2; ++i) {
          const json& v = (*it)[i];
          std::uint64_t n = 4;
          if (v.is_number_unsigned()) n = v.get<std::uint64_t>();
          else if (v.is_number_integer() && v.get<std::int64_t>() >= 0) n = static_cast<std::uint64_t>(v.get<std::int64_t>());
          if (n == 0) n = 1;
          if (n > 32) n = 32;
          parts[i] = static_cast<std::uint32_t>(n);
        }
        p.time_sig = {parts[0], parts[1]};
      }
      if (auto it = a.find("key"); it != a.end() && it->is_string()) {
        int pc = 0;
        const std::string& text = it->get_ref<const std::string&>();
        if (!cmdtext::pitch_class(text, pc)) return fail("unknown key '" + text + "'");
        p.key = kKeyNames[pc];
      }
      if (auto it = a.find("scale"); it != a.end() && it->is_string()) p.scale = cmdtext::lower(it->get<std::string>());
    }
    json out = json::object();
    out["bpm"] = finite_or_null(p.bpm);
    out["key"] = p.key;
    out["scale"] = p.scale;
    out["time_sig"] = json::array({p.time_sig[0], p.time_sig[1]});
    return out;
  });
}

}  // namespace vornell
