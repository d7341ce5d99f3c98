// Serial port on a real pseudo-terminal, mapped to a COM number through ports.ini in a
// scratch installation root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <numeric>
#include <memory>
#include <string>
#include <vector>

#include "EventLoop.h"
#include "QivBinary.h"
#include "QivSerial.h"
#include "common/TempDir.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Generous bound (a loaded machine) for bytes already on their way through the pseudo-terminal;
// the tests never wait for anything that is not sent.
constexpr int PTY_TRANSFER_BOUND_MS = 30000;

// The controller's side of a pseudo-terminal; the port under test opens the other side.
class TPtyPeer {
 public:
  TPtyPeer() {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    m_Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // grantpt and unlockpt must succeed before the slave side can be opened. Any failure leaves
    // Ok() false, and SetUp stops the test.
    if (m_Master < 0 || grantpt(m_Master) != 0 || unlockpt(m_Master) != 0) return;
    char name[128];
    // ptsname_r writes the slave path into the caller's buffer.
    if (ptsname_r(m_Master, name, sizeof name) == 0) m_SlavePath = name;
  }
  ~TPtyPeer() {
    // Closing the master hangs up the line for whoever holds the slave, which the hang-up test
    // relies on.
    if (m_Master >= 0) close(m_Master);
  }
  bool Ok() const { return m_Master >= 0 && !m_SlavePath.empty(); }
  const std::string& SlavePath() const { return m_SlavePath; }
  int Master() const { return m_Master; }

