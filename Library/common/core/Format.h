// Run-time formatting of message patterns that come from data files (host-style Format).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A pattern and its arguments do not fit (missing argument, wrong type, bad specifier).
class EFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One argument: a signed or unsigned integer, a floating-point number or a text.
// Integers remember whether they came from a 32-bit type, because %u and %x of a negative
// value show its 32-bit pattern then (as the host programs do) and its 64-bit pattern else.
class TFormatArg {
 public:
  TFormatArg(int v) : m_Value(static_cast<int64_t>(v)), m_Is32(true) {}
  TFormatArg(unsigned v) : m_Value(static_cast<uint64_t>(v)), m_Is32(true) {}
  TFormatArg(long v) : m_Value(static_cast<int64_t>(v)) {}
  TFormatArg(unsigned long v) : m_Value(static_cast<uint64_t>(v)) {}
  TFormatArg(long long v) : m_Value(static_cast<int64_t>(v)) {}
  TFormatArg(unsigned long long v) : m_Value(static_cast<uint64_t>(v)) {}
  TFormatArg(double v) : m_Value(v) {}
  TFormatArg(const char* v) : m_Value(std::string(v ? v : "")) {}
  TFormatArg(std::string v) : m_Value(std::move(v)) {}
  TFormatArg(std::string_view v) : m_Value(std::string(v)) {}

  const std::variant<int64_t, uint64_t, double, std::string>& Value() const { return m_Value; }
  bool Is32() const { return m_Is32; }

 private:
  std::variant<int64_t, uint64_t, double, std::string> m_Value;
  bool m_Is32 = false;
};

// Separators and currency of the float specifiers.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  std::string CurrencyString;  // put before the number by %m (none by default)
  int CurrencyDecimals = 2;
};

// Specifiers: "%" ["index:"] ["-"] [width] ["." precision] type, where index, width and
// precision may be "*" (taken from the next integer argument), and type is one of
//   d  signed integer; a precision pads with zeros to that many digits
//   u  unsigned integer;  x  upper-case hexadecimal (precision pads with zeros)
//   f  fixed, precision = decimals (default 2);  n  as f with thousands separators
//   m  money: as n with CurrencyDecimals and CurrencyString
//   e  scientific d.dddE+ddd, precision = significant digits (default 15)
//   g  shortest of fixed/scientific, precision = significant digits (default 15)
//   s  text; a precision cuts it to that many characters
// and "%%" is a percent sign. There is no "0" flag: "%05d" pads with spaces, "%.5d" with zeros.
// Float specifiers accept integer arguments; d, u and x do not accept floats. Decimal digits
// are rounded half away from zero. Unused arguments are ignored.
std::string Format(std::string_view pattern, const std::vector<TFormatArg>& args);
std::string Format(std::string_view pattern, const std::vector<TFormatArg>& args, const TFormatSettings& settings);

// The same without raising: false (and out untouched) on a mismatch.
bool TryFormat(std::string_view pattern, const std::vector<TFormatArg>& args, std::string& out);
bool TryFormat(std::string_view pattern, const std::vector<TFormatArg>& args, std::string& out,
               const TFormatSettings& settings);

// Decimal text of value with the given decimals, rounded half away from zero, no separators.
std::string FormatFixedHalfUp(double value, int decimals, char decimalSeparator = '.');
