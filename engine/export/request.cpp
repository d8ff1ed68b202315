#include "engine/export/request.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/commands/text.h"
#include "engine/core/paths.h"
#include "engine/export/mp3.h"
#include "engine/export/names.h"
#include "engine/export/targets.h"
#include "engine/model/project.h"
#include "engine/tempo/time_args.h"

namespace vornell {

using nlohmann::json;

namespace {

const json* member(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// A non-blank text, trimmed; none otherwise.
std::optional<std::string> trimmed_text(const json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  std::string t(cmdtext::trim(v->get_ref<const std::string&>()));
  if (t.empty()) return std::nullopt;
  return t;
}

bool bool_or(const json* v, bool fallback) { return v && v->is_boolean() ? v->get<bool>() : fallback; }

// start or end: seconds, a time text, or not given.
Result<std::optional<double>> read_time(const json& args, const Project& project, const char* key) {
  const json* v = member(args, key);
  if (!v || v->is_null()) return std::optional<double>();
  if (v->is_number()) return std::optional<double>(v->get<double>());
  if (v->is_string()) {
    Result<double> t = parse_time(project, v->get_ref<const std::string&>());
    if (!t) return std::move(t).take_error();
    return std::optional<double>(*t);
  }
  return fail(std::string("'") + key + "' must be seconds or a time like \"bar 17\" or a section name");
}

// The text after the last "." of the path's file name.
std::optional<std::string> extension_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < name_at) return std::nullopt;
  return path.substr(dot + 1);
}

std::string two_decimals(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

Result<TailMode> read_tail(const json& args, TailMode::Kind default_kind) {
  TailMode automatic;
  automatic.kind = TailMode::Kind::automatic;
  if (const json* v = member(args, "tail_db"); v && v->is_number()) {
    automatic.tail_db = std::clamp(v->get<double>(), -140.0, -20.0);
  }
  if (const json* v = member(args, "tail_max"); v && v->is_number()) {
    automatic.tail_max = std::clamp(v->get<double>(), 0.0, 120.0);
  }
  auto none = [] { return TailMode{}; };
  auto seconds_of = [&](double s) {
    if (!(s > 0.0)) return none();
    TailMode t;
    t.kind = TailMode::Kind::seconds;
    t.seconds = std::min(s, 120.0);
    return t;
  };
  auto of_kind = [&](TailMode::Kind k) { return k == TailMode::Kind::automatic ? automatic : none(); };

  const json* v = member(args, "tail");
  if (!v || v->is_null()) return of_kind(default_kind);
  if (v->is_boolean()) return v->get<bool>() ? automatic : none();
  if (v->is_number()) return seconds_of(v->get<double>());
  if (v->is_string()) {
    const std::string& text = v->get_ref<const std::string&>();
    const std::string word = cmdtext::lower(text);
    if (word == "auto") return automatic;
    if (word == "none" || word == "off") return none();
    double s = 0.0;
    if (cmdtext::read_decimal(cmdtext::trim(word), s)) return seconds_of(s);
    return fail("tail '" + text + "' \u2014 use \"auto\", \"none\" or a number of seconds");
  }
  return fail("tail must be \"auto\", \"none\" or a number of seconds");
}

Result<MixExport> read_mix(const json& args, const Project& project, const ExportTags& tags) {
  MixExport mix;
  std::optional<std::string> path = trimmed_text(member(args, "path"));
  if (path) path = expand_home(*path);
  std::optional<std::string> extension = path ? extension_of(*path) : std::nullopt;
  Result<ExportFormat> options =
      parse_format_options(args, extension ? std::optional<std::string_view>(*extension) : std::nullopt, tags);
  if (!options) return std::move(options).take_error();
  mix.options = std::move(*options);
  const std::string ext = format_extension(mix.options.format);
  if (!path) {
    std::filesystem::path base = default_mix_path(project);
    mix.path = base.parent_path() / (fit_file_stem(base.filename().string(), ext) + "." + ext);
  } else if (!extension) {
    mix.path = *path + "." + ext;
  } else {
    std::optional<ExportFileFormat> named = format_from_name(*extension);
    if (named == mix.options.format) {
      mix.path = *path;
    } else if (named) {
      mix.path = path->substr(0, path->size() - extension->size()) + ext;
    } else {
      mix.path = *path + "." + ext;
    }
  }
  mix.master = bool_or(member(args, "master"), true);
  return mix;
}

Result<StemsExport> read_stems(const json& args, const Project& project, const ExportTags& tags) {
  StemsExport stems;
  if (const json* v = member(args, "stems"); v && v->is_string()) {
    const std::string word = cmdtext::lower(v->get_ref<const std::string&>());
    if (word == "buses" || word == "busses") {
      stems.buses = true;
    } else if (word != "tracks") {
      return fail("unknown stems '" + word + "' \u2014 use tracks or buses");
    }
  }
  if (const json* v = member(args, "tracks"); v && v->is_array() && !v->empty()) {
    Result<std::vector<std::string>> ids = resolve_stem_tracks(project, *v);
    if (!ids) return std::move(ids).take_error();
    stems.tracks = std::move(*ids);
  }
  if (const json* v = member(args, "prefix"); v && v->is_string()) {
    std::string safe = safe_export_name(v->get_ref<const std::string&>());
    if (safe != "Untitled") stems.prefix = safe + " ";
  }
  if (std::optional<std::string> dir = trimmed_text(member(args, "dir"))) {
    stems.dir = expand_home(*dir);
  } else {
    stems.dir = export_folder(project) / "Stems";
  }
  Result<ExportFormat> options = parse_format_options(args, std::nullopt, tags);
  if (!options) return std::move(options).take_error();
  stems.options = std::move(*options);
  stems.master = bool_or(member(args, "master"), false);
  stems.click = bool_or(member(args, "click"), false);
  return stems;
}

Result<TargetsExport> read_targets(const json& args, const Project& project, const ExportTags& tags) {
  TargetsExport out;
  json list = json::array({"streaming", "loud", "archive"});
  if (const json* v = member(args, "targets"); v && v->is_array() && !v->empty()) list = *v;
  std::vector<std::string> keys;
  for (const json& element : list) {
    Result<LoudnessTarget> target = parse_master_targets(element, tags);
    if (!target) return std::move(target).take_error();
    const std::string key =
        cmdtext::lower(safe_export_name(target->name)) + "." + format_extension(target->options.format);
    const size_t seen = static_cast<size_t>(std::count(keys.begin(), keys.end(), key));
    keys.push_back(key);
    if (seen > 0) target->name += " " + std::to_string(seen + 1);
    out.targets.push_back(std::move(*target));
  }
  if (const json* v = member(args, "name"); v && v->is_string()) {
    out.name = safe_export_name(v->get_ref<const std::string&>());
  } else {
    out.name = safe_export_name(project.name);
  }
  if (std::optional<std::string> dir = trimmed_text(member(args, "dir"))) {
    out.dir = expand_home(*dir);
  } else {
    out.dir = export_folder(project);
  }
  return out;
}

}  // namespace

const char* format_extension(ExportFileFormat format) {
  switch (format) {
    case ExportFileFormat::flac: return "flac";
    case ExportFileFormat::mp3: return "mp3";
    case ExportFileFormat::wav: break;
  }
  return "wav";
}

const char* export_kind_name(const ExportKind& kind) {
  if (std::holds_alternative<StemsExport>(kind)) return "stems";
  if (std::holds_alternative<TargetsExport>(kind)) return "targets";
  return "mix";
}

std::optional<ExportFileFormat> format_from_name(std::string_view name) {
  std::string_view t = cmdtext::trim(name);
  while (!t.empty() && t.front() == '.') t.remove_prefix(1);
  const std::string word = cmdtext::lower(t);
  if (word == "wav" || word == "wave") return ExportFileFormat::wav;
  if (word == "flac") return ExportFileFormat::flac;
  if (word == "mp3") return ExportFileFormat::mp3;
  return std::nullopt;
}

std::optional<std::string> read_export_tag(const json& args, std::string_view key) {
  const json* tags = member(args, "tags");
  if (!tags || !tags->is_object()) return std::nullopt;
  auto it = tags->find(key);
  if (it == tags->end()) return std::nullopt;
  if (it->is_string()) {
    std::string t(cmdtext::trim(it->get_ref<const std::string&>()));
    if (t.empty()) return std::nullopt;
    return t;
  }
  if (it->is_number()) return it->dump();
  return std::nullopt;
}

std::string shortest_number(double value) {
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  if (ec != std::errc()) return std::to_string(value);
  return std::string(text, end);
}

json rounded_json(double value, int decimals) {
  if (!std::isfinite(value)) return nullptr;
  const double scale = std::pow(10.0, decimals);
  const double r = std::round(value * scale) / scale;
  return std::isfinite(r) ? json(r) : json(value);
}

json range_report(double start, double end, double tail_seconds) {
  return json{{"start", rounded_json(start, 3)}, {"end", rounded_json(end, 3)},
              {"tail_seconds", rounded_json(tail_seconds, 3)}};
}

Result<std::vector<std::string>> resolve_stem_tracks(const Project& project, const json& tracks) {
  std::vector<std::string> ids;
  for (const json& element : tracks) {
    const std::string reference = element.is_string() ? element.get<std::string>() : element.dump();
    Result<std::string> id = resolve_export_track(project, reference);
    if (!id) return std::move(id).take_error();
    ids.push_back(std::move(*id));
  }
  return ids;
}

Result<ExportFormat> parse_format_options(const json& args, std::optional<std::string_view> extension,
                                          const ExportTags& tags) {
  ExportFormat out;
  out.tags = tags;
  if (const json* v = member(args, "format"); v && v->is_string()) {
    const std::string& text = v->get_ref<const std::string&>();
    std::optional<ExportFileFormat> f = format_from_name(text);
    if (!f) return fail("unknown format '" + text + "' \u2014 use wav, flac or mp3");
    out.format = *f;
  } else if (extension) {
    std::optional<ExportFileFormat> f = format_from_name(*extension);
    if (!f) return fail("cannot write ." + std::string(*extension) + " files \u2014 use .wav, .flac or .mp3");
    out.format = *f;
  }
  const bool mp3 = out.format == ExportFileFormat::mp3;

  if (const json* v = member(args, "bit_depth"); v && v->is_number()) {
    const double depth = std::trunc(std::clamp(v->get<double>(), 0.0, 65535.0));
    if (depth == 16.0 || depth == 24.0) {
      out.bit_depth = static_cast<uint16_t>(depth);
    } else if (mp3) {
      out.bit_depth = 24;
    } else if (depth == 32.0) {
      if (out.format == ExportFileFormat::flac) {
        return fail("FLAC is 16 or 24 bit \u2014 use bit_depth 24, or wav for 32-bit float");
      }
      out.bit_depth = 32;
    } else {
      return fail("bit_depth must be 16, 24 or 32");
    }
  }

  if (const json* v = member(args, "mp3_mode"); v && v->is_string()) {
    const std::string word = cmdtext::lower(v->get_ref<const std::string&>());
    if (word == "cbr" || word == "320" || word == "cbr320") {
      out.mp3_mode = Mp3Mode::cbr;
    } else if (word == "vbr" || word == "v0") {
      out.mp3_mode = Mp3Mode::vbr;
    } else {
      return fail("unknown mp3_mode '" + word + "' \u2014 use cbr (320 kbps) or vbr");
    }
  }

  if (const json* v = member(args, "sample_rate"); v && v->is_number()) {
    const double rate = v->get<double>();
    if (!(rate >= 8000.0 && rate <= 384000.0)) {
      return fail("sample_rate " + shortest_number(rate) + " is out of range (8000\u2013384000)");
    }
    out.sample_rate = std::round(rate);
  }

  if (mp3 && !mp3_available()) return fail(std::string(kMp3MissingSentence));
  out.dither = bool_or(member(args, "dither"), true);
  return out;
}

Result<ExportRequest> export_range(std::string_view command, const json& args, const Project& project) {
  const double song_end = std::max(0.0, project_end(project));

  Result<std::optional<double>> start_arg = read_time(args, project, "start");
  if (!start_arg) return std::move(start_arg).take_error();
  Result<std::optional<double>> end_arg = read_time(args, project, "end");
  if (!end_arg) return std::move(end_arg).take_error();
  std::optional<double> start = *start_arg;
  std::optional<double> end = *end_arg;

  if (std::optional<std::string> section = trimmed_text(member(args, "section"))) {
    Result<const Marker*> found = find_marker_or_section(project, member(args, "section")->get<std::string>());
    if (!found) return std::move(found).take_error();
    const Marker& m = **found;
    const double section_start = m.time;
    double section_end_time = 0.0;
    if (m.length > 0.0) {
      section_end_time = m.time + m.length;
    } else {
      std::optional<double> next;
      for (const Marker& other : project.markers) {
        if (other.time > section_start + 0.000001 && (!next || other.time < *next)) next = other.time;
      }
      section_end_time = next ? *next : std::max(song_end, section_start);
    }
    if (!start) start = section_start;
    if (!end) end = section_end_time;
  }

  enum class Range { song, loop, custom };
  Range range = start || end ? Range::custom : Range::song;
  if (const json* v = member(args, "range"); v && v->is_string()) {
    const std::string word = cmdtext::lower(v->get_ref<const std::string&>());
    if (word == "song" || word == "all" || word == "whole") {
      range = Range::song;
    } else if (word == "loop") {
      range = Range::loop;
    } else if (word == "custom") {
      range = Range::custom;
    } else {
      return fail("unknown range '" + word + "' \u2014 use song, loop or custom");
    }
  }

  ExportRequest request;
  switch (range) {
    case Range::song:
      request.start = 0.0;
      request.end = song_end;
      break;
    case Range::loop:
      if (project.loop_end <= project.loop_start + 0.01) {
        return fail("there is no loop range \u2014 set one with transport_set loop_start/loop_end");
      }
      request.start = project.loop_start;
      request.end = project.loop_end;
      break;
    case Range::custom:
      request.start = start ? std::max(*start, 0.0) : 0.0;
      request.end = end ? *end : song_end;
      break;
  }
  if (song_end <= 0.0) return fail("the project is empty");
  if (!(request.end > request.start + 0.001)) {
    return fail("the range is empty (" + two_decimals(request.start) + "s to " + two_decimals(request.end) + "s)");
  }

  TailMode::Kind default_tail = TailMode::Kind::none;
  if (range == Range::song || (range == Range::custom && !end)) default_tail = TailMode::Kind::automatic;
  Result<TailMode> tail = read_tail(args, default_tail);
  if (!tail) return std::move(tail).take_error();
  request.tail = *tail;

  ExportTags tags;
  tags.title = read_export_tag(args, "title");
  tags.artist = read_export_tag(args, "artist");
  tags.album = read_export_tag(args, "album");
  tags.year = read_export_tag(args, "year");
  tags.track = read_export_tag(args, "track");

  if (command == "export_mix") {
    Result<MixExport> mix = read_mix(args, project, tags);
    if (!mix) return std::move(mix).take_error();
    request.kind = std::move(*mix);
  } else if (command == "export_stems") {
    Result<StemsExport> stems = read_stems(args, project, tags);
    if (!stems) return std::move(stems).take_error();
    request.kind = std::move(*stems);
  } else if (command == "export_targets") {
    Result<TargetsExport> targets = read_targets(args, project, tags);
    if (!targets) return std::move(targets).take_error();
    request.kind = std::move(*targets);
  } else {
    return fail("unknown command '" + std::string(command) + "'");
  }
  request.realtime = bool_or(member(args, "realtime"), false);
  return request;
}

}  // namespace vornell
