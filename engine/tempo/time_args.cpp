#include "engine/tempo/time_args.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <vector>

#include "engine/commands/text.h"
#include "engine/model/project.h"
#include "engine/tempo/text_util.h"

namespace vornell {

using tempo_text::ascii_lower;
using tempo_text::ends_with;
using tempo_text::read_decimal;
using tempo_text::starts_with;
using tempo_text::trim;

namespace {

std::string quoted_fps(double fps) {
  double r = std::round(fps * 1000.0) / 1000.0;
  std::string s = nlohmann::json(r).dump();
  // Whole rates print without a trailing ".0" (25, not 25.0).
  if (ends_with(s, ".0")) s.resize(s.size() - 2);
  return s;
}

// Times before the song start (and a negative zero) read as 0.
double not_before_start(double t) { return t > 0 ? t : 0.0; }

// Not a number, infinite, or beyond the latest time a text may name.
bool unusable(double seconds) { return !(std::fabs(seconds) <= kMaxTimeSeconds); }

std::string not_finite(std::string_view text) {
  return "'" + std::string(text) + "' is not a finite time";
}

std::string unreadable_bar(std::string_view text) {
  return "cannot read the bar in '" + std::string(text) + "' \u2014 use \"bar 17\", \"bar 17 beat 3\" or \"17.3\"";
}

std::string unreadable_beat(std::string_view text) { return "cannot read the beat in '" + std::string(text) + "'"; }

}  // namespace

// The marker names as the section lookup compares them, lower-cased once for
// a whole parse (full Unicode lower-casing is the costly part of a lookup).
class MarkerNames {
 public:
  explicit MarkerNames(const Project& project) : project_(project) {}
  const std::string& lower(size_t i) {
    build();
    return lower_[i];
  }
  const std::string& stripped(size_t i) {
    build();
    return stripped_[i];
  }

