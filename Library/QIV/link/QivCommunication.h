// The byte channel to the controller and the traffic-log callback of the packet layer.
#pragma once

#include <cstdint>
#include <functional>

class TEventLoop;

// Longest single wait of a channel that cannot wait for its bytes: the caller looks at the
// channel again at least this often, and the event loop's timers run in between.
constexpr int QIVCOMM_WAIT_SLICE = 10;

// Kind of a traffic-log entry.
enum TQivLogType {
  QIV_LOG_READ = 0,   // a received packet
  QIV_LOG_WRITE = 1,  // a sent packet
  QIV_LOG_ERROR = 2,  // a link error code (two bytes, low byte first)
};

// Traffic log of the packet layer: kind, the bytes, the number of valid bytes and the size
// of the buffer they live in. The caller's context is whatever the callable captures.
using TQivLogEvent = std::function<void(TQivLogType kind, const uint8_t* data, int count, int size)>;

// An abstract channel to the controller. The packet layer reads and writes through this
// interface only, so it runs unchanged over a serial port, a pseudo-terminal or the
// in-process simulated controller. No operation throws: failures are false or 0.
class TQivCommunication {
 public:
  TQivCommunication() = default;
  TQivCommunication(const TQivCommunication&) = delete;
  TQivCommunication& operator=(const TQivCommunication&) = delete;
  virtual ~TQivCommunication() = default;

  // Discards everything buffered in both directions.
  virtual void Clear() = 0;
  // Reads up to size bytes; the number read, 0 when nothing is there or the channel is closed.
  virtual int Read(void* buffer, int size) = 0;
  // Writes count bytes; the number written, 0 on failure or when closed.
  virtual int Write(const void* buffer, int count) = 0;

  // True when the port can be opened now (a port held by anybody else does not exist).
  virtual bool Exists(int port) = 0;
  virtual bool IsOpen() const = 0;
  // timeout below 1: reads return at once with what has arrived.
  virtual bool Open(int port, int baudrate, int timeout) = 0;
  virtual void Close() = 0;

  // Waits at most timeoutMs on the loop's clock for bytes to read, keeping the loop's timers
  // and posted work running; it may return earlier, and the caller then looks again. True
  // when bytes may be readable now. This default cannot tell when bytes come, so it lets at
  // most QIVCOMM_WAIT_SLICE pass on the loop (the manual loop of the tests without real
  // waiting); channels that know better wait exactly until their bytes are there.
  virtual bool WaitReadable(TEventLoop& loop, int timeoutMs);
};
