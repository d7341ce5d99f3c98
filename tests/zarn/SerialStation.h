// The station that the serial-line tests run: the demo installation in silent mode (the host
// answers the prompts) with its dispenser on COM3, and a simulated controller's parameter file
// for a machine without table motor and can sensor (the table is turned by hand, a prompt).
#pragma once

#include <string>

#include "EventLoop.h"
#include "IniFile.h"
#include "ORVANE_PROTOCOL.h"
#include "QivSerialDemo.h"
#include "TestInstallation.h"

// Lays the installation at root (the programs from the build folder bin) and writes the
// controller's parameter file par, both for the given number of canisters.
inline void InstallSerialStation(const std::string& src, const std::string& bin, const std::string& root,
                                 const std::string& par, int canisters) {
  InstallDemoRoot(src, root, bin + "/bin/zarn", bin + "/lib/libmub.so");
  {
    TIniFile s(root + "Zarn/zarn.ini");
    s.WriteBool("FLink", "SilentMode", true);
    s.WriteInteger("General", "DialogAutoHide", 1);
    TIniFile d(root + "dispensers/demo.ini");
    d.WriteInteger("MUB", "Comport", 3);
    d.WriteInteger("canisters", "Count", canisters);
  }
  TManualEventLoop l;
  TQivDemoController sim(l, par);
  sim.Open();
  sim.ParameterSet(PAR_MACHINE_FEATURES, 0, FEATURES_MASK_NO_TABLE_CONTROL | FEATURES_MASK_NO_CAN_SENSOR);
  sim.ParameterSet(PAR_CANISTER_COUNT, 0, canisters);
  sim.ParameterSet(PAR_PUMP_COUNT, 0, canisters);
}
