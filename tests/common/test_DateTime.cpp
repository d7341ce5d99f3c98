// Date-time encoding, decoding, formatting and the text helpers.
#include <gtest/gtest.h>

#include "DateTime.h"
#include "StrUtils.h"

namespace {

// Serial is the day count from 1899-12-30 (day 0), e.g. 1970-01-01 is day 25569. The day of the
// week runs 1 to 7 from Sunday, so that Saturday 1899-12-30 gives 7.
TEST(DateTime, EncodeDecodeRoundTrip) {
  struct {
    int y, m, d;
    double serial;
    int dow;
  } cases[] = {{1899, 12, 30, 0, 7}, {1899, 12, 31, 1, 1}, {1970, 1, 1, 25569, 5},
               {2000, 2, 29, 36585, 3}, {2025, 12, 11, 46002, 5}, {1, 1, 1, -693593, 2},
               {9999, 12, 31, 2958465, 6}, {1800, 1, 1, -36522, 4}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DecodeDate(c.serial, y, m, d);
    // Packing the date as yyyymmdd makes a failure show one readable number, e.g. 19700101.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    // The time of a date before 1899 counts away from zero.
    EXPECT_EQ(DayOfWeek(c.serial < 0 ? c.serial - 0.75 : c.serial + 0.75), c.dow) << c.serial;
  }
  // On failure the Try functions leave the out value as it was, so 123 survives 2023-02-29 (no
  // leap year), year 0 and hour 24. EncodeDate throws instead.
  TDateTime bad = 123;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, bad));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, bad));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, bad));
  EXPECT_EQ(bad, 123);
  EXPECT_THROW(EncodeDate(2025, 13, 1), EDateTimeError);
}

TEST(DateTime, TimeOfDayRoundsToMillisecondsAndCarries) {
  const TDateTime dt = EncodeDateTime(2025, 12, 11, 14, 3, 7, 215);
  int h, n, s, z;
  DecodeTime(dt, h, n, s, z);
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + z, 140307215);
  // This is 0.4 ms before midnight; rounding to whole milliseconds gives 24:00:00.000, which must
  // carry into the next day, month and year.
  const TDateTime almost = EncodeDate(2025, 12, 31) + (MSECS_PER_DAY - 0.4) / MSECS_PER_DAY;
  EXPECT_EQ(FormatDateTime("dd-mm-yyyy hh:nn:ss.zzz", almost), "01-01-2026 00:00:00.000");
  // Before 1899 the time counts forward from midnight of the (negative) date.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", EncodeDateTime(1899, 12, 29, 6, 0, 0, 0)), "1899-12-29 06:00");
}

// After h, mm means minutes. am/pm switches to a 12-hour clock and keeps the case given. Quoted
// text passes literally, and token case does not matter otherwise. '/' prints the date separator,
// here '-'.
TEST(DateTime, FormatTokens) {
  const TDateTime dt = EncodeDateTime(2025, 3, 4, 14, 3, 7, 5);
  struct {
    const char* format;
    const char* expected;
  } cases[] = {
      {"dd-mm-yyyy hh:nn:ss.zzz", "04-03-2025 14:03:07.005"},
      {"c", "04-03-2025 14:03:07"},
      {"yyyy/mm/dd", "2025-03-04"},
      {"hh:nn", "14:03"},
      {"yyyymmdd", "20250304"},
      {"yyyy-mm-dd", "2025-03-04"},
      {"yyyymmdd-hhnnss", "20250304-140307"},
      {"d/m/yy h:n:s z", "4-3-25 14:3:7 5"},
      {"ddd dddd mmm mmmm", "Tue Tuesday Mar March"},
      {"hh:mm", "14:03"},
      {"h:mm am/pm", "2:03 pm"},
      {"H:MM AM/PM", "2:03 PM"},
      {"'at' hh\"h\"", "at 14h"},
      {"ddddd t", "04-03-2025 14:03"},
      {"DD-MM-YYYY", "04-03-2025"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, dt), c.expected) << c.format;
  // At exactly midnight "c" leaves the time out.
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2025, 3, 4)), "04-03-2025");
}

// The settings are program-wide, so the test restores the saved ones before checking the default
// dd-mm-yyyy hh:nn:ss. '/' in the changed format still prints '-'.
TEST(DateTime, ProgramFormatsCanBeChanged) {
  const TDateFormatSettings saved = GetDateFormatSettings();
  TDateFormatSettings fs = saved;
  fs.ShortDateFormat = "yyyy/mm/dd";
  fs.LongTimeFormat = "hh:nn";
  SetDateFormatSettings(fs);
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2025, 12, 11, 9, 5, 0, 0)), "2025-12-11 09:05");
  SetDateFormatSettings(saved);
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2025, 12, 11, 9, 5, 0, 0)), "11-12-2025 09:05:00");
}

TEST(DateTime, UnixConversionsAgree) {
  const TDateTime dt = EncodeDateTime(2024, 7, 1, 12, 30, 15, 0);
  time_t secs = 0;
  ASSERT_TRUE(LocalDateTimeToUnix(dt, secs));
  EXPECT_NEAR(UnixToLocalDateTime(secs), dt, 1e-9);
  // DaysBetween counts whole days in either order and tolerates float error: 0.1 + 0.2 lands just
  // above 0.3 and still gives 2, while a difference of 1.7 days gives 1.
  EXPECT_EQ(DaysBetween(EncodeDateTime(2025, 1, 3, 10, 0, 0, 1), EncodeDateTime(2025, 1, 1, 10, 0, 0, 1)), 2);
  EXPECT_EQ(DaysBetween(EncodeDate(2025, 1, 1) + 0.1 + 0.2, EncodeDate(2025, 1, 3) + 0.3), 2);
  EXPECT_EQ(DaysBetween(EncodeDate(2025, 1, 3) + 0.2, EncodeDate(2025, 1, 1) + 0.5), 1);
}

TEST(StrUtils, TrimCaseAndRounding) {
  // Trim drops every control character as well as spaces, such as \x01 and \x1f.
  EXPECT_EQ(Trim("\t \x01 a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a \x1f"), "  a");
  EXPECT_TRUE(SameText("Dispensers", "dispENSERS"));
  EXPECT_FALSE(SameText("abc", "abcd"));
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_TRUE(StartsText("ini", "INI=x"));
  EXPECT_TRUE(EndsText(".LOG", "a.log"));
  // A 0-based index, found without regard to case.
  EXPECT_EQ(PosText("MUB", "libmub.so"), 3u);
  // Empty fields between adjacent separators are kept.
  EXPECT_EQ(SplitString("a;;b", ';'), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(ReplaceAll("1.2.3", ".", ","), "1,2,3");
  struct {
    double v;
    int64_t r;
  } rounds[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {2.5001, 3}, {0.5, 0}, {1.5, 2}, {-0.4, 0}};
  for (const auto& c : rounds) EXPECT_EQ(RoundHalfEven(c.v), c.r) << c.v;
  // After trimming, '$' marks hexadecimal, so $10 is 16; "1.5" is no integer, so the default comes
  // back.
  EXPECT_EQ(StrToIntDef(" $10 ", 0), 16);
  EXPECT_EQ(StrToIntDef("1.5", 7), 7);
}

}  // namespace
