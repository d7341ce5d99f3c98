// Text command lines that the manager sends to the device library.
#include "QivStringProtocol.h"

#include <gtest/gtest.h>

#include "ORVANE_PROTOCOL.h"

TEST(StringProtocolTest, BuildsEveryLine) {
  // gStrProt returns a shared protocol object. Each builder puts the command number first and
  // joins the fields with '|'.
  const TStringProtocol& p = gStrProt();
  const std::pair<std::string, std::string> cases[] = {
      {p.Reset(RT_INITIALIZE), "1|0"},
      {p.Reset(RT_REBOOT), "1|1"},
      {p.GetStatus(), "3"},
      {p.getParameter(117, 0), "4|117|0"},
      {p.DisableAutotask(AM_DISABLE_WAIT), "6|3"},
      {p.MoveAbsolute(12, MA_RIGHT, MT_CANISTER_TO_FILL, 0), "7|2|12|2|0"},
      {p.GetInfo(0), "8|0"},
      {p.TriggerStirring(3, 60, 15), "9|3|60|15"},
      {p.TriggerStirring(3, 60, 0), "9|3|60|0"},
      {p.TriggerCleaning(15), "11|15"},
      {p.getAutotaskState(), "12"},
      {p.MoveValve(MV_MIDDLE), "13|2"},
      {p.BeforeDispense(), "14"},
      {p.AfterDispense(), "15"},
      {p.DispenseStroke(UV_DISPENSE, 1500, 2500, 2500, 0, 0), "16|1|1500|2500|2500|0|0"},
      {p.ScaleTare(), "17"},
      {p.ScaleWeigh(WT_SINGLE), "18|1"},
      {p.Acknowledge(AT_CANCEL), "23|1"},
      // 32-bit fields go out unsigned.
      {p.TriggerCleaning(static_cast<uint32_t>(-1)), "11|4294967295"},
  };
  // Each built line must equal its text exactly, with no trailing separator or line end.
  for (const auto& [line, expected] : cases) EXPECT_EQ(line, expected);
}