 private:
  void build();
  const Project& project_;
  bool built_ = false;
  std::vector<std::string> lower_;     // the name lower-cased
  std::vector<std::string> stripped_;  // without a trailing number, lower-cased
};

namespace {

// One parse: the part before a sign, keyed by its length, so the offset scan
// reads every prefix once however many signs the text holds, and the marker
// names.
struct ParseContext {
  explicit ParseContext(const Project& project) : names(project) {}
  std::unordered_map<size_t, Result<double>> memo;
  MarkerNames names;
};

Result<const Marker*> lookup_marker(const Project& project, MarkerNames& names, std::string_view text,
                                    bool with_list);

// `whole_text`: the text the caller gave, whose error sentence the user reads;
// errors of the parts before a sign are only tried and dropped, so they are
// not given the marker list.
Result<double> parse_time_inner(const Project& project, const TempoMap& map, std::string_view original,
                                ParseContext& ctx, bool whole_text);

Result<double> parse_prefix(const Project& project, const TempoMap& map, std::string_view prefix,
                            ParseContext& ctx) {
  auto it = ctx.memo.find(prefix.size());
  if (it != ctx.memo.end()) return it->second;
  Result<double> r = parse_time_inner(project, map, prefix, ctx, false);
  ctx.memo.emplace(prefix.size(), r);
  return r;
}

std::optional<double> try_offset(const Project& project, const TempoMap& map, std::string_view text,
                                 ParseContext& ctx) {
  for (size_t i = text.size(); i-- > 1;) {
    char c = text[i];
    if (c != '+' && c != '-') continue;
    std::string_view before = trim(text.substr(0, i));
    std::string_view after = trim(text.substr(i + 1));
    if (before.empty() || after.empty()) continue;
    if (!((after[0] >= '0' && after[0] <= '9') || after[0] == '.')) continue;
    Result<double> base = parse_prefix(project, map, before, ctx);
    if (!base.ok()) continue;
    std::string length_text = c == '-' ? "-" + std::string(after) : std::string(after);
    Result<double> length = parse_length(project, map, length_text, *base);
    if (!length.ok()) continue;
    double sum = *base + *length;
    if (unusable(sum)) continue;
    return not_before_start(sum);
  }
  return std::nullopt;
}

bool is_timecode_text(std::string_view t) {
  size_t colons = 0, semis = 0;
  for (char c : t) {
    if (c == ':') ++colons;
    else if (c == ';') ++semis;
    else if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  }
  return colons >= 2 || semis >= 1;
}

Result<double> parse_time_inner(const Project& project, const TempoMap& map, std::string_view original,
                                ParseContext& ctx, bool whole_text) {
  std::string_view text = trim(original);

  // 1. Timecode against the project's video.
  if (is_timecode_text(text)) {
    if (!project.video) {
      return fail("'" + std::string(text) + "' is a timecode, and timecodes need a video in the project (video_import)");
    }
    const Video& v = *project.video;
    std::optional<int64_t> frames = parse_timecode(text, v.fps);
    if (!frames) return fail("'" + std::string(text) + "' is not a timecode at " + quoted_fps(v.fps) + " fps");
    int64_t first = saturate_i64(std::floor(v.tc_start * v.fps + 1e-6));
    double t = v.start + double(*frames - first) / v.fps;
    if (unusable(t)) return fail(not_finite(original));
    return t;
  }

  // 2. A time moved by a length ("end - 8 bars").
  if (auto moved = try_offset(project, map, text, ctx)) return *moved;

  // 3. From here on, lower case.
  std::string lower = ascii_lower(text);
  std::string_view t = lower;

  // 4. Bar numbers: "17", "17.3", "17.3.2".
  if (auto s = parse_bar_beat_text(map, t)) {
    if (unusable(*s)) return fail(unreadable_bar(original));
    return *s;
  }

  // 5. Milliseconds.
  if (ends_with(t, "ms")) {
    if (auto n = read_decimal(trim(t.substr(0, t.size() - 2)))) {
      if (unusable(*n / 1000.0)) return fail(not_finite(original));
      return not_before_start(*n / 1000.0);
    }
  }

  // 6. Seconds with a unit.
  for (std::string_view suffix : {"seconds", "second", "secs", "sec", "s"}) {
    if (!ends_with(t, suffix)) continue;
    if (auto n = read_decimal(trim(t.substr(0, t.size() - suffix.size())))) {
      if (unusable(*n)) return fail(not_finite(original));
      return not_before_start(*n);
    }
  }

  // 7. Clock "m:ss".
  if (size_t colon = t.find(':'); colon != std::string_view::npos) {
    auto m = read_decimal(trim(t.substr(0, colon)));
    auto s = read_decimal(trim(t.substr(colon + 1)));
    if (m && s) {
      double v = *m * 60.0 + *s;
      if (unusable(v)) return fail(not_finite(original));
      return not_before_start(v);
    }
  }

  // 8. Keywords.
  if (t == "start" || t == "top" || t == "beginning") return 0.0;
  if (t == "end" || t == "the end" || t == "song end") return project_end(project);

  // 9. "bar 17", "bars 9", "bar 17 beat 3", "bar 17.3".
  if (starts_with(t, "bar")) {
    std::string_view rest = t.substr(3);
    while (!rest.empty() && rest.front() == 's') rest.remove_prefix(1);
    rest = trim(rest);
    if (auto s = parse_bar_beat_text(map, rest)) {
      if (unusable(*s)) return fail(unreadable_bar(original));
      return *s;
    }
    std::string_view bar_text = rest;
    std::string_view beat_text;
    bool has_beat = false;
    if (size_t b = rest.find("beat"); b != std::string_view::npos) {
      bar_text = trim(rest.substr(0, b));
      beat_text = trim(rest.substr(b + 4));
      has_beat = true;
    }
    auto bar = read_decimal(bar_text);
    if (!bar || !std::isfinite(*bar)) return fail(unreadable_bar(original));
    double beat = 1;
    if (has_beat) {
      auto b = read_decimal(beat_text);
      if (!b || !std::isfinite(*b)) return fail(unreadable_beat(original));
      beat = *b;
    }
    double s = bar_beat_to_seconds(map, std::max(*bar, 1.0), std::max(beat, 1.0));
    if (unusable(s)) {
      // Whichever of the two numbers takes the time past the latest one.
      bool bar_too_late = unusable(bar_beat_to_seconds(map, std::max(*bar, 1.0), 1.0));
      return fail(bar_too_late ? unreadable_bar(original) : unreadable_beat(original));
    }
    return s;
  }

  // 10. "beat 12.5": quarter notes from the song start.
  if (starts_with(t, "beat")) {
    auto n = read_decimal(trim(t.substr(4)));
    if (!n || !std::isfinite(*n)) return fail(unreadable_beat(original));
    double s = map.beat_to_seconds(std::max(*n, 0.0));
    if (!std::isfinite(s)) return fail(not_finite(original));
    if (unusable(s)) return fail(unreadable_beat(original));
    return s;
  }

  // 11. A bare number is ambiguous between seconds and bars.
  if (read_decimal(t)) {
    std::string o(original);
    return fail("'" + o + "' as text is ambiguous \u2014 give seconds as a number (or \"" + o +
                "s\"), bars as \"bar " + o + "\"");
  }

  // 12. Marker and section names.
  if (ends_with(t, " end")) {
    Result<const Marker*> m = lookup_marker(project, ctx.names, t.substr(0, t.size() - 4), whole_text);
    if (!m.ok()) return fail(m.error());
    return section_end(project, **m);
  }
  std::string_view name = t;
  if (ends_with(name, " start")) name = name.substr(0, name.size() - 6);
  Result<const Marker*> m = lookup_marker(project, ctx.names, name, whole_text);
  if (!m.ok()) {
    return fail(time_error(original, m.error()));
  }
  return (*m)->time;
}

double bar_start_beat(const TempoMap& map, double bar_from_zero) {
  return map.bar_to_beat(saturate_i64(bar_from_zero));
}

}  // namespace

Result<double> parse_time(const Project& project, std::string_view text) {
  if (text.size() > kMaxTimeTextLength) {
    return fail("that time text is too long (" + std::to_string(text.size()) + " characters; at most " +
                std::to_string(kMaxTimeTextLength) + ")");
  }
  TempoMap map = TempoMap::of(project);
  ParseContext ctx(project);
  Result<double> r = parse_time_inner(project, map, text, ctx, true);
  if (r.ok() && unusable(*r)) return fail(not_finite(text));
  return r;
}

double bar_beat_to_seconds(const TempoMap& map, double bar, double beat) {
  double w = std::max(std::floor(bar), 1.0);
  if (std::isnan(w)) w = 1.0;
  double s = bar_start_beat(map, w - 1.0);
  auto [num, den] = map.meter_at_beat(s);
  double frac = std::isfinite(bar - w) ? bar - w : 0.0;
  double pos = s + (beat - 1.0 + double(num) * frac) * 4.0 / double(den);
  double t = map.beat_to_seconds(pos);
  return t < 0 ? 0.0 : t;
}

double bar_beat_to_seconds(const Project& project, double bar, double beat) {
  return bar_beat_to_seconds(TempoMap::of(project), bar, beat);
}

std::pair<uint32_t, double> bar_beat_at(const Project& project, double seconds) {
  TempoMap map = TempoMap::of(project);
  BarPosition p = map.position_at_seconds(std::max(seconds, 0.0));
  int64_t bar = p.bar < 0 ? 0 : p.bar;
  uint32_t bar1 = bar >= 4294967295ll ? 4294967295u : uint32_t(bar + 1);
  double beat = std::round((p.beat_in_bar + 1.0) * 1e6) / 1e6;
  return {bar1, beat};
}

double bar_length_at(const Project& project, double seconds) {
  TempoMap map = TempoMap::of(project);
  int64_t b = map.position_at_seconds(std::max(seconds, 0.0)).bar;
  int64_t next = b == std::numeric_limits<int64_t>::max() ? b : b + 1;
  return map.bar_to_seconds(next) - map.bar_to_seconds(b);
}

Result<std::optional<std::pair<uint32_t, uint32_t>>> parse_time_sig_arg(const nlohmann::json* value) {
  using Sig = std::optional<std::pair<uint32_t, uint32_t>>;
  if (value == nullptr) return Sig{};
  std::optional<uint32_t> num, den;
  if (value->is_string()) {
    const std::string& s = value->get_ref<const std::string&>();
    size_t slash = s.find('/');
    if (slash != std::string::npos) {
      num = tempo_text::read_u32(trim(std::string_view(s).substr(0, slash)));
      den = tempo_text::read_u32(trim(std::string_view(s).substr(slash + 1)));
    }
  } else if (value->is_array() && value->size() == 2) {
    auto a = tempo_text::json_unsigned((*value)[0]);
    auto b = tempo_text::json_unsigned((*value)[1]);
    if (a && b && *a <= 4294967295ull && *b <= 4294967295ull) {
      num = uint32_t(*a);
      den = uint32_t(*b);
    }
  }
  bool den_ok = den && (*den == 1 || *den == 2 || *den == 4 || *den == 8 || *den == 16 || *den == 32);
  if (!num || *num < 1 || *num > 64 || !den_ok) {
    return fail("time signature must look like [3,4] or \"6/8\"");
  }
  return Sig{std::pair{*num, *den}};
}

Result<std::optional<double>> parse_position_arg(const TempoMap& map, const nlohmann::json& args) {
  using Pos = std::optional<double>;
  if (!args.is_object()) return Pos{};
  auto number = [&](const char* key) -> std::optional<double> {
    auto it = args.find(key);
    if (it == args.end() || !it->is_number()) return std::nullopt;
    double v = it->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  };
  if (auto qn = number("qn")) return Pos{std::max(*qn, 0.0)};
  if (auto bar = number("bar")) {
    if (*bar < 1) return fail("bars count from 1");
    double w = std::floor(*bar);
    double s = bar_start_beat(map, w - 1.0);
    auto [num, den] = map.meter_at_beat(s);
    double beat_part = 0;
    if (auto beat = number("beat")) beat_part = std::max(*beat - 1.0, 0.0);
    return Pos{s + (double(num) * (*bar - w) + beat_part) * 4.0 / double(den)};
  }
  if (auto time = number("time")) {
    double b = map.seconds_to_beat(std::max(*time, 0.0));
    return Pos{b < 0 ? 0.0 : b};
  }
  return Pos{};
}

std::optional<double> parse_bar_beat_text(const TempoMap& map, std::string_view text) {
  double parts[3] = {1, 1, 1};
  size_t count = 0;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || count == 3) return std::nullopt;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    auto v = read_decimal(part);
    if (!v || !std::isfinite(*v) || *v < 1) return std::nullopt;
    parts[count++] = *v;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  double bar_start = bar_start_beat(map, parts[0] - 1.0);
  auto den = map.meter_at_beat(bar_start).second;
  double pos = bar_start + (parts[1] - 1.0) * 4.0 / double(den) + (parts[2] - 1.0) * 0.25;
  double t = map.beat_to_seconds(pos);
  if (!std::isfinite(t)) return std::nullopt;
  return t;
}

