// Test helper: the simulated controller behind a channel whose first answers to a command
// can be scripted (an error word, silence or a broken checksum).
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "EventLoop.h"
#include "QivSerial.h"
#include "QivSerialDemo.h"

// The simulated controller with scripted answers: the first requests of a command get the
// listed error words instead of the controller's answer.
constexpr uint16_t SCRIPT_SILENT = 0xFFFE;   // no reply at all
constexpr uint16_t SCRIPT_BAD_SUM = 0xFFFF;  // a reply with a wrong checksum

class TScriptedChannel : public TQivSerial {
 public:
  TScriptedChannel(TEventLoop& loop, const std::string& parFile) : m_Controller(loop, parFile) {}
  std::map<uint16_t, std::deque<uint16_t>> script;
  TQivDemoController& Controller() { return m_Controller; }
  // The parameters of every request of a command sent so far, in order.
  std::vector<std::vector<int32_t>> Requests(uint16_t command) const {
    std::vector<std::vector<int32_t>> found;
    for (const auto& r : m_Sent) {
      if (r.size() < 7 || uint16_t(r[3] | (r[4] << 8)) != command) continue;
      std::vector<int32_t> parameters;
      for (size_t at = 5; at + 4 <= r.size() - 2; at += 4)
        parameters.push_back(int32_t(r[at] | (r[at + 1] << 8) | (r[at + 2] << 16) | (uint32_t(r[at + 3]) << 24)));
      found.push_back(parameters);
    }
    return found;
  }

  bool Open(int, int, int) override {
    m_Controller.Open();
    m_Open = true;
    return true;
  }
  void Close() override { m_Open = false; }
  bool IsOpen() const override { return m_Open; }
  bool Exists(int) override { return true; }
  void Clear() override { m_Reply.clear(); }
  int Write(const void* buffer, int count) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    m_Sent.emplace_back(p, p + count);
    const uint16_t command = static_cast<uint16_t>(p[3] | (p[4] << 8));
    auto it = script.find(command);
    m_Reply.clear();
    if (it != script.end() && !it->second.empty()) {
      const uint16_t error = it->second.front();
      it->second.pop_front();
      if (error == SCRIPT_SILENT) return count;
      m_Reply = TQivDemoController::BuildReply(command, error == SCRIPT_BAD_SUM ? 0 : error, {});
      if (error == SCRIPT_BAD_SUM) m_Reply.back() ^= 0x55;
    } else {
      m_Reply = m_Controller.Request(p, static_cast<size_t>(count)).bytes;
    }
    return count;
  }
  int Read(void* buffer, int size) override {
    const int n = std::min<int>(size, static_cast<int>(m_Reply.size()));
    std::memcpy(buffer, m_Reply.data(), static_cast<size_t>(n));
    m_Reply.erase(m_Reply.begin(), m_Reply.begin() + n);
    return n;
  }
  bool WaitReadable(TEventLoop& loop, int timeoutMs) override {
    if (!m_Reply.empty()) return true;
    loop.Sleep(timeoutMs);
    return false;
  }

 private:
  TQivDemoController m_Controller;
  std::vector<uint8_t> m_Reply;
  std::vector<std::vector<uint8_t>> m_Sent;
  bool m_Open = false;
};
