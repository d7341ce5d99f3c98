// Small text and number helpers with the host programs' rules (trimming, case, rounding).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Trim, TrimLeft and TrimRight remove every character <= ' ' (controls included).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// Only spaces removed at both ends (fields of controller answers keep their other characters).
std::string TrimSpaces(std::string_view s);

// ASCII case conversion and case-insensitive comparison (CompareText: <0, 0, >0).
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
// Position of needle in s ignoring case, or npos.
size_t PosText(std::string_view needle, std::string_view s);

// Parts of s between the delimiters (empty parts kept; an empty s gives one empty part).
std::vector<std::string> SplitString(std::string_view s, char delimiter);
// Every occurrence of from replaced by to (case-sensitive); from must not be empty.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to);

// Round half to even, like the host's Round (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// Values beyond the 64-bit range are clamped.
int64_t RoundHalfEven(double value);
// Text to integer: optional sign, decimal or "$1F"/"0x1F" hex, surrounding blanks allowed.
bool TryStrToInt(std::string_view s, int& value);
int StrToIntDef(std::string_view s, int def);
