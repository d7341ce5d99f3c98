// Host-style Format of message patterns (see Format.h).
#include "Format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

// Digits printed beyond the wanted ones before rounding half-up by hand; enough to tell an
// exact tie of a double from a value just below or above it.
constexpr int GUARD_DIGITS = 25;
constexpr int MAX_PRECISION = 60;
constexpr int DEFAULT_FLOAT_DIGITS = 15;
constexpr int DEFAULT_FIXED_DECIMALS = 2;

// Every pattern error and argument type mismatch ends up here; TryFormat turns the exception into
// false.
[[noreturn]] void Fail(std::string_view pattern) {
  throw EFormatError("Format '" + std::string(pattern) + "' invalid or incompatible with argument");
}

// Adds one to the decimal digit string (no sign, may hold one '.'); true when it grew a digit.
bool IncrementDigits(std::string& s) {
  // A carry runs from the right and skips the '.'. For example, "1.29" becomes "1.30" and returns
  // false, while "9.99" becomes "10.00" and returns true.
  for (size_t i = s.size(); i-- > 0;) {
    if (s[i] == '.') continue;
    if (s[i] == '9') {
      s[i] = '0';
      continue;
    }
    ++s[i];
    return false;
  }
  s.insert(s.begin(), '1');
  return true;
}

bool AllZero(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '0' || c == '.'; });
}

// |value| with `decimals` decimals, half away from zero. Returns digits with '.' (if decimals>0).
std::string FixedAbs(double value, int decimals) {
  const double a = std::fabs(value);
  const int extra = decimals + GUARD_DIGITS;
  // The 400 extra bytes cover the up to 309 integer digits of the largest double.
  std::vector<char> buf(static_cast<size_t>(extra) + 400);
  std::snprintf(buf.data(), buf.size(), "%.*f", extra, a);
  std::string s(buf.data());
  const size_t dot = s.find('.');
  // The first digit cut off decides the rounding. With decimals 0 it is the first fractional
  // digit.
  const char next = s[dot + 1 + static_cast<size_t>(decimals)];
  s.resize(decimals > 0 ? dot + 1 + static_cast<size_t>(decimals) : dot);
  // For example, 0.125 with 2 decimals prints "0.125000…", next is '5', and the result is "0.13".
  // The double 2.675 prints "2.674999…" and stays "2.67".
  if (next >= '5') IncrementDigits(s);
  return s;
}

// |value| as `digits` significant digits (half away from zero) and the decimal exponent of
// the first digit: value = d.ddd * 10^exp10.
void SignificantAbs(double value, int digits, std::string& mantissa, int& exp10) {
  const double a = std::fabs(value);
  char buf[128];
  // The 25 guard digits come from %e, so rounding to significant digits sees the true binary
  // value, as in FixedAbs.
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1 + GUARD_DIGITS, a);
  std::string s(buf);
  const size_t e = s.find('e');
  exp10 = std::atoi(s.c_str() + e + 1);
  std::string all;
  for (size_t i = 0; i < e; ++i)
    if (std::isdigit(static_cast<unsigned char>(s[i]))) all += s[i];
  mantissa = all.substr(0, static_cast<size_t>(digits));
  // For example, 9995 with 3 digits gives "999" with next '5'. The increment grows it to "1000",
  // which is cut back to "100" with the exponent raised from 3 to 4.
  if (all[static_cast<size_t>(digits)] >= '5' && IncrementDigits(mantissa)) {
    mantissa.pop_back();
    ++exp10;
  }
  if (a == 0) exp10 = 0;
}

