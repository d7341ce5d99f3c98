// Date-times as days since 30-12-1899 (see DateTime.h).
#include "DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

// This is the integer twin of MSECS_PER_DAY, used to compare the rounded milliseconds of Split.
constexpr int64_t MS_PER_DAY = 86400000;
// MIN_YEAR and MAX_YEAR are the year range TryEncodeDate accepts, so a failed local conversion
// maps to 0.
constexpr int MIN_YEAR = 1;
constexpr int MAX_YEAR = 9999;
// Days from 01-01-1970 back to 30-12-1899.
constexpr int64_t SERIAL_ZERO_UNIX_DAYS = -25569;
// Formats that refer to other formats ("c" -> short date ...) nest at most this deep.
constexpr int MAX_FORMAT_NESTING = 4;

// Month names are indexed by month - 1, and day names by m_Dow with 0 = Sunday.
const char* const SHORT_MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const LONG_MONTH_NAMES[12] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
const char* const SHORT_DAY_NAMES[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const LONG_DAY_NAMES[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday"};

// The result is days since 01-01-1970 in the proleptic Gregorian calendar. March counts as the
// first month so the leap day ends the year, and each 400-year era is 146097 days. Trace for
// 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 = 0.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// This is the inverse of DaysFromCivil. z=0 gives era 4, doe 135080, mp 10, and so 1970-01-01.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Day number (serial date) and milliseconds of the day, rounded, carrying into the next day.
void Split(TDateTime dt, int64_t& days, int64_t& msOfDay) {
  // NaN and infinities decode as 0, which is 30-12-1899 00:00.
  if (!std::isfinite(dt)) dt = 0;
  const double whole = std::trunc(dt);
  days = static_cast<int64_t>(whole);
  // The fraction is taken as a magnitude, so a negative serial still counts forward from its
  // date's midnight. For example, -1.25 gives day -1 at 06:00, which is 29-12-1899.
  msOfDay = std::llround(std::fabs(dt - whole) * MSECS_PER_DAY);
  // Rounding can reach a full day. For example, 1.99999999999 rounds to 86400000 ms and becomes
  // day 2 at 0 ms. The carry always moves away from zero.
  if (msOfDay >= MS_PER_DAY) {
    msOfDay -= MS_PER_DAY;
    days += dt >= 0 ? 1 : -1;
  }
}

// The lock guards the shared settings, which are reached only through GetDateFormatSettings and
// SetDateFormatSettings. The function-local static is created on first use.
std::mutex g_FormatLock;
TDateFormatSettings& CurrentSettings() {
  static TDateFormatSettings settings;
  return settings;
}

// Pads with zeros to at least `digits` characters without cutting longer values. For example,
// Num(7, 2) gives "07" and Num(123, 2) gives "123".
std::string Num(int value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", digits, value);
  return buf;
}

// The token must be written in lowercase, because only the text side is lowercased. The match
// fails when the text ends first.
bool StartsNoCase(const std::string& s, size_t pos, const char* token) {
  for (size_t i = 0; token[i]; ++i) {
    if (pos + i >= s.size()) return false;
    if (std::tolower(static_cast<unsigned char>(s[pos + i])) != token[i]) return false;
  }
  return true;
}

// An am/pm token later in the format (before the next hour token) switches to 12 hours.
bool Uses12Hour(const std::string& f, size_t from) {
  for (size_t i = from; i < f.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
    // The search stops at the next hour token, so each am/pm marker governs only the hour before
    // it.
    if (c == 'h') return false;
    if (c == 'a' && (StartsNoCase(f, i, "am/pm") || StartsNoCase(f, i, "a/p") || StartsNoCase(f, i, "ampm")))
      return true;
  }
  return false;
}

// The date-time is decoded once in the constructor, and then Append walks a format. A run of the
// same letter, in any case, picks the output by its length. The settings are held by reference, so
// they must outlive the formatter.
class TDateFormatter {
 public:
  TDateFormatter(TDateTime dt, const TDateFormatSettings& fs) : m_Fs(fs) {
    Split(dt, m_Days, m_Ms);
    CivilFromDays(m_Days + SERIAL_ZERO_UNIX_DAYS, m_Year, m_Month, m_Day);
    m_Hour = static_cast<int>(m_Ms / 3600000);
    m_Min = static_cast<int>(m_Ms / 60000 % 60);
    m_Sec = static_cast<int>(m_Ms / 1000 % 60);
    m_MSec = static_cast<int>(m_Ms % 1000);
    // Day 0 (30-12-1899) is a Saturday: (0+6)%7 = 6. The outer +7 and %7 keep negative days in
    // 0..6.
    m_Dow = static_cast<int>(((m_Days + 6) % 7 + 7) % 7);  // 0 = Sunday
  }

  void Append(const std::string& f, int depth, std::string& out) {
    // Settings formats can refer to one another, for example "c" inside ShortDateFormat. The depth
    // limit stops such loops: past 4 levels nothing is written.
    if (depth > MAX_FORMAT_NESTING) return;
    // lastToken lets an "m" right after an hour mean minutes. In "hh:mm" the ':' is no letter, so
    // lastToken stays 'h'.
    char lastToken = ' ';
    size_t i = 0;
    while (i < f.size()) {
      const char raw = f[i];
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
      size_t count = 1;
      // run extends count over the following letters equal to c in any case, so "dDd" is one run
      // of 3.
      auto run = [&] {
        while (i + count < f.size() && std::tolower(static_cast<unsigned char>(f[i + count])) == c) ++count;
      };
      switch (c) {
        case 'c':
          Append(m_Fs.ShortDateFormat, depth + 1, out);
          // The time is added only when it is not midnight, so a whole date prints alone.
          if (m_Ms != 0) {
            out += ' ';
            Append(m_Fs.LongTimeFormat, depth + 1, out);
          }
          break;
        case 'd':
          run();
          // From d to dddddd the output is: 5, 05, Thu, Thursday, the short date, and the long
          // date.
          if (count == 1) out += std::to_string(m_Day);
          else if (count == 2) out += Num(m_Day, 2);
          else if (count == 3) out += SHORT_DAY_NAMES[m_Dow];
          else if (count == 4) out += LONG_DAY_NAMES[m_Dow];
          else if (count == 5) Append(m_Fs.ShortDateFormat, depth + 1, out);
          else Append(m_Fs.LongDateFormat, depth + 1, out);
          break;
        case 'm':
          run();
          // Only one or two letters after an hour mean minutes, so "h:mmm" still prints a short
          // month name.
          if (lastToken == 'h' && count <= 2) out += count == 1 ? std::to_string(m_Min) : Num(m_Min, 2);
          else if (count == 1) out += std::to_string(m_Month);
          else if (count == 2) out += Num(m_Month, 2);
          else if (count == 3) out += SHORT_MONTH_NAMES[m_Month - 1];
          else out += LONG_MONTH_NAMES[m_Month - 1];
          break;
        case 'y':
          run();
          // For 2024, "yy" gives "24", while three or more y give "2024".
          out += count <= 2 ? Num(m_Year % 100, 2) : Num(m_Year, 4);
          break;
        case 'h': {
          run();
          int h = m_Hour;
          // In 12-hour mode hour 0 shows as 12 and hour 13 as 1.
          if (Uses12Hour(f, i + count)) {
            h %= 12;
            if (h == 0) h = 12;
          }
          out += count == 1 ? std::to_string(h) : Num(h, 2);
          break;
        }
        case 'n':
          run();
          out += count == 1 ? std::to_string(m_Min) : Num(m_Min, 2);
          break;
        case 's':
          run();
          out += count == 1 ? std::to_string(m_Sec) : Num(m_Sec, 2);
          break;
        case 'z':
          run();
          // For 5 ms, "z" and "zz" give "5", while "zzz" gives "005".
          out += count < 3 ? std::to_string(m_MSec) : Num(m_MSec, 3);
          break;
        case 't':
          run();
          // "t" appends the short time format, and "tt" or longer appends the long time format.
          Append(count == 1 ? m_Fs.ShortTimeFormat : m_Fs.LongTimeFormat, depth + 1, out);
          break;
        case 'a':
          // The case of the first letter picks "AM" or "am". count is set to the token's length so
          // the loop skips the whole token.
          if (StartsNoCase(f, i, "am/pm")) {
            const bool upper = std::isupper(static_cast<unsigned char>(raw));
            out += m_Hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
            count = 5;
          } else if (StartsNoCase(f, i, "a/p")) {
            const bool upper = std::isupper(static_cast<unsigned char>(raw));
            out += m_Hour < 12 ? (upper ? 'A' : 'a') : (upper ? 'P' : 'p');
            count = 3;
          } else if (StartsNoCase(f, i, "ampm")) {
            out += m_Hour < 12 ? m_Fs.TimeAMString : m_Fs.TimePMString;
            count = 4;
          } else {
            // An 'a' that starts none of the markers is copied as is.
            out += raw;
          }
          break;
        case '/':
          out += m_Fs.DateSeparator;
          break;
        case ':':
          out += m_Fs.TimeSeparator;
          break;
        case '"':
        case '\'': {
          // Quoted text is copied without its quotes, and an unclosed quote runs to the end. count
          // also covers the closing quote, so 'at' adds "at" and skips 4 characters.
          size_t end = f.find(raw, i + 1);
          if (end == std::string::npos) end = f.size();
          out.append(f, i + 1, end - i - 1);
          count = end - i + (end < f.size() ? 1 : 0);
          break;
        }
        default:
          out += raw;
          break;
      }
      // Every letter updates lastToken, so in "h d m" the m follows 'd' and prints the month.
      if (std::isalpha(static_cast<unsigned char>(c))) lastToken = c;
      i += count;
    }
  }

 private:
  const TDateFormatSettings& m_Fs;
  int64_t m_Days = 0, m_Ms = 0;
  int m_Year = 0, m_Month = 0, m_Day = 0, m_Hour = 0, m_Min = 0, m_Sec = 0, m_MSec = 0, m_Dow = 0;
};

}  // namespace

// Examples: 1900 is not a leap year, while 2000 and 2024 are.
bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // An invalid month gives 0 days, so TryEncodeDate rejects every day in it.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < MIN_YEAR || year > MAX_YEAR || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  // Serial date = Unix days + 25569, so 01-01-1970 gives 25569.0.
  out = static_cast<double>(DaysFromCivil(year, month, day) - SERIAL_ZERO_UNIX_DAYS);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
    return false;
  // At most 86399999 ms fits in an int. For example, 12:00 gives 43200000 / 86400000 = 0.5.
  out = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSECS_PER_DAY;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r = 0;
  if (!TryEncodeDate(year, month, day, r)) throw EDateTimeError("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime r = 0;
  if (!TryEncodeTime(hour, min, sec, msec, r)) throw EDateTimeError("Invalid argument to time encode");
  return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  // Either part throws EDateTimeError on a bad field, before anything is combined.
  const TDateTime d = EncodeDate(year, month, day);
  const TDateTime t = EncodeTime(hour, min, sec, msec);
  // Before 30-12-1899 the time still counts forward from the date's midnight.
  return d < 0 ? d - t : d + t;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  int64_t days = 0, ms = 0;
  Split(dt, days, ms);
  CivilFromDays(days + SERIAL_ZERO_UNIX_DAYS, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  int64_t days = 0, ms = 0;
  Split(dt, days, ms);
  hour = static_cast<int>(ms / 3600000);
  min = static_cast<int>(ms / 60000 % 60);
  sec = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec) {
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
}

int DayOfWeek(TDateTime dt) {
  int64_t days = 0, ms = 0;
  Split(dt, days, ms);
  // The result runs from 1 = Sunday to 7 = Saturday. Serial 0 gives 7.
  return static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
}

// Truncating toward zero matches Split: -1.25 gives -1, the day 29-12-1899.
TDateTime DateOf(TDateTime dt) { return std::trunc(dt); }

TDateTime TimeOf(TDateTime dt) { return std::fabs(dt - std::trunc(dt)); }

int DaysBetween(TDateTime a, TDateTime b) {
  const double span = std::fabs(a - b);
  // A margin of 1 ms makes a span that floating error leaves just under a whole number count as
  // that number. For example, 0.99999999999 counts as 1 day.
  return static_cast<int>(std::floor(span + 1.0 / MSECS_PER_DAY));
}

TDateTime UnixToLocalDateTime(time_t secs, long nsec) {
  struct tm local {};
  localtime_r(&secs, &local);
  TDateTime d = 0;
  // A local year outside 1..9999 makes the result 0.
  if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, d)) return 0;
  // A leap second (tm_sec 60) is clamped to 59, so the time stays inside its minute.
  const double ms = ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + std::min(local.tm_sec, 59)) * 1000.0 +
                    static_cast<double>(nsec) / 1e6;
  return d + ms / MSECS_PER_DAY;
}

