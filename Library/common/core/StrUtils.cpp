// Small text and number helpers (see StrUtils.h).
#include "StrUtils.h"

#include <cmath>
#include <limits>

#include "IniFile.h"

namespace {
// Only ASCII letters change case; every other byte, including each byte of a UTF-8 sequence,
// passes through unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// The unsigned cast keeps bytes from 0x80 up from counting as blank, so only NUL through space are
// trimmed, tabs and line breaks included.
bool Blank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

// Only ' ' is trimmed, so "  ab\t " gives "ab\t": the first non-space is at 2, the last at 4,
// length 4 - 2 + 1 = 3; empty or all-space input gives "".
std::string TrimSpaces(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && Blank(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && Blank(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Upper(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Lower(c);
  return r;
}

// Bytes are lowered and compared as unsigned, and the first differing pair's difference is
// returned ("abc" vs "ABD" gives 'c' - 'd' = -1); on a shared prefix the shorter text sorts first
// ("ab" < "abc").
int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int d = static_cast<unsigned char>(Lower(a[i])) - static_cast<unsigned char>(Lower(b[i]));
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The size check settles unequal lengths before any byte is compared.
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

// A plain scan that tries each start position; an empty needle matches at 0, even in an empty s.
size_t PosText(std::string_view needle, std::string_view s) {
  if (needle.size() > s.size()) return std::string::npos;
  for (size_t i = 0; i + needle.size() <= s.size(); ++i)
    if (SameText(s.substr(i, needle.size()), needle)) return i;
  return std::string::npos;
}

// "a,,b" gives "a", "", "b" and "a," gives "a", ""; the last part is whatever follows the last
// delimiter.
std::vector<std::string> SplitString(std::string_view s, char delimiter) {
  std::vector<std::string> parts;
  size_t pos = 0;
  for (;;) {
    const size_t d = s.find(delimiter, pos);
    if (d == std::string_view::npos) {
      parts.emplace_back(s.substr(pos));
      return parts;
    }
    parts.emplace_back(s.substr(pos, d - pos));
    pos = d + 1;
  }
}

// The search restarts after the inserted text, so a to that contains from is not replaced again:
// "aa" with "a" to "aa" gives "aaaa" and stops; an empty from returns s unchanged.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  if (from.empty()) return s;
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

// NaN gives 0. Ties are settled from floor and the remainder: 2.5 has floor 2, which is even, so
// 2; 3.5 has floor 3, which is odd, so 4; -2.5 has floor -3 and fmod -1, so -2.
int64_t RoundHalfEven(double value) {
  if (std::isnan(value)) return 0;
  constexpr double LIMIT = 9.2233720368547748e18;  // 2^63
  if (value >= LIMIT) return std::numeric_limits<int64_t>::max();
  if (value <= -LIMIT) return std::numeric_limits<int64_t>::min();
  // Independent of the FPU rounding mode.
  const double f = std::floor(value);
  const double diff = value - f;
  double r = f;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0)) r = f + 1;
  return static_cast<int64_t>(r);
}

// The view is copied into a std::string because the view need not end in a terminating NUL.
bool TryStrToInt(std::string_view s, int& value) { return IniTextToInt(std::string(s), value); }

// v starts as def, but def is returned on failure whatever the parser left in v.
int StrToIntDef(std::string_view s, int def) {
  int v = def;
  return TryStrToInt(s, v) ? v : def;
}
