// Default wait of a byte channel (see QivCommunication.h).
#include "QivCommunication.h"

#include <algorithm>

#include "EventLoop.h"

bool TQivCommunication::WaitReadable(TEventLoop& loop, int timeoutMs) {
  loop.Sleep(std::clamp(timeoutMs, 0, QIVCOMM_WAIT_SLICE));
  return true;
}