std::optional<double> parse_bar_beat_text(const Project& project, std::string_view text) {
  return parse_bar_beat_text(TempoMap::of(project), text);
}

Result<double> parse_length(const Project& project, std::string_view text, double base) {
  return parse_length(project, TempoMap::of(project), text, base);
}

Result<double> parse_length(const Project&, const TempoMap& map, std::string_view text, double base) {
  auto unreadable = [&] {
    return fail("cannot read the length '" + std::string(text) +
                "' \u2014 use e.g. \"8 bars\", \"2 beats\", \"1.5s\"");
  };
  std::string_view s = trim(text);
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s = trim(s.substr(1));
  }
  if (s.empty()) return unreadable();
  size_t letter = 0;
  while (letter < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[letter]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80) break;
    ++letter;
  }
  if (letter == 0) return unreadable();
  auto number = read_decimal(trim(s.substr(0, letter)));
  if (!number || !std::isfinite(*number)) return unreadable();
  double n = negative ? -*number : *number;
  std::string unit = ascii_lower(trim(s.substr(letter)));

  if (unit.empty() || unit == "s" || unit == "sec" || unit == "secs" || unit == "second" || unit == "seconds") {
    if (unusable(n)) return unreadable();
    return n;
  }
  if (unit == "ms") {
    if (unusable(n / 1000.0)) return unreadable();
    return n / 1000.0;
  }
  if (unit == "bar" || unit == "bars") {
    double p = std::max(base, 0.0);
    double b = map.seconds_to_beat(p);
    const MeterSegment& m = map.meter_segments()[map.meter_index_at_beat(b + 1e-9)];
    double bar = double(m.num) * 4.0 / double(m.den);
    double j = std::floor((b - m.beat) / bar + 1e-9);
    double position = double(m.bar) + j + (b - (m.beat + j * bar)) / bar;
    double target = position + n;
    double k = std::floor(target);
    double start_k = bar_start_beat(map, k);
    double start_next = bar_start_beat(map, k + 1.0);
    double beat = start_k + (start_next - start_k) * (target - k);
    double length = std::max(0.0, map.beat_to_seconds(beat)) - base;
    if (unusable(length)) return unreadable();
    return length;
  }
  if (unit == "beat" || unit == "beats") {
    double b = map.seconds_to_beat(std::max(base, 0.0));
    auto den = map.meter_at_beat(b).second;
    double length = std::max(0.0, map.beat_to_seconds(b + n * 4.0 / double(den))) - base;
    if (unusable(length)) return unreadable();
    return length;
  }
  return fail("unknown length unit '" + unit + "' \u2014 use bars, beats, s or ms");
}

