#include "engine/library/format.h"

#include <cstdio>
#include <ctime>

namespace vornell {

std::string format_bytes(uint64_t n) {
  char buf[64];
  if (n < 1000) {
    std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(n));
  } else if (n < 1000000) {
    std::snprintf(buf, sizeof buf, "%.0f KB", static_cast<double>(n) / 1e3);
  } else if (n < 1000000000) {
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(n) / 1e6);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f GB", static_cast<double>(n) / 1e9);
  }
  return buf;
}

LocalDateTime local_date_time(int64_t unix_seconds) {
  LocalDateTime out;
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  bool local = localtime_r(&t, &tm) != nullptr;
  if (!local && gmtime_r(&t, &tm) == nullptr) return out;
  out.offset_seconds = local ? static_cast<int>(tm.tm_gmtoff) : 0;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.weekday = tm.tm_wday;
  return out;
}

namespace {

// Days since 1970-01-01 of a local calendar date, so "yesterday" is a
// calendar question and not "24 hours ago".
int64_t day_number(const LocalDateTime& d) {
  int y = d.year - (d.month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = (d.month + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::string format_when(int64_t unix_seconds, int64_t now) {
  static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  LocalDateTime when = local_date_time(unix_seconds);
  LocalDateTime today = local_date_time(now);
  int64_t ago = day_number(today) - day_number(when);
  char buf[64];
  if (ago == 0) {
    std::snprintf(buf, sizeof buf, "Today %02d:%02d", when.hour, when.minute);
  } else if (ago == 1) {
    std::snprintf(buf, sizeof buf, "Yesterday %02d:%02d", when.hour, when.minute);
  } else if (ago >= 2 && ago <= 6) {
    std::snprintf(buf, sizeof buf, "%s", kDays[when.weekday % 7]);
  } else {
    std::snprintf(buf, sizeof buf, "%d %s %d", when.day, kMonths[(when.month + 11) % 12], when.year);
  }
  return buf;
}

std::string format_when(int64_t unix_seconds) {
  return format_when(unix_seconds, static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace vornell
