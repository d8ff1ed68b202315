#include "engine/library/format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace vornell {
namespace {

TEST(FormatBytes, PowersOfThousand) {
  struct Case { uint64_t n; const char* text; };
  const Case cases[] = {
      {0, "0 bytes"},          {999, "999 bytes"},      {1000, "1 KB"},
      {999499, "999 KB"},      {1000000, "1.0 MB"},     {1250000, "1.2 MB"},
      {999999999, "1000.0 MB"}, {1000000000, "1.00 GB"}, {1234567890123ull, "1234.57 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_bytes(c.n), c.text) << c.n;
}

class FormatWhen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) old_ = tz, had_ = true;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    had_ ? setenv("TZ", old_.c_str(), 1) : unsetenv("TZ");
    tzset();
  }
  std::string old_;
  bool had_ = false;
};

TEST_F(FormatWhen, CalendarDaysNotHours) {
  // 2026-12-17 (a Thursday) 10:00 UTC.
  const int64_t now = 1797501600;
  const int64_t day = 86400;
  EXPECT_EQ(format_when(now - 3600, now), "Today 09:00");
  EXPECT_EQ(format_when(now - 11 * 3600, now), "Yesterday 23:00");
  EXPECT_EQ(format_when(now - day, now), "Yesterday 10:00");
  EXPECT_EQ(format_when(now - 2 * day, now), "Tuesday");
  EXPECT_EQ(format_when(now - 6 * day, now), "Friday");
  EXPECT_EQ(format_when(now - 7 * day, now), "10 Dec 2026");
  EXPECT_EQ(format_when(0, now), "1 Jan 1970");
  LocalDateTime t = local_date_time(now);
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 17);
  EXPECT_EQ(t.weekday, 4);
}

}  // namespace
}  // namespace vornell