std::optional<int64_t> parse_timecode(std::string_view text, double fps) {
  std::string_view s = trim(text);
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  bool drop_asked = s.find(';') != std::string_view::npos;
  std::vector<uint64_t> parts;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ':' || s[i] == ';' || s[i] == '.') {
      std::string_view part = s.substr(start, i - start);
      if (part.empty() || parts.size() == 4) return std::nullopt;
      uint64_t v = 0;
      for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t d = uint64_t(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
      }
      parts.push_back(v);
      start = i + 1;
    }
  }
  uint64_t ff = 0, ss = 0, mm = 0, hh = 0;
  size_t n = parts.size();
  ff = parts[n - 1];
  if (n >= 2) ss = parts[n - 2];
  if (n >= 3) mm = parts[n - 3];
  if (n >= 4) hh = parts[n - 4];
  double rounded = std::isnan(fps) ? 1.0 : std::round(fps);
  uint64_t g = rounded <= 0 ? 0 : rounded >= 4294967295.0 ? 4294967295u : uint64_t(rounded);
  if (g <= 1) g = 1;
  if (mm > 59 || ss > 59 || ff >= g) return std::nullopt;
  // Wide arithmetic, refused when a count cannot be held.
  __int128 tm = __int128(hh) * 60 + mm;
  __int128 count = __int128(g) * (tm * 60 + ss);
  __int128 result;
  bool drop_rate = std::fabs(fps - 30000.0 / 1001.0) < 0.01 || std::fabs(fps - 60000.0 / 1001.0) < 0.01;
  if (drop_asked && drop_rate) {
    uint64_t d = std::max<uint64_t>(g / 15, 1);
    uint64_t frame = ff;
    if (ss == 0 && mm % 10 != 0) frame = std::max<uint64_t>(ff, d);
    result = count - __int128(d) * (tm - tm / 10) + frame;
  } else {
    result = count + ff;
  }
  if (result > __int128(INT64_MAX)) return std::nullopt;
  int64_t r = int64_t(result);
  return negative ? -r : r;
}

