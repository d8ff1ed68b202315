#include "app/launch_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vornell {

namespace {

// Standard decimal syntax with optional sign, fraction and exponent, plus
// "inf", "infinity" and "nan" in any letter case; the whole text must read.
std::optional<double> read_f64(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* begin = text.c_str();
  // strtod also takes hexadecimal floats and leading spaces: refuse them.
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') return std::nullopt;
  }
  size_t digits_at = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (text.size() > digits_at + 1 && text[digits_at] == '0' &&
      (text[digits_at + 1] == 'x' || text[digits_at + 1] == 'X')) {
    return std::nullopt;
  }
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(begin, &end);
  if (end != begin + text.size()) return std::nullopt;
  return v;
}

std::optional<float> read_f32(const std::string& text) {
  auto v = read_f64(text);
  if (!v) return std::nullopt;
  return static_cast<float>(*v);
}

template <class T>
std::optional<T> read_unsigned(const std::string& text) {
  size_t i = 0;
  if (!text.empty() && text[0] == '+') i = 1;
  if (i >= text.size()) return std::nullopt;
  T value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    T digit = static_cast<T>(c - '0');
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Numbers that cannot mean anything to the option they set count as absent,
// so a stray "nan" or "-1" falls back to the option's default behaviour.
std::optional<double> finite_at_least(std::optional<double> v, double floor, bool strict) {
  if (!v || !std::isfinite(*v)) return std::nullopt;
  if (strict ? !(*v > floor) : !(*v >= floor)) return std::nullopt;
  return v;
}

std::optional<float> finite_at_least(std::optional<float> v, float floor, bool strict) {
  if (!v || !std::isfinite(*v)) return std::nullopt;
  if (strict ? !(*v > floor) : !(*v >= floor)) return std::nullopt;
  return v;
}

bool starts_with_scheme(const std::string& arg) {
  static const char kScheme[] = "vornell:";
  if (arg.size() < 8) return false;
  for (size_t i = 0; i < 8; ++i) {
    char c = arg[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

}  // namespace

const std::string& usage_text() {
  static const std::string text =
      "vornell [project folder] [--demo] [--screenshot out.png [--tab mixer|editor|browser] "
      "[--select vox|keys|drums|master|ext|notes|notes-raw|notes-check|home|home-empty|home-search|"
      "new-project|files|cleanup|collect|recovery|unsaved|save-as|rename|duplicate|trash|library|"
      "template|shortcuts|privacy-ask|privacy|privacy-on|feedback|feedback-empty|feedback-draft|"
      "feedback-sent|feedback-failed] [--play] [--ask \"request\"] [--assistant-profile name] "
      "[--assistant-settings] [--size 1600x1000] [--track \"Track name\"|master] "
      "[--fx type|instrument|none] [--clip n] [--cmd 'name {json}'] [--at seconds] [--track-h px] "
      "[--lower px (0 = collapsed)] [--no-inspector] [--rec-demo] "
      "[--export mix|stems|targets [--export-run done|progress]]]\n";
  return text;
}

LaunchParse parse_launch_options(const std::vector<std::string>& args) {
  LaunchParse out;
  LaunchOptions& o = out.options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      out.help = true;
      return out;
    }
    if (a == "--demo") { o.demo = true; continue; }
    if (a == "--play") { o.play = true; continue; }
    if (a == "--empty") { o.empty = true; continue; }
    if (a == "--rec-demo") { o.rec_demo = true; continue; }
    if (a == "--no-assistant") { o.no_assistant = true; continue; }
    if (a == "--no-inspector") { o.no_inspector = true; continue; }
    if (a == "--assistant-settings") { o.assistant_settings = true; continue; }

    static const char* const kValued[] = {
        "--screenshot", "--bench", "--select", "--tab", "--at", "--play-for", "--ask",
        "--assistant-profile", "--size", "--track", "--fx", "--clip", "--track-h", "--lower",
        "--export", "--export-run", "--cmd", "--talk-file", "--talk-live"};
    bool valued = false;
    for (const char* name : kValued) valued = valued || a == name;
    if (valued) {
      std::optional<std::string> value;
      if (i + 1 < args.size()) value = args[++i];
      auto text = [&](std::optional<std::string>& field) { field = value; };
      if (a == "--screenshot") { text(o.screenshot); o.demo = true; }
      else if (a == "--bench") { o.bench = value ? read_unsigned<uint32_t>(*value) : std::nullopt; o.demo = true; }
      else if (a == "--select") text(o.select);
      else if (a == "--tab") text(o.tab);
      else if (a == "--ask") text(o.ask);
      else if (a == "--assistant-profile") text(o.assistant_profile);
      else if (a == "--track") text(o.track);
      else if (a == "--fx") text(o.fx);
      else if (a == "--export") text(o.export_);
      else if (a == "--export-run") text(o.export_run);
      else if (a == "--cmd") { if (value) o.cmd.push_back(*value); }
      else if (a == "--talk-file") { if (value) o.talk_file.push_back(*value); }
      else if (a == "--at") o.at = finite_at_least(value ? read_f64(*value) : std::nullopt, 0.0, false);
      else if (a == "--play-for") o.play_for = finite_at_least(value ? read_f64(*value) : std::nullopt, 0.0, true);
      else if (a == "--talk-live") o.talk_live = finite_at_least(value ? read_f64(*value) : std::nullopt, 0.0, true);
      else if (a == "--track-h") o.track_h = finite_at_least(value ? read_f32(*value) : std::nullopt, 0.0f, true);
      else if (a == "--lower") o.lower = finite_at_least(value ? read_f32(*value) : std::nullopt, 0.0f, false);
      else if (a == "--clip") o.clip = value ? read_unsigned<uint64_t>(*value) : std::nullopt;
      else if (a == "--size") {
        o.size.reset();
        if (value) {
          size_t x = value->find('x');
          if (x != std::string::npos) {
            auto w = finite_at_least(read_f32(value->substr(0, x)), 0.0f, true);
            auto h = finite_at_least(read_f32(value->substr(x + 1)), 0.0f, true);
            if (w && h) o.size = std::make_pair(*w, *h);
          }
        }
      }
      continue;
    }
    if (starts_with_scheme(a)) { o.deep_link = a; continue; }
    if (a.rfind("--", 0) == 0) {
      out.errors.push_back("vornell: unknown option " + a);
      continue;
    }
    o.folder = a;
  }
  return out;
}

}  // namespace vornell
