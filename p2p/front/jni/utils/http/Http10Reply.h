#pragma once
// Incremental parser of one HTTP/1.0 reply as the front client's small-request client reads it:
// head up to "\r\n\r\n" (bounded), status 200 required, Content-Length, gzip bodies, and the
// result codes for every way a reply can end. No I/O: the client feeds bytes and reports closes,
// time-outs and the keep-going flag.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace front {

// Result codes of a request (every negative result also sets the caller's length to −1).
enum Http10Result : int {
  kHttpOk = 0,
  kHttpResolveFailed = -1,
  kHttpNoSocket = -10,
  kHttpNonBlockFailed = -20,
  kHttpSendTimeout = -30,
  kHttpSendAborted = -35,
  kHttpReplyTimeout = -38,
  kHttpClosedBeforeReply = -40,
  kHttpAbortedBeforeReply = -50,
  kHttpNotHttp = -55,
  kHttpGzipWithoutLength = -58,
  kHttpStatusNot200 = -60,
  kHttpNoMemory = -65,
  kHttpNoEndOfHead = -66,
  kHttpBodyTimeout = -67,
  kHttpAbortedInBody = -70,
  kHttpBodyShort = -75,
  // The body, or what it inflates to, does not fit the caller's buffer.
  kHttpBodyTooLarge = -80,
  // The request head could not be formatted (no output space, bad arguments).
  kHttpBadRequest = -85,
};

class Http10Reply {
 public:
  static constexpr size_t kMaxHead = 16 * 1024;
  static constexpr size_t kMaxCompressedBody = 16 * 1024 * 1024;

  // `capacity`: the caller's output buffer; `wantBody` false when the caller passed none.
  Http10Reply(size_t capacity, bool wantBody);

  // Each returns true once the reply is settled; result() and body() are then final.
  bool feed(const uint8_t* data, size_t len);
  bool finishOnClose();
  bool finishOnTimeout();                   // total time-out or the stall limit
  bool finishOnQuiet();                     // no Content-Length and nothing more for a while
  bool finishOnFlagDropped(bool lastReadFailed);

  bool settled() const { return m_settled; }
  int result() const { return m_result; }
  const std::vector<uint8_t>& body() const { return m_body; }

  size_t received() const { return m_received; }
  bool headComplete() const { return m_headDone; }
  bool lengthKnown() const { return m_contentLength >= 0; }
  long long contentLength() const { return m_contentLength; }
  bool gzip() const { return m_gzip; }
  int status() const { return m_status; }
  size_t bodyBytes() const { return m_raw.size(); }
  size_t bodyWithHead() const { return m_bodyWithHead; }

 private:
  bool settle(int code);
  bool parseHead(bool complete);
  bool appendBody(const uint8_t* data, size_t len);
  bool complete();

  size_t m_capacity;
  bool m_wantBody;
  bool m_settled = false;
  int m_result = 0;
  size_t m_received = 0;
  std::string m_head;
  bool m_headDone = false;
  int m_status = -1;
  long long m_contentLength = -1;
  bool m_gzip = false;
  size_t m_bodyWithHead = 0;
  std::vector<uint8_t> m_raw;   // body bytes as received
  std::vector<uint8_t> m_body;  // plain body once settled
};

}  // namespace front
