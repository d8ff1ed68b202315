#pragma once
// Readable sizes and times for the project lists and the files panel.
#include <cstdint>
#include <string>

namespace vornell {

// "<n> bytes" below 1000, then KB (no decimals), MB (one), GB (two),
// counted in powers of 1000.
std::string format_bytes(uint64_t bytes);

struct LocalDateTime {
  int offset_seconds = 0;  // local time zone's offset from UTC
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int weekday = 4;  // 0 = Sunday
};

// Local calendar fields of a Unix time (UTC when the conversion fails).
LocalDateTime local_date_time(int64_t unix_seconds);

// "Today 14:05", "Yesterday 09:30", a weekday name for two to six days ago,
// otherwise "3 Mar 2026". `now` is the reference moment (Unix seconds).
std::string format_when(int64_t unix_seconds, int64_t now);
std::string format_when(int64_t unix_seconds);

}  // namespace vornell
