// Serial port on termios (see QivSerial.h).
#include "QivSerial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "EventLoop.h"
#include "PortMap.h"

namespace {

// A write of a packet normally completes at once; this bounds a write to a line whose
// peer stopped reading, so that a stuck port cannot hang the caller.
constexpr int SERIAL_WRITE_STALL_TIMEOUT = 2000;

int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool BaudConstant(int baudrate, speed_t& speed) {
  static const std::pair<int, speed_t> kRates[] = {
      {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
      {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
      {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
      {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
      {576000, B576000}, {921600, B921600}, {1000000, B1000000}};
  for (const auto& [rate, constant] : kRates) {
    if (rate == baudrate) {
      speed = constant;
      return true;
    }
  }
  return false;
}

}  // namespace

TQivSerial::TQivSerial(std::string rootFolder) : FRootFolder(std::move(rootFolder)) {}

TQivSerial::~TQivSerial() { TQivSerial::Close(); }

std::string TQivSerial::DevicePath(int port) const { return ComPortDevice(FRootFolder, port); }

int TQivSerial::OpenLocked(const std::string& device) {
  if (device.empty()) return -1;
  int fd;
  do {
    fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  // Only a terminal is a serial port; TIOCEXCL keeps other processes out (except root),
  // flock also keeps out other objects of this process and privileged processes.
  if (!isatty(fd) || ioctl(fd, TIOCEXCL) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool TQivSerial::Exists(int port) {
  const int fd = OpenLocked(DevicePath(port));
  if (fd < 0) return false;
  // Closing releases the exclusive mode and the lock with the descriptor.
  ::close(fd);
  return true;
}

bool TQivSerial::IsOpen() const { return m_Handle >= 0; }

bool TQivSerial::Open(int port, int baudrate, int timeout) {
  FComPort = port;
  FBaudrate = baudrate;
  Close();
  return OpenDevice(DevicePath(port), baudrate, timeout);
}

bool TQivSerial::OpenDevice(const std::string& device, int baudrate, int timeout) {
  FBaudrate = baudrate;
  Close();
  FDeviceFailed = false;
  FDeviceError.clear();
  m_Handle = OpenLocked(device);
  if (m_Handle < 0) return false;
  m_Timeout = timeout < 1 ? 0 : timeout;
  if (!SetLine(baudrate)) {
    Close();
    return false;
  }
  Clear();
  return true;
}

bool TQivSerial::SetLine(int baudrate) {
  speed_t speed;
  if (!BaudConstant(baudrate, speed)) return false;
  termios tio{};
  if (tcgetattr(m_Handle, &tio) != 0) return false;
  // Raw binary line: no echo, no line editing, no character translation, no signals,
  // no parity check, no break or error substitution, no software flow control.
  cfmakeraw(&tio);
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP | PARMRK | IGNPAR | BRKINT);
  tio.c_iflag |= IGNBRK;
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  // Reads never block in the driver; blocking reads are timed here with poll.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
  if (tcsetattr(m_Handle, TCSANOW, &tio) != 0) return false;
  // DTR and RTS on. Pseudo-terminals and some adapters have no modem lines; that is not
  // a reason to refuse the port.
  int lines = TIOCM_DTR | TIOCM_RTS;
  [[maybe_unused]] int ignored = ioctl(m_Handle, TIOCMBIS, &lines);
  return true;
}

void TQivSerial::Close() {
  if (m_Handle >= 0) {
    ::close(m_Handle);
    m_Handle = -1;
  }
}

void TQivSerial::Clear() {
  if (m_Handle >= 0) tcflush(m_Handle, TCIOFLUSH);
}

int TQivSerial::Read(void* buffer, int size) {
  if (m_Handle < 0 || buffer == nullptr || size <= 0) return 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  if (m_Timeout > 0) return ReadWithTimeout(bytes, size);
  ssize_t n;
  do {
    n = ::read(m_Handle, bytes, static_cast<size_t>(size));
  } while (n < 0 && errno == EINTR);
  if (n < 0) NoteError(errno);
  return n > 0 ? static_cast<int>(n) : 0;
}

void TQivSerial::NoteFailure(const std::string& sWhat) {
  if (FDeviceFailed) return;
  FDeviceFailed = true;
  FDeviceError = sWhat;
}

void TQivSerial::NoteError(int err) {
  if (err == EIO || err == ENODEV || err == ENXIO || err == EBADF) NoteFailure(std::strerror(err));
}

bool TQivSerial::Readable(int timeoutMs) {
  pollfd p{m_Handle, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  // A hung-up line may still report a last byte as readable: the line is gone all the same.
  if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    NoteFailure((p.revents & POLLHUP) ? "hang-up" : "device error");
    return false;
  }
  return r > 0 && (p.revents & POLLIN) != 0;
}

// A read that waits up to the total time-out for size bytes, and ends early when the line
// stays quiet for the interval time-out after a byte.
int TQivSerial::ReadWithTimeout(unsigned char* buffer, int size) {
  const int64_t deadline = MonotonicMs() + m_Timeout;
  int got = 0;
  while (got < size) {
    int64_t wait = deadline - MonotonicMs();
    if (got > 0 && wait > SERIAL_INTERVAL_TIMEOUT) wait = SERIAL_INTERVAL_TIMEOUT;
    if (wait <= 0 || !Readable(static_cast<int>(wait))) break;
    const ssize_t n = ::read(m_Handle, buffer + got, static_cast<size_t>(size - got));
    if (n > 0) {
      got += static_cast<int>(n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      if (n < 0) NoteError(errno);
      break;
    }
  }
  return got;
}

int TQivSerial::Write(const void* buffer, int count) {
  if (m_Handle < 0 || buffer == nullptr || count <= 0) return 0;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  const int64_t deadline = MonotonicMs() + SERIAL_WRITE_STALL_TIMEOUT;
  int done = 0;
  while (done < count) {
    const ssize_t n = ::write(m_Handle, bytes + done, static_cast<size_t>(count - done));
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      NoteError(errno);
      break;
    }
    // Output queue full: wait until the driver takes more.
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    pollfd p{m_Handle, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0 || (p.revents & POLLOUT) == 0) break;
  }
  return done;
}

// One slice at most: the poll does not run the loop's timers, so it never blocks them longer.
bool TQivSerial::WaitReadable(TEventLoop& loop, int timeoutMs) {
  if (m_Handle < 0) return TQivCommunication::WaitReadable(loop, timeoutMs);
  timeoutMs = std::clamp(timeoutMs, 0, QIVCOMM_WAIT_SLICE);
  const int64_t start = loop.TickMs();
  if (!FDeviceFailed && Readable(timeoutMs)) {
    loop.ProcessMessages();
    return true;
  }
  // The loop's clock decides how much time passed: a real loop has moved with the poll,
  // a manual one has not, and sleeping the rest on it keeps every time-out consistent.
  const int64_t left = timeoutMs - (loop.TickMs() - start);
  if (left > 0) {
    loop.Sleep(static_cast<int>(left));
  } else {
    loop.ProcessMessages();
  }
  return false;
}
