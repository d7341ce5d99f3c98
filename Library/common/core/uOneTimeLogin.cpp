// One-time login keys and response codes (see uOneTimeLogin.h).
#include "uOneTimeLogin.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "Format.h"
#include "StrUtils.h"

namespace {
constexpr double MINUTES_PER_DAY = 24 * 60;
constexpr int RESPONSE_MIN = 100000;
constexpr int RESPONSE_RANGE = 900000;
// The levels that have a response code, in the order they are tried.
constexpr TUserLevel RESPONSE_LEVELS[] = {ulOperator, ulExternalService, ulOrvaneService, ulDeveloper};

uint32_t Mix(uint32_t h, uint32_t v) {
  // FNV-1a over the four bytes of v.
  for (int i = 0; i < 4; ++i) {
    h ^= (v >> (8 * i)) & 0xFFu;
    h *= 16777619u;
  }
  return h;
}
}  // namespace

TOneTimeLogin& TOneTimeLogin::theInstance() {
  static TOneTimeLogin instance;
  return instance;
}

TOneTimeLogin::TOneTimeLogin()
    : FRandom(static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count())) {}

void TOneTimeLogin::CreateKey(TDateTime Now) {
  const double minutes = std::floor(std::fabs(Now - FTime) * MINUTES_PER_DAY + 1e-9);
  if (FCustomerKey != 0 && minutes < KEY_LIFETIME_MINUTES) return;
  FCustomerKey = KEY_MIN + static_cast<int>(FRandom() % KEY_RANGE);
  FTime = Now;
}

std::string TOneTimeLogin::Caption() const {
  if (!FEnabled) return "";
  return Format(" (Key: %d)", {FCustomerKey});
}

int TOneTimeLogin::ResponseCode(int Key, TUserLevel Level, uint32_t Secret) {
  // Codes of lower levels for the same key are skipped, so the four codes always differ.
  int taken[4] = {0, 0, 0, 0};
  int n = 0;
  for (TUserLevel l : RESPONSE_LEVELS) {
    uint32_t h = 2166136261u;
    h = Mix(h, Secret);
    h = Mix(h, static_cast<uint32_t>(Key));
    h = Mix(h, static_cast<uint32_t>(l));
    int code = RESPONSE_MIN + static_cast<int>(h % RESPONSE_RANGE);
    for (bool clash = true; clash;) {
      clash = false;
      for (int i = 0; i < n; ++i)
        if (taken[i] == code) {
          code = RESPONSE_MIN + (code - RESPONSE_MIN + 1) % RESPONSE_RANGE;
          clash = true;
        }
    }
    if (l == Level) return code;
    taken[n++] = code;
  }
  return -1;
}

TUserLevel TOneTimeLogin::getUserLevel(const std::string& sPassword) const {
  if (!FEnabled || FCustomerKey == 0) return ulUnknown;
  const std::string text = Trim(sPassword);
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') return ulUnknown;
  for (TUserLevel l : RESPONSE_LEVELS)
    if (value == ResponseCode(FCustomerKey, l, FSecret)) return l;
  return ulUnknown;
}