  void Send(const TBytes& bytes) const {
    // A fatal assertion here returns from Send only, but gtest still records the failure for the
    // running test.
    ASSERT_EQ(write(m_Master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads exactly count bytes (or fewer if they do not come).
  TBytes Receive(size_t count) const {
    TBytes out;
    while (out.size() < count) {
      pollfd p{m_Master, POLLIN, 0};
      // Only bytes already sent are waited for. A poll time-out or error ends the read and returns
      // what came.
      if (poll(&p, 1, PTY_TRANSFER_BOUND_MS) <= 0) break;
      uint8_t buf[512];
      // Reading no more than is still missing leaves later bytes in the pseudo-terminal for the
      // next call.
      const ssize_t n = read(m_Master, buf, std::min(sizeof buf, count - out.size()));
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

 private:
  int m_Master = -1;
  std::string m_SlavePath;
};

class QivSerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.Ok());
    ASSERT_EQ(mkdir(root.File("Config").c_str(), 0755), 0);
    // COM3 maps to the pseudo-terminal and COM4 to a path that does not exist. COM6 maps to
    // ports.ini itself, a regular file and not a terminal.
    TTempDir::Write(root.File("Config/ports.ini"), "[Ports]\r\nCOM3=" + peer.SlavePath() +
                                                       "\r\nCOM4=" + root.File("no-such-device") +
                                                       "\r\nCOM6=" + root.File("Config/ports.ini") + "\r\n");
  }

  // Reads what the port has, waiting only for bytes already sent by the peer.
  TBytes ReadAvailable(TQivSerial& serial, size_t count) {
    TBytes out;
    // Stops as soon as WaitReadable reports nothing within the bound, so fewer bytes than count
    // can come back.
    while (out.size() < count && serial.WaitReadable(loop, PTY_TRANSFER_BOUND_MS)) {
      uint8_t buf[512];
      const int n = serial.Read(buf, static_cast<int>(std::min(sizeof buf, count - out.size())));
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

  TTempDir root;
  TPtyPeer peer;
  TManualEventLoop loop;
};

TEST_F(QivSerialTest, OpensTheMappedDeviceWithTheLineSettings) {
  TQivSerial serial(root.Path());
  EXPECT_FALSE(serial.IsOpen());
  EXPECT_EQ(serial.DevicePath(3), peer.SlavePath());
  // A timeout of 0 means reads do not wait, as QuietLineReadsNothingAtOnce shows.
  ASSERT_TRUE(serial.Open(3, SERIAL_DEFAULT_BAUDRATE, 0));
  EXPECT_TRUE(serial.IsOpen());
  EXPECT_EQ(serial.ComPort(), 3);
  EXPECT_EQ(serial.Baudrate(), 38400);

  // The master side reports the line settings of the terminal.
  termios tio{};
  // The expected settings are 38400 baud, eight data bits, no parity, one stop bit, no hardware
  // flow control and raw input and output.
  ASSERT_EQ(tcgetattr(peer.Master(), &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), B38400);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST_F(QivSerialTest, QuietLineReadsNothingAtOnce) {
  TQivSerial serial(root.Path());
  ASSERT_TRUE(serial.Open(3, SERIAL_DEFAULT_BAUDRATE, 0));
  uint8_t b = 0;
  EXPECT_EQ(serial.Read(&b, 1), 0);
  // A zero wait returns false at once without moving the manual loop's clock.
  EXPECT_FALSE(serial.WaitReadable(loop, 0));
  EXPECT_EQ(loop.TickMs(), 0);
}

TEST_F(QivSerialTest, EveryByteValuePassesBothWaysUnchanged) {
  TQivSerial serial(root.Path());
  ASSERT_TRUE(serial.Open(3, SERIAL_DEFAULT_BAUDRATE, 0));
  TBytes all(256);
  // Bytes 0 to 255 would show any translation of control characters, such as CR to NL or
  // flow-control bytes.
  std::iota(all.begin(), all.end(), 0);

  EXPECT_EQ(serial.Write(all.data(), 256), 256);
  EXPECT_EQ(peer.Receive(256), all);

  peer.Send(all);
  EXPECT_EQ(ReadAvailable(serial, 256), all);
}

TEST_F(QivSerialTest, ClearDropsReceivedBytes) {
  TQivSerial serial(root.Path());
  ASSERT_TRUE(serial.Open(3, SERIAL_DEFAULT_BAUDRATE, 0));
  peer.Send({1, 2, 3});
  ASSERT_TRUE(serial.WaitReadable(loop, PTY_TRANSFER_BOUND_MS));
  // Clear discards bytes already received, so the next non-waiting read gets nothing.
  serial.Clear();
  uint8_t buf[8];
  EXPECT_EQ(serial.Read(buf, 8), 0);
}

TEST_F(QivSerialTest, HeldPortDoesNotExistForOthers) {
  TQivSerial first(root.Path());
  EXPECT_TRUE(first.Exists(3));
  ASSERT_TRUE(first.Open(3, SERIAL_DEFAULT_BAUDRATE, 0));

  TQivSerial second(root.Path());
  // While one instance holds COM3, another sees it as absent and cannot open it. Asking does not
  // disturb the holder.
  EXPECT_FALSE(second.Exists(3));
  EXPECT_FALSE(second.Open(3, SERIAL_DEFAULT_BAUDRATE, 0));
  EXPECT_FALSE(second.IsOpen());
  // Asking did not disturb the holder.
  EXPECT_TRUE(first.IsOpen());
  EXPECT_EQ(first.Write("x", 1), 1);
  EXPECT_EQ(peer.Receive(1), TBytes{'x'});

  first.Close();
  EXPECT_FALSE(first.IsOpen());
  // After Close the port is free and a second instance opens it.
  EXPECT_TRUE(second.Exists(3));
  EXPECT_TRUE(second.Open(3, SERIAL_DEFAULT_BAUDRATE, 0));
}

TEST_F(QivSerialTest, ReopeningAnOpenPortWorks) {
  TQivSerial serial(root.Path());
  ASSERT_TRUE(serial.Open(3, SERIAL_DEFAULT_BAUDRATE, 0));
  // Opening an open port again applies the new baud rate to the line.
  EXPECT_TRUE(serial.Open(3, 9600, 0));
  EXPECT_EQ(serial.Baudrate(), 9600);
  termios tio{};
  ASSERT_EQ(tcgetattr(peer.Master(), &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), B9600);
}

struct TMissingCase {
  const char* name;
  int port;
};

TEST_F(QivSerialTest, PortsWithoutADeviceDoNotExist) {
  for (const TMissingCase& c : {TMissingCase{"device missing", 4}, TMissingCase{"not a terminal", 6},
                                TMissingCase{"port 0", 0},
                                TMissingCase{"negative", -1}}) {
    TQivSerial serial(root.Path());
    EXPECT_FALSE(serial.Exists(c.port)) << c.name;
    EXPECT_FALSE(serial.Open(c.port, SERIAL_DEFAULT_BAUDRATE, 0)) << c.name;
    EXPECT_FALSE(serial.IsOpen()) << c.name;
    // ComPort keeps the requested number even when opening fails. Read and Write on the unopened
    // port return 0.
    EXPECT_EQ(serial.ComPort(), c.port) << c.name;
    uint8_t b;
    EXPECT_EQ(serial.Read(&b, 1), 0) << c.name;
    EXPECT_EQ(serial.Write(&b, 1), 0) << c.name;
  }
}

TEST_F(QivSerialTest, OnlyTheMappedPortReachesTheDevice) {
  TQivSerial serial(root.Path());
  EXPECT_EQ(serial.DevicePath(3), peer.SlavePath());
  // Only the COM number in ports.ini leads to the pseudo-terminal. Port 0 has no path, and an
  // instance without a root does not reach the mapped device.
  EXPECT_NE(serial.DevicePath(5), peer.SlavePath());
  EXPECT_EQ(serial.DevicePath(0), "");
  TQivSerial noRoot;
  EXPECT_NE(noRoot.DevicePath(3), peer.SlavePath());
}

TEST_F(QivSerialTest, UnsupportedBaudRateFailsAndLeavesThePortClosed) {
  TQivSerial serial(root.Path());
  // An unsupported rate makes Open fail, but the port is not held, so it still exists.
  EXPECT_FALSE(serial.Open(3, 12345, 0));
  EXPECT_FALSE(serial.IsOpen());
  EXPECT_TRUE(serial.Exists(3));
}

TEST_F(QivSerialTest, TimedReadCollectsBytesAlreadySent) {
  TQivSerial serial(root.Path());
  // With a timeout the read waits for the bytes already sent and returns all four.
  ASSERT_TRUE(serial.Open(3, SERIAL_DEFAULT_BAUDRATE, PTY_TRANSFER_BOUND_MS));
  peer.Send({9, 8, 7, 6});
  uint8_t buf[4] = {};
  EXPECT_EQ(serial.Read(buf, 4), 4);
  EXPECT_EQ(TBytes(buf, buf + 4), (TBytes{9, 8, 7, 6}));
}

TEST_F(QivSerialTest, PacketExchangeOverThePort) {
  TQivSerial serial(root.Path());
  ASSERT_TRUE(serial.Open(3, SERIAL_DEFAULT_BAUDRATE, 0));
  TQivBinary binary(serial, loop);
  binary.SetCommand(3);
  ASSERT_EQ(binary.Send(), QIVBINARY_ERR_NONE);
  // The packet layer writes its frame for command 3 byte for byte over the port, and the peer's
  // answer frame is read back into the command and an error of 0.
  EXPECT_EQ(peer.Receive(7), (TBytes{0x02, 0x02, 0x00, 0x03, 0x00, 0x07, 0x18}));
  peer.Send({0x55, 0x02, 0x04, 0x00, 0x03, 0x00, 0x00, 0x00, 0x09, 0x32});
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_NONE);
  EXPECT_EQ(binary.GetCommand(), 3);
  EXPECT_EQ(binary.GetError(), 0);
}

TEST_F(QivSerialTest, DestructorReleasesThePort) {
  {
    TQivSerial serial(root.Path());
    ASSERT_TRUE(serial.Open(3, SERIAL_DEFAULT_BAUDRATE, 0));
  }
  // The destructor closes the port, so another instance finds it available.
  TQivSerial again(root.Path());
  EXPECT_TRUE(again.Exists(3));
}

}  // namespace

// A line whose other side went away (an adapter unplugged, the simulator ended) marks the
// device failed, so that its owner opens the port again; opening clears the mark. A quiet line
// that is still there is no failure.
TEST_F(QivSerialTest, HangUpMarksTheDeviceFailedUntilOpenedAgain) {
  auto gone = std::make_unique<TPtyPeer>();
  ASSERT_TRUE(gone->Ok());
  TQivSerial serial(root.Path());
  // OpenDevice opens the path directly without going through ports.ini. A quiet line on a live
  // peer is not marked failed.
  ASSERT_TRUE(serial.OpenDevice(gone->SlavePath(), SERIAL_DEFAULT_BAUDRATE, 0));
  EXPECT_FALSE(serial.WaitReadable(loop, 10));
  EXPECT_FALSE(serial.DeviceFailed());
  // Destroying the peer closes its master, which hangs up the line under the open port.
  gone.reset();
  EXPECT_FALSE(serial.WaitReadable(loop, 10));
  const uint8_t out = 0x55;
  serial.Write(&out, 1);
  uint8_t in = 0;
  // After the hang-up, writing and reading set DeviceFailed and leave an error text.
  EXPECT_EQ(serial.Read(&in, 1), 0);
  EXPECT_TRUE(serial.DeviceFailed());
  EXPECT_FALSE(serial.DeviceError().empty());
  // COM3 is the fixture's other pseudo-terminal, and opening it clears the failed mark.
  ASSERT_TRUE(serial.Open(3, SERIAL_DEFAULT_BAUDRATE, 0));
  EXPECT_FALSE(serial.DeviceFailed());
}
