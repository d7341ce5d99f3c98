// One-time login: a key shown in the login dialog's caption, from which a service desk computes
// a response code per user level. The key lives at least KEY_LIFETIME_MINUTES.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "DateTime.h"
#include "OrvaneTypes.h"

class TOneTimeLogin {
 public:
  // Keys are drawn from KEY_MIN to KEY_MIN + KEY_RANGE - 1.
  static constexpr int KEY_MIN = 1000;
  static constexpr int KEY_RANGE = 8999;
  // A key is renewed at the next login once this many whole minutes have passed.
  static constexpr int KEY_LIFETIME_MINUTES = 21;
  // The secret of the response formula when the settings give none; the service desk's
  // calculator uses the same value.
  static constexpr uint32_t DEFAULT_SECRET = ONE_TIME_SECRET_DEFAULT;

  // The program's one instance, created on first use.
  static TOneTimeLogin& theInstance();

  TOneTimeLogin();
  // Draws a new key when KEY_LIFETIME_MINUTES have passed since the last one (always the first
  // time); Now is the current date-time.
  void CreateKey(TDateTime Now);
  // " (Key: %d)" while enabled, else empty.
  std::string Caption() const;
  // The level whose response code for the current key the password is; ulUnknown otherwise
  // (also before the first key and when disabled).
  TUserLevel getUserLevel(const std::string& sPassword) const;

  int CustomerKey() const { return FCustomerKey; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool b) { FEnabled = b; }
  void SetSecret(uint32_t Secret) { FSecret = Secret; }

  // The response code of a level for a key: six digits, different for the four levels.
  static int ResponseCode(int Key, TUserLevel Level, uint32_t Secret);

 private:
  int FCustomerKey = 0;
  TDateTime FTime = 0;
  bool FEnabled = true;
  uint32_t FSecret = DEFAULT_SECRET;
  std::mt19937 FRandom;
};