std::string marker_list_text(const Project& project) {
  std::vector<const Marker*> sorted;
  for (const Marker& m : project.markers) sorted.push_back(&m);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Marker* a, const Marker* b) { return a->time < b->time; });
  std::string out;
  for (const Marker* m : sorted) {
    if (!out.empty()) out += ", ";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", m->time);
    out += m->name + " (" + buf + "s)";
  }
  return out;
}

namespace {

struct Ordinal {
  const char* word;
  int position;
};
constexpr Ordinal kSectionOrdinals[] = {
    {"first", 1},  {"1st", 1},         {"second", 2},         {"2nd", 2},  {"third", 3},
    {"3rd", 3},    {"fourth", 4},      {"4th", 4},            {"fifth", 5}, {"5th", 5},
    {"sixth", 6},  {"6th", 6},         {"last", -1},          {"final", -1},
    {"next to last", -2},              {"second to last", -2},
};

std::string strip_number(std::string_view name) {
  std::string_view s = trim(name);
  while (!s.empty() && (s.back() == '#' || (s.back() >= '0' && s.back() <= '9'))) s.remove_suffix(1);
  return cmdtext::lower(trim(s));
}

}  // namespace

void MarkerNames::build() {
  if (built_) return;
  built_ = true;
  lower_.reserve(project_.markers.size());
  stripped_.reserve(project_.markers.size());
  for (const Marker& m : project_.markers) {
    lower_.push_back(cmdtext::lower(m.name));
    stripped_.push_back(strip_number(m.name));
  }
}

