// Date-times as the host programs keep them: days since 30-12-1899 as a double, the
// fraction being the time of day; encoding, decoding, system time and FormatDateTime.
#pragma once

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>

using TDateTime = double;

class EDateTimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr double MSECS_PER_DAY = 86400000.0;
constexpr double SECS_PER_DAY = 86400.0;
// Date-time of 01-01-1970 00:00.
constexpr double UNIX_DATE_DELTA = 25569.0;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Years 1 to 9999; Try* give false on an invalid date or time, Encode* raise EDateTimeError.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

// The time of day is rounded to whole milliseconds; 23:59:59.9996 becomes 00:00 of the next day.
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime dt);
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);
// Whole days between two date-times (the absolute span, truncated; a millisecond short of a
// whole day still counts as that day so that float noise does not lose a day).
int DaysBetween(TDateTime a, TDateTime b);

// System time (local time zone). Logic takes its time from TEventLoop::Now; these are for the
// clock itself and for file times.
TDateTime SystemNowLocal();
TDateTime UnixToLocalDateTime(time_t secs, long nsec = 0);
// False when the local time cannot be represented.
bool LocalDateTimeToUnix(TDateTime dt, time_t& secs);

// Program-wide date and time formats (the C-locale forms of the stations).
// "/" and ":" in a format are replaced by DateSeparator and TimeSeparator.
// Defaults: "c" gives "dd-mm-yyyy hh:nn:ss".
struct TDateFormatSettings {
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string LongDateFormat = "dddd d mmmm yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  char DateSeparator = '-';
  char TimeSeparator = ':';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
};
// A copy of the program's current formats; setting them affects all later formatting.
TDateFormatSettings GetDateFormatSettings();
void SetDateFormatSettings(const TDateFormatSettings& settings);

// Tokens (case-insensitive): c, d, dd, ddd, dddd, ddddd (short date), dddddd (long date),
// m, mm, mmm, mmmm (minutes when right after an hour token), yy, yyyy, h, hh, n, nn, s, ss,
// z, zzz, t (short time), tt (long time), am/pm, a/p, ampm, "/" and ":" separators, text in
// "..." or '...' literally; other characters are copied. "c" leaves out the time at exactly
// midnight.
std::string FormatDateTime(const std::string& format, TDateTime dt);
std::string FormatDateTime(const std::string& format, TDateTime dt, const TDateFormatSettings& settings);
std::string DateToStr(TDateTime dt);      // short date
std::string TimeToStr(TDateTime dt);      // long time
std::string DateTimeToStr(TDateTime dt);  // "c"