TDateTime SystemNowLocal() {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  const time_t secs = static_cast<time_t>(ns / 1000000000);
  const long rest = static_cast<long>(ns % 1000000000);
  // Whole milliseconds, as the host's clock gives them.
  return UnixToLocalDateTime(secs, rest / 1000000 * 1000000);
}

bool LocalDateTimeToUnix(TDateTime dt, time_t& secs) {
  int y, mo, d, h, mi, s, ms;
  // Milliseconds are dropped. tm_isdst = -1 lets mktime decide daylight saving for the local date.
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = -1;
  const time_t r = mktime(&t);
  // mktime reports failure as -1, which is also a real time near the epoch. So -1 counts as an
  // error except on 31-12-1969.
  if (r == static_cast<time_t>(-1) && !(y == 1969 && mo == 12 && d == 31)) return false;
  secs = r;
  return true;
}

TDateFormatSettings GetDateFormatSettings() {
  std::lock_guard<std::mutex> lock(g_FormatLock);
  // A copy is returned, so callers format without holding the lock.
  return CurrentSettings();
}

void SetDateFormatSettings(const TDateFormatSettings& settings) {
  std::lock_guard<std::mutex> lock(g_FormatLock);
  CurrentSettings() = settings;
}

std::string FormatDateTime(const std::string& format, TDateTime dt, const TDateFormatSettings& settings) {
  std::string out;
  // An empty format means "c".
  TDateFormatter(dt, settings).Append(format.empty() ? std::string("c") : format, 0, out);
  return out;
}

std::string FormatDateTime(const std::string& format, TDateTime dt) {
  return FormatDateTime(format, dt, GetDateFormatSettings());
}

// "ddddd" selects ShortDateFormat, and "tt" selects LongTimeFormat.
std::string DateToStr(TDateTime dt) { return FormatDateTime("ddddd", dt); }
std::string TimeToStr(TDateTime dt) { return FormatDateTime("tt", dt); }
std::string DateTimeToStr(TDateTime dt) { return FormatDateTime("c", dt); }
