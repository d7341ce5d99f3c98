// Default wait of a byte channel (see QivCommunication.h).
#include "QivCommunication.h"

#include "EventLoop.h"

bool TQivCommunication::WaitReadable(TEventLoop& loop, int timeoutMs) {
  loop.Sleep(timeoutMs > 0 ? timeoutMs : 0);
  return true;
}
