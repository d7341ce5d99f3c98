// An in-memory byte channel for link tests: bytes become readable at scripted ticks of an
// event loop, and everything written is recorded.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "EventLoop.h"
#include "QivCommunication.h"

class TScriptedChannel : public TQivCommunication {
 public:
  explicit TScriptedChannel(TEventLoop& loop) : m_Loop(loop) {}

  // Bytes that can be read from tick atMs on (absolute tick of the loop).
  void AddAt(int64_t atMs, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) m_Script.push_back({atMs, b});
  }
  // Bytes readable from now on.
  void Add(const std::vector<uint8_t>& bytes) { AddAt(m_Loop.TickMs(), bytes); }

  void Clear() override {
    m_Script.clear();
    ++m_ClearCount;
  }
  int Read(void* buffer, int size) override {
    if (!m_Open) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int n = 0;
    while (n < size && !m_Script.empty() && m_Script.front().atMs <= m_Loop.TickMs()) {
      out[n++] = m_Script.front().byte;
      m_Script.pop_front();
    }
    return n;
  }
  int Write(const void* buffer, int count) override {
    if (!m_Open) return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    m_Written.emplace_back(in, in + count);
    return count;
  }
  // Sleeps on the loop until the next scripted byte is due, at most timeoutMs.
  bool WaitReadable(TEventLoop& loop, int timeoutMs) override {
    const int64_t now = loop.TickMs();
    if (m_Open && !m_Script.empty() && m_Script.front().atMs <= now) return true;
    int64_t wait = timeoutMs > 0 ? timeoutMs : 0;
    if (m_Open && !m_Script.empty()) wait = std::min(wait, m_Script.front().atMs - now);
    loop.Sleep(static_cast<int>(wait));
    return m_Open && !m_Script.empty() && m_Script.front().atMs <= loop.TickMs();
  }
  bool Exists(int) override { return true; }
  bool IsOpen() const override { return m_Open; }
  bool Open(int, int, int) override { return m_Open = true; }
  void Close() override { m_Open = false; }

  size_t Pending() const { return m_Script.size(); }
  const std::vector<std::vector<uint8_t>>& Written() const { return m_Written; }
  int ClearCount() const { return m_ClearCount; }

 private:
  struct TScripted {
    int64_t atMs;
    uint8_t byte;
  };
  TEventLoop& m_Loop;
  std::deque<TScripted> m_Script;
  std::vector<std::vector<uint8_t>> m_Written;
  bool m_Open = true;
  int m_ClearCount = 0;
};