std::string NonFinite(double v) {
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

// fixed holds digits and at most one '.', which becomes decimalSep.
std::string Localize(const std::string& fixed, char decimalSep, bool grouped, char thousandSep) {
  const size_t dot = fixed.find('.');
  const std::string intPart = fixed.substr(0, dot);
  std::string out;
  for (size_t i = 0; i < intPart.size(); ++i) {
    // Separators go before each run of three digits, counted from the right, so "1234567" becomes
    // "1,234,567". A '\0' separator turns grouping off.
    if (grouped && i > 0 && (intPart.size() - i) % 3 == 0 && thousandSep != '\0') out += thousandSep;
    out += intPart[i];
  }
  if (dot != std::string::npos) out += decimalSep + fixed.substr(dot + 1);
  return out;
}

std::string FormatExponent(double v, int digits, char sep) {
  if (!std::isfinite(v)) return NonFinite(v);
  std::string m;
  int ex = 0;
  SignificantAbs(v, digits, m, ex);
  // The minus sign depends on the rounded digits, so -0.0 and values that round to zero print
  // without a sign. With '.' as the separator, 12345 with 3 digits gives "1.23E+004".
  std::string s = (std::signbit(v) && !AllZero(m)) ? "-" : "";
  s += m.substr(0, 1);
  if (m.size() > 1) s += sep + m.substr(1);
  char eb[16];
  std::snprintf(eb, sizeof eb, "E%c%03d", ex < 0 ? '-' : '+', std::abs(ex));
  return s + eb;
}

std::string FormatGeneral(double v, int digits, char sep) {
  if (!std::isfinite(v)) return NonFinite(v);
  if (v == 0) return "0";
  std::string m;
  int ex = 0;
  SignificantAbs(v, digits, m, ex);
  while (m.size() > 1 && m.back() == '0') m.pop_back();
  const std::string sign = std::signbit(v) ? "-" : "";
  // Scientific form is used when the integer part would need more than `digits` digits, or when
  // the unrounded value is below 1e-5. For example, 1234567 with 3 digits gives "1.23E6", while
  // 0.00123 stays "0.00123".
  if (ex >= digits || std::fabs(v) < 1e-5) {
    std::string s = sign + m.substr(0, 1);
    if (m.size() > 1) s += sep + m.substr(1);
    return s + "E" + (ex < 0 ? "-" : "") + std::to_string(std::abs(ex));
  }
  std::string s;
  if (ex < 0) {
    s = "0" + std::string(1, sep) + std::string(static_cast<size_t>(-ex - 1), '0') + m;
  } else {
    const size_t intLen = static_cast<size_t>(ex) + 1;
    if (m.size() <= intLen) {
      s = m + std::string(intLen - m.size(), '0');
    } else {
      s = m.substr(0, intLen) + sep + m.substr(intLen);
    }
  }
  return sign + s;
}

std::string FormatFixedText(double v, int decimals, const TFormatSettings& fs, bool grouped) {
  if (!std::isfinite(v)) return NonFinite(v);
  std::string s = FixedAbs(v, decimals);
  // As in FormatExponent, -0.001 with 2 decimals gives "0.00" without a minus.
  const bool neg = std::signbit(v) && !AllZero(s);
  s = Localize(s, fs.DecimalSeparator, grouped, fs.ThousandSeparator);
  return neg ? "-" + s : s;
}

// The formatter keeps references to the pattern, arguments and settings, so it must not outlive
// the call. m_Next is the index of the next argument to take.
class TFormatter {
 public:
  TFormatter(std::string_view pattern, const std::vector<TFormatArg>& args, const TFormatSettings& fs)
      : m_Pattern(pattern), m_Args(args), m_Fs(fs) {}

  std::string Run() {
    std::string out;
    size_t i = 0;
    const size_t n = m_Pattern.size();
    while (i < n) {
      const char c = m_Pattern[i];
      if (c != '%') {
        out += c;
        ++i;
        continue;
      }
      ++i;
      if (i >= n) Fail(m_Pattern);
      if (m_Pattern[i] == '%') {
        out += '%';
        ++i;
        continue;
      }
      // [index:] [-] [width] [.prec] type
      int num = -1;
      bool haveNum = ReadNumber(i, num);
      // A number followed by ':' is an argument index. For example, "%2:s" takes argument 2, and
      // later specifiers continue from argument 3.
      if (haveNum && i < n && m_Pattern[i] == ':') {
        if (num < 0) Fail(m_Pattern);
        m_Next = static_cast<size_t>(num);
        ++i;
        haveNum = false;
        num = -1;
      }
      bool left = false;
      // A '-' is only read as the left-align flag when no width was read yet. In "%5-d" the '-' is
      // read as the type and the pattern fails.
      if (!haveNum && i < n && m_Pattern[i] == '-') {
        left = true;
        ++i;
      }
      int width = -1;
      if (haveNum) {
        width = num;
      } else {
        ReadNumber(i, width);
      }
      int prec = -1;
      if (i < n && m_Pattern[i] == '.') {
        ++i;
        if (!ReadNumber(i, prec)) Fail(m_Pattern);
      }
      if (i >= n) Fail(m_Pattern);
      const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(m_Pattern[i])));
      ++i;
      std::string text = Convert(type, prec);
      // Padding uses spaces on the chosen side, and longer text is never cut. For example, "%-5d"
      // of 42 gives "42   ".
      if (width > 0 && text.size() < static_cast<size_t>(width)) {
        const std::string pad(static_cast<size_t>(width) - text.size(), ' ');
        text = left ? text + pad : pad + text;
      }
      out += text;
    }
    return out;
  }

 private:
  // Digits or "*" (from the next integer argument); false when neither is there.
  bool ReadNumber(size_t& i, int& value) {
    const size_t n = m_Pattern.size();
    // "*" takes the value from the next argument, which must be an integer. It is clamped to
    // -1..100000; -1 acts as no value.
    if (i < n && m_Pattern[i] == '*') {
      ++i;
      const TFormatArg& a = Take();
      if (const auto* p = std::get_if<int64_t>(&a.Value())) {
        value = static_cast<int>(std::clamp<int64_t>(*p, -1, 100000));
      } else if (const auto* u = std::get_if<uint64_t>(&a.Value())) {
        value = static_cast<int>(std::min<uint64_t>(*u, 100000));
      } else {
        Fail(m_Pattern);
      }
      return true;
    }
    if (i < n && std::isdigit(static_cast<unsigned char>(m_Pattern[i]))) {
      long v = 0;
      while (i < n && std::isdigit(static_cast<unsigned char>(m_Pattern[i]))) {
        // Capping at each digit keeps a long run of digits from overflowing.
        v = std::min<long>(v * 10 + (m_Pattern[i] - '0'), 100000);
        ++i;
      }
      value = static_cast<int>(v);
      return true;
    }
    return false;
  }

  const TFormatArg& Take() {
    if (m_Next >= m_Args.size()) Fail(m_Pattern);
    return m_Args[m_Next++];
  }

  std::string Convert(char type, int prec) {
    switch (type) {
      case 'd':
      case 'u':
      case 'x':
        return ConvertInteger(type, prec);
      case 'f':
      case 'n':
      case 'm':
      case 'e':
      case 'g':
        return ConvertFloat(type, prec);
      case 's': {
        const auto* s = std::get_if<std::string>(&Take().Value());
        if (!s) Fail(m_Pattern);
        // A precision cuts the string; for example, "%.3s" of "abcdef" gives "abc".
        if (prec >= 0 && s->size() > static_cast<size_t>(prec)) return s->substr(0, static_cast<size_t>(prec));
        return *s;
      }
      default:
        Fail(m_Pattern);
    }
  }

  std::string ConvertInteger(char type, int prec) {
    const TFormatArg& a = Take();
    bool neg = false;
    uint64_t mag = 0;
    if (const auto* p = std::get_if<int64_t>(&a.Value())) {
      // For 'u' and 'x', a negative value is read as unsigned, with 32 bits when the argument was
      // 32-bit. So -1 through "%x" gives "FFFFFFFF" instead of sixteen F's.
      if (*p < 0 && type != 'd') {
        mag = a.Is32() ? static_cast<uint64_t>(static_cast<uint32_t>(*p)) : static_cast<uint64_t>(*p);
      } else if (*p < 0) {
        neg = true;
        // Negating p + 1 avoids overflow for the smallest int64.
        mag = static_cast<uint64_t>(-(*p + 1)) + 1;
      } else {
        mag = static_cast<uint64_t>(*p);
      }
    } else if (const auto* u = std::get_if<uint64_t>(&a.Value())) {
      mag = *u;
    } else {
      Fail(m_Pattern);
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, type == 'x' ? "%llX" : "%llu", static_cast<unsigned long long>(mag));
    std::string digits(buf);
    prec = std::min(prec, MAX_PRECISION);
    // A precision pads the digits with leading zeros after the sign, so "%.5d" of -42 gives
    // "-00042".
    if (prec > 0 && digits.size() < static_cast<size_t>(prec))
      digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
    return neg ? "-" + digits : digits;
  }

  std::string ConvertFloat(char type, int prec) {
    const TFormatArg& a = Take();
    double v = 0;
    if (const auto* d = std::get_if<double>(&a.Value())) {
      v = *d;
    } else if (const auto* p = std::get_if<int64_t>(&a.Value())) {
      v = static_cast<double>(*p);
    } else if (const auto* u = std::get_if<uint64_t>(&a.Value())) {
      v = static_cast<double>(*u);
    } else {
      Fail(m_Pattern);
    }
    prec = std::min(prec, MAX_PRECISION);
    switch (type) {
      case 'f':
        // Without a precision, 'f' and 'n' use 2 decimals, 'm' uses CurrencyDecimals, and 'e' and
        // 'g' use 15 significant digits.
        return FormatFixedText(v, prec < 0 ? DEFAULT_FIXED_DECIMALS : prec, m_Fs, false);
      case 'n':
        return FormatFixedText(v, prec < 0 ? DEFAULT_FIXED_DECIMALS : prec, m_Fs, true);
      case 'm': {
        std::string s = FormatFixedText(v, prec < 0 ? m_Fs.CurrencyDecimals : prec, m_Fs, true);
        // The minus goes before the currency string. For example, with "$", ',' and 2 currency
        // decimals, -1234.5 gives "-$1,234.50".
        if (!s.empty() && s[0] == '-') return "-" + m_Fs.CurrencyString + s.substr(1);
        return m_Fs.CurrencyString + s;
      }
      case 'e':
        return FormatExponent(v, std::clamp(prec < 0 ? DEFAULT_FLOAT_DIGITS : prec, 1, MAX_PRECISION),
                              m_Fs.DecimalSeparator);
      default:
        return FormatGeneral(v, std::clamp(prec < 0 ? DEFAULT_FLOAT_DIGITS : prec, 1, MAX_PRECISION),
                             m_Fs.DecimalSeparator);
    }
  }

  std::string_view m_Pattern;
  const std::vector<TFormatArg>& m_Args;
  const TFormatSettings& m_Fs;
  size_t m_Next = 0;
};

}  // namespace

std::string Format(std::string_view pattern, const std::vector<TFormatArg>& args) {
  return Format(pattern, args, TFormatSettings{});
}

std::string Format(std::string_view pattern, const std::vector<TFormatArg>& args, const TFormatSettings& settings) {
  return TFormatter(pattern, args, settings).Run();
}

bool TryFormat(std::string_view pattern, const std::vector<TFormatArg>& args, std::string& out) {
  return TryFormat(pattern, args, out, TFormatSettings{});
}

bool TryFormat(std::string_view pattern, const std::vector<TFormatArg>& args, std::string& out,
               const TFormatSettings& settings) {
  // Only EFormatError is caught, and out keeps its old value when formatting fails.
  try {
    out = Format(pattern, args, settings);
    return true;
  } catch (const EFormatError&) {
    return false;
  }
}

std::string FormatFixedHalfUp(double value, int decimals, char decimalSeparator) {
  TFormatSettings fs;
  fs.DecimalSeparator = decimalSeparator;
  // Without grouping, halves round away from zero, so -0.125 with 2 decimals gives "-0.13".
  // Decimals outside 0..60 are clamped.
  return FormatFixedText(value, std::clamp(decimals, 0, MAX_PRECISION), fs, false);
}
