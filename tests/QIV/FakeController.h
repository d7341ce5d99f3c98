// A scripted controller for command-layer tests: every request packet written is decoded
// and recorded with its tick, and answered by a test-supplied function (empty: no answer).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EventLoop.h"
#include "QivCommunication.h"
#include "QivSerialDemo.h"

// One write to the fake controller as decoded by Write. It holds the loop tick at the moment of
// writing, the command word, the 32-bit parameters that fit within the length field, and a copy of
// the raw bytes.
struct TFakeRequest {
  int64_t tick = 0;
  uint16_t command = 0;
  std::vector<int32_t> params;  // 32-bit request parameters
  std::vector<uint8_t> bytes;   // the whole packet
  // Characters from payload offset 2 + 4 * n up to a zero byte (for string requests).
  std::string Text(int n) const {
    std::string text;
    // The payload starts at packet byte 3, so payload offset 2 + 4n is byte 5 + 4n (n = 0 starts
    // at byte 5). The bound i + 2 < size stops the text before the two trailing checksum bytes
    // even when no zero byte comes first.
    for (size_t i = 5 + 4 * size_t(n); i + 2 < bytes.size() && bytes[i] != 0; ++i) text.push_back(char(bytes[i]));
    return text;
  }
};

class TFakeController : public TQivCommunication {
 public:
  using TResponder = std::function<std::vector<uint8_t>(const TFakeRequest&)>;
  TFakeController(TEventLoop& loop, TResponder responder) : m_Loop(loop), m_Responder(std::move(responder)) {}

  static std::vector<uint8_t> Reply(uint16_t command, uint16_t error, const std::vector<int32_t>& params = {}) {
    return TQivDemoController::BuildReply(command, error, params);
  }

  void Clear() override { m_Reply.clear(); }
  // Hands out the pending reply from its front, at most size bytes per call, and removes what it
  // copied. It returns 0 once the reply is used up or when size is not positive.
  int Read(void* buffer, int size) override {
    int n = std::min<int>(size, int(m_Reply.size()));
    if (n <= 0) return 0;
    std::memcpy(buffer, m_Reply.data(), size_t(n));
    m_Reply.erase(m_Reply.begin(), m_Reply.begin() + n);
    return n;
  }
  int Write(const void* buffer, int count) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    TFakeRequest request;
    request.tick = m_Loop.TickMs();
    request.bytes.assign(p, p + count);
    // The layout read here is: byte 0 is the start byte, bytes 1-2 are the little-endian length,
    // bytes 3-4 are the command, and parameters follow from byte 5. The length counts bytes from
    // offset 3, so parameters end at 3 + length. The loop also stops at count, so a short or
    // truncated packet records only whole 4-byte words.
    if (count >= 5) request.command = uint16_t(p[3] | p[4] << 8);
    const int length = count >= 3 ? (p[1] | p[2] << 8) : 0;
    for (int offset = 5; offset + 4 <= 3 + length && offset + 4 <= count; offset += 4)
      request.params.push_back(int32_t(uint32_t(p[offset]) | uint32_t(p[offset + 1]) << 8 |
                                       uint32_t(p[offset + 2]) << 16 | uint32_t(p[offset + 3]) << 24));
    m_Requests.push_back(request);
    // The responder runs at write time. Its result replaces any unread part of the previous reply,
    // and an empty result leaves nothing to read.
    m_Reply = m_Responder(m_Requests.back());
    return count;
  }
  bool Exists(int) override { return true; }
  bool IsOpen() const override { return true; }
  bool Open(int, int, int) override { return true; }
  void Close() override {}
  // A reply only appears after a Write, so it cannot arrive during the wait. When none is pending,
  // sleeping the whole timeout on the loop lets the caller's clock run out just as with a silent
  // device.
  bool WaitReadable(TEventLoop& loop, int timeoutMs) override {
    if (!m_Reply.empty()) return true;
    loop.Sleep(timeoutMs);
    return false;
  }

  const std::vector<TFakeRequest>& Requests() const { return m_Requests; }
  // Counts recorded requests whose decoded command matches. A packet shorter than 5 bytes is
  // counted as command 0.
  int Count(uint16_t command) const {
    int n = 0;
    for (const TFakeRequest& r : m_Requests) n += r.command == command;
    return n;
  }

 private:
  TEventLoop& m_Loop;
  TResponder m_Responder;
  std::vector<uint8_t> m_Reply;
  std::vector<TFakeRequest> m_Requests;
};
