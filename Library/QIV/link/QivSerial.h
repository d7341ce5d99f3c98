// The controller's serial port on termios, with COM numbers mapped to devices by the port map.
#pragma once

#include <string>

#include "QivCommunication.h"

// Gap allowed between two bytes of a blocking read (Open with a timeout of 1 or more).
constexpr int SERIAL_INTERVAL_TIMEOUT = 100;
// The rate at which the device library and the backup tool open every controller port.
constexpr int SERIAL_DEFAULT_BAUDRATE = 38400;

// One serial port, held exclusively while open: the device is opened without becoming the
// controlling terminal and is locked (TIOCEXCL and flock), so that a port held by another
// object or process neither opens nor "exists". Line: 8N1, raw, DTR and RTS on, no flow
// control. Reads never block with timeout 0; the packet layer waits with WaitReadable.
class TQivSerial : public TQivCommunication {
 public:
  // rootFolder: the installation root whose port map (Config/ports.ini, PortMap.h) names
  // the device of each COM number.
  explicit TQivSerial(std::string rootFolder = {});
  ~TQivSerial() override;

  void Clear() override;
  int Read(void* buffer, int size) override;
  int Write(const void* buffer, int count) override;

  bool Exists(int port) override;
  bool IsOpen() const override;
  bool Open(int port, int baudrate, int timeout) override;
  void Close() override;

  // Waits on the port's file descriptor (poll): returns as soon as bytes arrive, after at
  // most QIVCOMM_WAIT_SLICE.
  bool WaitReadable(TEventLoop& loop, int timeoutMs) override;

  // Opens a device by path with the same line settings and locking as Open; for tools that
  // are given a device rather than a COM number.
  bool OpenDevice(const std::string& device, int baudrate, int timeout);
  // The device of a COM number from the port map; empty for numbers below 1.
  std::string DevicePath(int port) const;

  // The device failed (EIO, ENODEV, ENXIO, a hang-up): the adapter was unplugged or the
  // controller's line went away. The descriptor is useless from then on; the owner closes the
  // port and opens it again by path. Cleared by every open.
  bool DeviceFailed() const { return FDeviceFailed; }
  const std::string& DeviceError() const { return FDeviceError; }

  int ComPort() const { return FComPort; }
  int Baudrate() const { return FBaudrate; }
  const std::string& RootFolder() const { return FRootFolder; }

 protected:
  int m_Handle = -1;  // -1: closed
  int FComPort = 0;
  int FBaudrate = 0;

 private:
  // Opens and locks the device; -1 when it is missing, no terminal or held by somebody else.
  static int OpenLocked(const std::string& device);
  bool SetLine(int baudrate);
  int ReadWithTimeout(unsigned char* buffer, int size);
  // Polls for input; a hang-up or an error on the descriptor marks the device failed.
  bool Readable(int timeoutMs);
  // Marks the device failed when errno (after a failed read or write) says so.
  void NoteError(int err);
  void NoteFailure(const std::string& sWhat);

  std::string FRootFolder;
  int m_Timeout = 0;  // total read time-out in ms; below 1: reads return at once
  bool FDeviceFailed = false;
  std::string FDeviceError;
};