namespace {

Result<const Marker*> lookup_marker(const Project& project, MarkerNames& names, std::string_view text,
                                    bool with_list) {
  if (project.markers.empty()) {
    return fail("the project has no markers yet \u2014 add them with marker_add, or run sections_suggest to find the "
                "sections from the arrangement");
  }
  std::string search = cmdtext::lower(trim(text));
  std::string_view q = search;
  if (q.size() >= 4 && starts_with(q, "the ")) q.remove_prefix(4);
  if (q.size() >= 7 && starts_with(q, "in the ")) q.remove_prefix(7);
  if (q.size() >= 7 && starts_with(q, "at the ")) q.remove_prefix(7);

  for (const Marker& m : project.markers) {
    if (m.id == text) return &m;
  }
  const Marker* named = nullptr;
  int named_count = 0;
  for (size_t i = 0; i < project.markers.size(); ++i) {
    if (names.lower(i) == q) {
      named = &project.markers[i];
      ++named_count;
    }
  }
  if (named_count == 1) return named;

  std::optional<int64_t> position;
  std::string base;
  size_t best = 0;
  for (const Ordinal& o : kSectionOrdinals) {
    std::string_view w = o.word;
    if (q.size() > w.size() && starts_with(q, w) && q[w.size()] == ' ' && w.size() > best) {
      best = w.size();
      position = o.position;
      base = std::string(trim(q.substr(w.size() + 1)));
    }
  }
  if (!position) {
    size_t end = q.size();
    size_t digits_start = end;
    while (digits_start > 0 && q[digits_start - 1] >= '0' && q[digits_start - 1] <= '9') --digits_start;
    std::string_view digits = q.substr(digits_start);
    bool ok = !digits.empty();
    int64_t v = 0;
    for (char c : digits) {
      v = v * 10 + (c - '0');
      if (v > 2147483647) {
        ok = false;
        break;
      }
    }
    if (ok) {
      position = v;
      base = strip_number(q);
    } else {
      base = std::string(q);
    }
  }

  std::vector<const Marker*> candidates;
  for (size_t i = 0; i < project.markers.size(); ++i) {
    if (names.stripped(i) == base || names.lower(i) == base) candidates.push_back(&project.markers[i]);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Marker* a, const Marker* b) { return a->time < b->time; });
  // The sorted list is the long part of a sentence: made only for a failure
  // the user reads.
  auto list = [&] { return with_list ? marker_list_text(project) : std::string(); };
  if (candidates.empty()) {
    return fail("no section called '" + std::string(text) + "'. Markers: " + list());
  }
  int64_t count = int64_t(candidates.size());
  if (!position) {
    if (count == 1) return candidates.front();
    return fail("there are " + std::to_string(count) + " sections called '" + base + "' \u2014 say which (\"first " +
                base + "\", \"last " + base + "\", \"" + base + " 2\"). Markers: " + list());
  }
  int64_t index = *position >= 0 ? *position - 1 : count + *position;
  if (index < 0 || index >= count) {
    return fail("there are only " + std::to_string(count) + " sections called '" + base + "'. Markers: " + list());
  }
  return candidates[size_t(index)];
}

}  // namespace

