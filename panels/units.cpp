#include "panels/units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/commands/args.h"
#include "engine/commands/text.h"

namespace vornell {

namespace {

// Fixed-point text with `decimals` decimals, rounded from the exact binary
// value (an exact tie goes to the even digit, as printf does).
std::string fixed(double v, int decimals, bool with_sign = false) {
  if (v == 0) v = 0.0;  // no "-0"
  char buf[64];
  std::snprintf(buf, sizeof buf, with_sign ? "%+.*f" : "%.*f", decimals, v);
  return buf;
}

std::string ms_text(double v) { return v >= 100 ? fixed(v, 0) + " ms" : fixed(v, 1) + " ms"; }

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Removes `end` from the end of `s` as often as it repeats.
std::string_view strip_end(std::string_view s, std::string_view end) {
  while (!end.empty() && ends_with(s, end)) s.remove_suffix(end.size());
  return s;
}

// A decimal number after white space and any number of leading '+'; only
// finite numbers read.
std::optional<double> read_number(std::string_view text) {
  text = cmdtext::trim(text);
  while (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  if (!cmdtext::read_decimal(text, v)) return std::nullopt;
  return v;
}

bool is_log_unit(std::string_view unit) { return unit == "Hz" || unit == "ms" || unit == ":1" || unit == "Q"; }

double clamp01(double p) { return clamp_value(p, 0.0, 1.0); }

// ln(x / lo) / ln(hi / lo), 0 when the range has no width.
double log_position(double x, double lo, double hi) {
  double span = std::log(hi / lo);
  if (!(span > 0)) return 0.0;
  return std::log(x / lo) / span;
}

double linear_position(double x, double lo, double hi) { return (x - lo) / std::max(hi - lo, 1e-12); }

}  // namespace

double clamp_value(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

ParamUnit unit_from_text(std::string_view unit) {
  if (unit == "Hz") return ParamUnit::Hz;
  if (unit == "dB") return ParamUnit::Db;
  if (unit == ":1") return ParamUnit::Ratio;
  if (unit == "ms") return ParamUnit::Ms;
  if (unit.empty()) return ParamUnit::Percent;
  return ParamUnit::Plain;
}

std::string format_hz(double v) {
  if (v >= 10000) return fixed(v / 1000, 1) + " kHz";
  if (v >= 1000) return fixed(v / 1000, 2) + " kHz";
  if (v >= 100) return fixed(v, 0) + " Hz";
  return fixed(v, 1) + " Hz";
}

std::string format_param_value(ParamUnit unit, double v) {
  switch (unit) {
    case ParamUnit::Db:
      if (std::fabs(v) < 0.05) return "0.0 dB";
      return fixed(v, 1, true) + " dB";
    case ParamUnit::Plain:
      return fixed(v, 2);
    case ParamUnit::Percent:
      return fixed(v * 100, 0) + " %";
    case ParamUnit::Ms:
      return ms_text(v);
    case ParamUnit::Ratio:
      return fixed(v, 1) + ":1";
    case ParamUnit::Cents:
      if (std::fabs(v) < 0.5) return "0 ct";
      return fixed(v, 0, true) + " ct";
    case ParamUnit::Semitones:
      if (std::fabs(v) < 0.05) return "0.0 st";
      return fixed(v, 1, true) + " st";
    case ParamUnit::NoteName: {
      static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
      // A value that is not a number shows as the lowest note.
      double r = std::isnan(v) ? 0.0 : clamp_value(std::round(v), 0, 127);
      int n = static_cast<int>(r);
      return std::string(kNames[n % 12]) + std::to_string(n / 12 - 1);
    }
    case ParamUnit::Hz:
    default:
      return format_hz(v);
  }
}

std::string format_unit_value(double v, std::string_view unit) {
  if (unit.empty()) return fixed(v * 100, 0) + "%";
  if (unit == "Q") return "Q " + fixed(v, 2);
  if (unit == "Hz") return v < 1000 ? fixed(v, 0) + " Hz" : format_hz(v);
  if (unit == "dB") return fixed(v, 1, true) + " dB";
  if (unit == "ms") return ms_text(v);
  if (unit == ":1") return fixed(v, 1) + ":1";
  if (unit == "beats") return v <= 0 ? "free" : fixed(v, 2) + " bt";
  return fixed(v, 2) + " " + std::string(unit);
}

std::optional<double> parse_unit_value(ParamUnit unit, std::string_view typed) {
  const std::string_view trimmed = cmdtext::trim(typed);
  const std::string lower = cmdtext::ascii_lower(trimmed);
  std::string_view t = lower;
  switch (unit) {
    case ParamUnit::Db:
      return read_number(strip_end(t, "db"));
    case ParamUnit::Plain:
      return read_number(t);
    case ParamUnit::Percent: {
      auto v = read_number(strip_end(t, "%"));
      if (!v) return std::nullopt;
      return *v / 100;
    }
    case ParamUnit::Ms:
      return read_number(strip_end(t, "ms"));
    case ParamUnit::Ratio:
      return read_number(t.substr(0, t.find(':')));
    case ParamUnit::Cents:
      return read_number(strip_end(strip_end(strip_end(t, "cents"), "ct"), "c"));
    case ParamUnit::Semitones:
      return read_number(strip_end(t, "st"));
    case ParamUnit::NoteName: {
      if (auto v = read_number(t)) return v;
      auto note = parse_loose_number(trimmed);
      if (!note || !std::isfinite(*note)) return std::nullopt;
      return static_cast<double>(*note);
    }
    case ParamUnit::Hz:
    default: {
      t = cmdtext::trim(strip_end(t, "hz"));
      if (ends_with(t, "k")) {
        auto v = read_number(t.substr(0, t.size() - 1));
        if (!v) return std::nullopt;
        return *v * 1000;
      }
      return read_number(t);
    }
  }
}

double param_normalized(const ParamSpec& s, double value) {
  double x = clamp_value(value, s.min, s.max);
  if (s.min > 0 && is_log_unit(s.unit)) return log_position(x, s.min, s.max);
  return linear_position(x, s.min, s.max);
}

double param_from_normalized(const ParamSpec& s, double position) {
  double p = clamp01(position);
  if (s.min > 0 && is_log_unit(s.unit)) return s.min * std::pow(s.max / s.min, p);
  return p * (s.max - s.min) + s.min;
}

double normalize_param_value(const ParamSpec& s, double value) {
  double x = clamp_value(value, s.min, s.max);
  if (s.unit == "Hz" && s.min > 0) return log_position(x, s.min, s.max);
  if (s.unit == "ms") {
    if (!(s.max > s.min)) return 0.0;
    return std::cbrt((x - s.min) / (s.max - s.min));
  }
  return linear_position(x, s.min, s.max);
}

double denormalize_param_value(const ParamSpec& s, double position) {
  double p = clamp01(position);
  if (s.unit == "Hz" && s.min > 0) return s.min * std::pow(s.max / s.min, p);
  if (s.unit == "ms") return s.min + (s.max - s.min) * p * p * p;
  return p * (s.max - s.min) + s.min;
}

double spec_param_position(const ParamSpec& s, double value) {
  double x = clamp_value(value, s.min, s.max);
  if (s.min > 0 && (s.unit == "Hz" || s.unit == "ms")) return log_position(x, s.min, s.max);
  if (!(s.max > s.min)) return 0.0;
  double lin = (x - s.min) / (s.max - s.min);
  return s.unit == "ms" ? std::sqrt(lin) : lin;
}

double spec_param_from_position(const ParamSpec& s, double position) {
  double p = clamp01(position);
  if (s.min > 0 && (s.unit == "Hz" || s.unit == "ms")) return s.min * std::pow(s.max / s.min, p);
  if (s.unit == "ms") return s.min + (s.max - s.min) * p * p;
  return s.min + (s.max - s.min) * p;
}

double snap_param_value(double v, ParamUnit unit) {
  // Steps below 1 divide by a whole count, so 12.3 comes out as the double
  // nearest 12.3 rather than 123 times an inexact 0.1.
  auto per = [](double x, double count) { return std::round(x * count) / count; };
  auto step = [](double x, double size) { return std::round(x / size) * size; };
  switch (unit) {
    case ParamUnit::Db:
    case ParamUnit::Ratio:
    case ParamUnit::Semitones:
      return per(v, 10);
    case ParamUnit::Plain:
    case ParamUnit::Percent:
      return per(v, 100);
    case ParamUnit::Ms:
      return v >= 100 ? step(v, 1) : per(v, 10);
    case ParamUnit::Cents:
    case ParamUnit::NoteName:
      return step(v, 1);
    case ParamUnit::Hz:
    default:
      if (v >= 10000) return step(v, 100);
      if (v >= 1000) return step(v, 10);
      if (v >= 100) return step(v, 1);
      return per(v, 10);
  }
}

}  // namespace vornell
