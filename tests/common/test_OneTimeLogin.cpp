// One-time login: key lifetime, response codes per level and the level a password gives.
#include <gtest/gtest.h>

#include <set>

#include "uOneTimeLogin.h"

namespace {
constexpr double MINUTE = 1.0 / (24 * 60);
constexpr double T0 = 46000.5;

TEST(OneTimeLogin, KeyLivesTwentyOneMinutes) {
  TOneTimeLogin otl;
  otl.CreateKey(T0);
  const int key = otl.CustomerKey();
  EXPECT_GE(key, TOneTimeLogin::KEY_MIN);
  EXPECT_LT(key, TOneTimeLogin::KEY_MIN + TOneTimeLogin::KEY_RANGE);
  EXPECT_EQ(otl.Caption(), " (Key: " + std::to_string(key) + ")");
  otl.CreateKey(T0 + 20.9 * MINUTE);
  EXPECT_EQ(otl.CustomerKey(), key) << "within 21 minutes the key stays";
  // After 21 minutes a new key is drawn: a code for the old key no longer counts.
  const std::string oldCode = std::to_string(TOneTimeLogin::ResponseCode(key, ulDeveloper, TOneTimeLogin::DEFAULT_SECRET));
  for (int i = 1; otl.CustomerKey() == key && i < 10; ++i) otl.CreateKey(T0 + 21 * i * MINUTE);
  ASSERT_NE(otl.CustomerKey(), key);
  EXPECT_NE(otl.getUserLevel(oldCode), ulDeveloper);
  otl.SetEnabled(false);
  EXPECT_EQ(otl.Caption(), "");
}

TEST(OneTimeLogin, EachLevelHasItsOwnCode) {
  TOneTimeLogin otl;
  otl.CreateKey(T0);
  const int key = otl.CustomerKey();
  std::set<int> codes;
  for (TUserLevel l : {ulOperator, ulExternalService, ulOrvaneService, ulDeveloper}) {
    const int code = TOneTimeLogin::ResponseCode(key, l, TOneTimeLogin::DEFAULT_SECRET);
    codes.insert(code);
    EXPECT_EQ(otl.getUserLevel(std::to_string(code)), l);
    EXPECT_EQ(otl.getUserLevel(" " + std::to_string(code) + " "), l);
  }
  EXPECT_EQ(codes.size(), 4u);
  for (const char* wrong : {"", "abc", "12x", "0", "9517"}) EXPECT_EQ(otl.getUserLevel(wrong), ulUnknown) << wrong;
  // The secret is part of the formula.
  EXPECT_NE(TOneTimeLogin::ResponseCode(1234, ulOperator, 1), TOneTimeLogin::ResponseCode(1234, ulOperator, 2));
}

TEST(OneTimeLogin, NoKeyNoLevel) {
  TOneTimeLogin otl;
  EXPECT_EQ(otl.getUserLevel("123456"), ulUnknown);
}
}  // namespace