Result<const Marker*> find_marker_or_section(const Project& project, std::string_view text) {
  MarkerNames names(project);
  return lookup_marker(project, names, text, true);
}

double section_end(const Project& project, const Marker& marker) {
  if (marker.length > 0) return marker.time + marker.length;
  std::optional<double> next;
  for (const Marker& m : project.markers) {
    if (std::isnan(m.time)) continue;
    if (m.time > marker.time + 0.000001 && (!next || m.time < *next)) next = m.time;
  }
  if (next) return *next;
  return std::max(project_end(project), marker.time);
}

std::string time_error(std::string_view text, std::string_view reason) {
  return "cannot read the time '" + std::string(text) + "': " + std::string(reason) +
         ". Times are seconds as a number (or \"12.5s\"), bars as \"17\", \"17.3\", \"bar 17\", "
         "\"bar 17 beat 3\", then \"end\", \"end - 8 bars\" or a section name";
}

Result<std::string> resolve_marker_id(const Project& project, std::string_view text) {
  for (const Marker& m : project.markers)
    if (m.id == text) return m.id;
  Result<const Marker*> m = find_marker_or_section(project, text);
  if (!m.ok()) return fail(m.error());
  return (*m)->id;
}

Result<double> time_value(const Project& project, const nlohmann::json& value) {
  if (value.is_number()) {
    double t = value.get<double>();
    return t > 0 ? t : 0.0;
  }
  if (value.is_string()) return parse_time(project, value.get<std::string>());
  return fail("a time must be seconds or text like \"bar 17\"");
}

Result<std::optional<double>> arg_time_opt(const Project& project, const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return std::optional<double>();
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<double>();
  Result<double> t = time_value(project, *it);
  if (!t.ok()) return fail(t.error());
  return std::optional<double>(*t);
}

Result<std::optional<std::pair<double, double>>> time_range_args(const Project& project, const nlohmann::json& args) {
  using Range = std::optional<std::pair<double, double>>;
  if (!args.is_object()) return Range();
  auto sec = args.find("section");
  if (sec != args.end() && sec->is_string()) {
    Result<const Marker*> m = find_marker_or_section(project, sec->get<std::string>());
    if (!m.ok()) return fail(m.error());
    return Range(std::pair<double, double>((*m)->time, section_end(project, **m)));
  }
  Result<std::optional<double>> start = arg_time_opt(project, args, "start");
  if (!start.ok()) return fail(start.error());
  Result<std::optional<double>> end = arg_time_opt(project, args, "end");
  if (!end.ok()) return fail(end.error());
  if (*start && *end) return Range(std::pair<double, double>(std::min(**start, **end), std::max(**start, **end)));
  if (*start) return Range(std::pair<double, double>(**start, std::max(project_end(project), **start)));
  if (*end) return Range(std::pair<double, double>(0.0, **end));
  return Range();
}

}  // namespace vornell
