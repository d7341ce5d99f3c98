// libmub.so on real serial ports: dcbsim serves the simulated controller on pseudo-terminals
// that the installation's port map names. Fixed port, port search by serial number, a silent
// controller and a controller that comes back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "Mub/MubFixture.h"
#include "QIV/DcbsimProcess.h"

namespace fs = std::filesystem;

namespace {

class MubSerialTest : public MubLibraryTest {
 protected:
  void MapPorts(const std::vector<std::pair<int, std::string>>& ports) { root.MapPorts(ports); }
  std::string Par(const std::string& name, const std::string& text) {
    const std::string path = root.File(name);
    TTempDir::Write(path, text);
    return path;
  }
};

TEST_F(MubSerialTest, FixedPortThroughThePortMap) {
  TDcbsimProcess sim({"--par", root.File("sim.par")});
  ASSERT_FALSE(sim.Device().empty());
  MapPorts({{1, sim.Device()}});
  const int id = Register("line.ini", "[MUB]\r\nComport=1\r\n");
  ASSERT_GT(id, 0);
  EXPECT_EQ(lib.Run(id, "GET_PARAMETER|PUMP_COUNT|0"), "GET_PARAMETER|E_OK|18");
  EXPECT_EQ(lib.Run(id, "5|41|0|1"), "5|2");
  const std::string log = root.Read("Log/line_0.log");
  EXPECT_TRUE(Contains(log, "DoInitialCommunication SERIAL NUMBER: 99999999"));
  EXPECT_TRUE(Contains(log, "DoInitialCommunication Succesfull."));
  // Traffic log: the request bytes of GET_PARAMETER 59 index 0 in hexadecimal.
  EXPECT_TRUE(Contains(root.Read("Log/line_bin_0.log"), "LogStream > 02 0a 00 04 00 3b 00 00 00 00 00 00 00"));
  EXPECT_TRUE(root.Exists("dispensers/line_FIRST_EVER_BACKUP.par"));
}

TEST_F(MubSerialTest, PortSearchBySerialNumber) {
  TDcbsimProcess any({"--par", root.File("any.par")});
  TDcbsimProcess wanted({"--par", Par("wanted.par", "41|0|1234\n42|0|68\n59|0|12\n110|0|0\n")});
  ASSERT_FALSE(any.Device().empty());
  ASSERT_FALSE(wanted.Device().empty());
  MapPorts({{1, any.Device()}, {3, wanted.Device()}});

  const int id = Register("search.ini", "[MUB]\r\nComport=-1\r\nSerialNo=1234\r\n");
  ASSERT_GT(id, 0);
  EXPECT_EQ(lib.Run(id, "4|59|0"), "4|0|12");
  std::string log = root.Read("Log/search_0.log");
  EXPECT_TRUE(Contains(log, " E  TDispenser.Init Comport 3 written to config file '")) << log;
  EXPECT_TRUE(Contains(root.Read("dispensers/search.ini"), "SerialNo=1234"));
  lib.UnregisterDispenser(id);
  registered.clear();

  // No controller has the expected number: the first one that answers is taken.
  const int other = Register("other.ini", "[MUB]\r\nComport=-1\r\nSerialNo=5555\r\n");
  ASSERT_GT(other, 0);
  EXPECT_EQ(lib.Run(other, "4|59|0"), "4|0|18");
  log = root.Read("Log/other_0.log");
  EXPECT_TRUE(Contains(log, "SERIAL NUMBER: 5555 - 99999999")) << log;
  EXPECT_TRUE(Contains(log, "Comport 1 written to config file '"));
  EXPECT_TRUE(Contains(root.Read("dispensers/other.ini"), "SerialNo=99999999"));
}

TEST_F(MubSerialTest, SilentControllerThenItComesBack) {
  TDcbsimProcess silent({"--silent", "--par", root.File("sim.par")});
  ASSERT_FALSE(silent.Device().empty());
  MapPorts({{1, silent.Device()}});
  // Registered, not started.
  const int id = Register("quiet.ini", "[MUB]\r\nComport=1\r\n");
  ASSERT_GT(id, 0);
  EXPECT_TRUE(Contains(root.Read("Log/quiet_0.log"), "DoInitialCommunication Failed."));
  // Every Execute tries the start-up exchange again; nothing else is sent.
  EXPECT_EQ(lib.Run(id, "get_status"), "get_status|11");
  EXPECT_TRUE(root.Sent("quiet", "get_status").empty());

  // The controller answers again (on another terminal, named by the port map).
  silent.Stop();
  TDcbsimProcess back({"--par", root.File("sim.par")});
  ASSERT_FALSE(back.Device().empty());
  MapPorts({{1, back.Device()}});
  EXPECT_EQ(lib.Run(id, "4|59|0"), "4|0|18");
  EXPECT_TRUE(Contains(root.Read("Log/quiet_0.log"), "DoInitialCommunication Succesfull."));

  // It goes away in the middle: a time-out answers with the first field as it was passed.
  back.Stop();
  EXPECT_EQ(lib.Run(id, " get_status "), "get_status|11");
  EXPECT_TRUE(Contains(root.Read("Log/quiet_0.log"), "QIVBINARY_ERR_TIMEOUT:"));
}

TEST_F(MubSerialTest, CorruptRepliesAreAskedAgain) {
  TDcbsimProcess sim({"--par", root.File("sim.par")});
  MapPorts({{1, sim.Device()}});
  const int id = Register("line.ini", "[MUB]\r\nComport=1\r\n");
  ASSERT_GT(id, 0);
  sim.Stop();
  TDcbsimProcess bad({"--par", root.File("sim.par"), "--corrupt-rate", "1"});
  MapPorts({{1, bad.Device()}});
  // Reopen the port on the new terminal through a fresh start-up: unregister and register.
  lib.UnregisterDispenser(id);
  registered.clear();
  const int again = Register("line.ini", "[MUB]\r\nComport=1\r\n");
  ASSERT_GT(again, 0);
  const std::string answer = lib.Run(again, "4|59|0");
  // A damaged reply is a link error of the packet: busy (ask again) or a time-out.
  EXPECT_TRUE(answer == "4|1" || answer == "4|11") << answer;
}

}  // namespace
