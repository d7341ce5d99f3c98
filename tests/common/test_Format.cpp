// Runtime formatter: the specifiers of the message texts and the mismatch errors.
#include <gtest/gtest.h>

#include "Format.h"

namespace {

// One case: the pattern, its arguments, and the expected text. The mismatch table leaves expected
// empty because it is never compared.
struct TCase {
  const char* pattern;
  std::vector<TFormatArg> args;
  const char* expected;
};

TEST(Format, Specifiers) {
  // Cases that stand out: "%05d" pads with spaces, not zeros. The argument type sets the width, so
  // %u of -1 gives 32 bits while %x of -1LL gives 16 digits. Halves round up (2.25 gives 2.3,
  // 0.125 gives 0.13). "%1:s %0:s %s" gives "b a b" because a plain specifier continues after the
  // last index used.
  const TCase cases[] = {
      {"%s and %s", {"a", std::string("b")}, "a and b"},
      {"%d|%d", {42, -42}, "42|-42"},
      {"%.3d|%.3d|%5.3d", {7, -7, 7}, "007|-007|  007"},
      {"%5d|%-5d|", {42, 42}, "   42|42   |"},
      {"%05d", {3}, "    3"},
      {"%u|%u", {5u, -1}, "5|4294967295"},
      {"%x|%x|%.4x", {255, -1, 10}, "FF|FFFFFFFF|000A"},
      {"%x", {-1LL}, "FFFFFFFFFFFFFFFF"},
      {"%d", {18446744073709551615ULL}, "18446744073709551615"},
      {"%f|%.1f|%.0f", {2.0, 2.25, 2.5}, "2.00|2.3|3"},
      {"%.2f|%.2f", {-0.001, 0.125}, "0.00|0.13"},
      {"%.3f", {5}, "5.000"},
      {"%n|%.0n|%n", {1234567.891, 1000.0, -1234.5}, "1,234,567.89|1,000|-1,234.50"},
      {"%m", {1234.5}, "1,234.50"},
      {"%e|%.3e", {1234.5, -0.000123}, "1.23450000000000E+003|-1.23E-004"},
      {"%g|%g|%g|%g", {0.1, 100.0, 1e20, 0.000001}, "0.1|100|1E20|1E-6"},
      {"%.3g", {1234.5}, "1.23E3"},
      {"%.*f", {3, 1.0}, "1.000"},
      {"%*d|", {4, 1}, "   1|"},
      {"%.3s|%8s|%-8s|", {"abcdef", "ab", "ab"}, "abc|      ab|ab      |"},
      {"100%% %s", {"done"}, "100% done"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"%D %S", {1, "x"}, "1 x"},
      {"no args", {}, "no args"},
      {"extra ignored %d", {1, 2, "three"}, "extra ignored 1"},
      {"%d.%2.2d.%2.2d", {5, 2, 3}, "5.02.03"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(TryFormat(c.pattern, c.args, out)) << c.pattern;
    // The pattern is streamed with each failure, so a failing case in this table can be
    // identified.
    EXPECT_EQ(out, c.expected) << c.pattern;
  }
}

TEST(Format, OtherDecimalSeparator) {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  // Both separators are swapped, so "%n" of 1234.5 becomes "1.234,50".
  EXPECT_EQ(Format("%.2f %n %g", {2.5, 1234.5, 0.25}, fs), "2,50 1.234,50 0,25");
  // FormatFixedHalfUp must round the trailing 5 of 2.345 up, giving 2,35, and use the given
  // separator.
  EXPECT_EQ(FormatFixedHalfUp(2.345, 2, ','), "2,35");
}

TEST(Format, MismatchRaisesAndTryFormatReportsIt) {
  // The failures covered: type mismatches, too few arguments, the unknown %k, a trailing lone %,
  // index 5 with only one argument, and a '*' width given as a string.
  const TCase bad[] = {
      {"%d", {"text"}, ""}, {"%d", {1.5}, ""},   {"%x", {2.0}, ""}, {"%s", {5}, ""},
      {"%s %s", {"a"}, ""}, {"%f", {"x"}, ""},   {"%k", {1}, ""},   {"ends with %", {}, ""},
      {"%5:d", {1}, ""},    {"%*d", {"w", 1}, ""},
  };
  for (const auto& c : bad) {
    EXPECT_THROW(Format(c.pattern, c.args), EFormatError) << c.pattern;
    // On failure TryFormat must leave its output string as it was, not partly written.
    std::string out = "untouched";
    EXPECT_FALSE(TryFormat(c.pattern, c.args, out)) << c.pattern;
    EXPECT_EQ(out, "untouched");
  }
}

}  // namespace
