#include "engine/automation/scales.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "engine/automation/targets.h"

namespace vornell {

namespace {

std::string fixed(double value, int decimals) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

bool db_curve(const ParamTarget& t) { return t.unit == "dB" && t.min <= -60.0 && t.min < t.max; }

}  // namespace

double round_half_away(double value) { return std::round(value); }

double automation_value_to_unit(const ParamTarget& t, double value) {
  double lo = t.min, hi = t.max;
  if (lo == hi) return 0.0;
  double v = std::clamp(value, lo, hi);
  double r = (v - lo) / (hi - lo);
  if (db_curve(t)) return std::pow(r, 2.6);
  if (t.unit == "Hz" && lo > 0.0) return std::log(v / lo) / std::log(hi / lo);
  return r;
}

double automation_unit_to_value(const ParamTarget& t, double position) {
  double lo = t.min, hi = t.max;
  double p = std::clamp(position, 0.0, 1.0);
  double v;
  if (t.unit == "dB" && lo <= -60.0 && hi > lo)
    v = std::pow(p, 1.0 / 2.6) * (hi - lo) + lo;
  else if (t.unit == "Hz" && lo > 0.0)
    v = lo * std::pow(hi / lo, p);
  else
    v = p * (hi - lo) + lo;
  if (t.stepped) v = round_half_away(v);
  return v;
}

std::string format_automation_value(const ParamTarget& t, double value) {
  if (t.key == "pan") {
    double r = std::isnan(value) ? 0.0 : std::round(value * 100.0);
    long n = r >= 2147483647.0 ? INT_MAX : r <= -2147483648.0 ? INT_MIN : static_cast<long>(r);
    if (n == 0) return "C";
    return n > 0 ? "R" + std::to_string(n) : "L" + std::to_string(-n);
  }
  if (t.key == "mute") return value >= 0.5 ? "Muted" : "On";
  const std::string& u = t.unit;
  if (u.empty()) {
    if (t.min == 0.0 && t.max == 1.0) return fixed(value * 100.0, 0) + " %";
    return fixed(value, 2);
  }
  if (u == "dB") {
    if (t.min <= -60.0 && value <= t.min + 1e-6) return "-\u221e dB";
    return (value > 0 ? "+" : "") + fixed(value, 1) + " dB";
  }
  if (u == "Hz") return value >= 1000.0 ? fixed(value / 1000.0, 2) + " kHz" : fixed(value, 0) + " Hz";
  if (u == "ms") return value >= 1000.0 ? fixed(value / 1000.0, 2) + " s" : fixed(value, 1) + " ms";
  if (u == ":1") return fixed(value, 1) + ":1";
  if (u == "bool") return value >= 0.5 ? "On" : "Off";
  if (u == "enum" || u == "band") return fixed(value, 0);
  return fixed(value, 2) + " " + u;
}

}  // namespace vornell
