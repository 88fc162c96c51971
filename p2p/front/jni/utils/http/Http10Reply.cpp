#include "p2p/front/jni/utils/http/Http10Reply.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "p2p/front/jni/utils/base/UnGzip.h"

namespace front {

namespace {
std::string_view trim(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
  return v;
}

// A value that is not a plain non-negative number counts as absent; one too large to hold is
// kept as the largest number so the size checks refuse it.
long long parseLength(std::string_view v) {
  v = trim(v);
  if (v.empty() || v.size() > 64 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  std::string s(v);
  errno = 0;
  long long n = std::strtoll(s.c_str(), nullptr, 10);
  return errno == ERANGE ? LLONG_MAX : n;
}
}  // namespace

Http10Reply::Http10Reply(size_t capacity, bool wantBody) : m_capacity(capacity), m_wantBody(wantBody) {}

bool Http10Reply::settle(int code) {
  m_settled = true;
  m_result = code;
  if (code != kHttpOk) m_body.clear();
  return true;
}

bool Http10Reply::feed(const uint8_t* data, size_t len) {
  if (m_settled) return true;
  m_received += len;
  if (m_headDone) return appendBody(data, len);

  size_t before = m_head.size();
  size_t take = std::min(len, kMaxHead - before);
  m_head.append(reinterpret_cast<const char*>(data), take);
  size_t from = before >= 3 ? before - 3 : 0;
  size_t end = m_head.find("\r\n\r\n", from);
  if (end == std::string::npos) {
    if (m_head.size() >= kMaxHead) return parseHead(false);
    return false;
  }
  size_t bodyStart = end + 4;
  // Bytes past the head in this read belong to the body.
  size_t inHead = bodyStart - before;
  m_head.resize(bodyStart);
  m_headDone = true;
  if (parseHead(true)) return true;
  m_bodyWithHead = std::min(len - inHead, size_t(m_contentLength >= 0 ? m_contentLength : LLONG_MAX));
  return appendBody(data + inHead, len - inHead);
}

bool Http10Reply::parseHead(bool headComplete) {
  size_t http = m_head.find("HTTP/");
  if (http == std::string::npos) return settle(kHttpNotHttp);
  float version = 0;
  if (std::sscanf(m_head.c_str() + http, "HTTP/%f %d", &version, &m_status) != 2) m_status = -1;

  std::string_view rest(m_head);
  size_t lineEnd = rest.find("\r\n", http);
  rest = lineEnd == std::string::npos ? std::string_view() : rest.substr(lineEnd + 2);
  while (!rest.empty()) {
    size_t eol = rest.find("\r\n");
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = trim(line.substr(0, colon));
    std::string_view value = trim(line.substr(colon + 1));
    if (name.size() == 14 && strncasecmp(name.data(), "Content-Length", 14) == 0) {
      m_contentLength = parseLength(value);
    } else if (name.size() == 16 && strncasecmp(name.data(), "Content-Encoding", 16) == 0) {
      m_gzip = value.size() >= 4 && strncasecmp(value.data(), "gzip", 4) == 0;
    }
  }

  if (m_gzip && m_contentLength < 0) return settle(kHttpGzipWithoutLength);
  if (m_status != 200) return settle(kHttpStatusNot200);
  if (!m_wantBody) return settle(kHttpOk);
  if (m_contentLength == 0) return settle(kHttpOk);
  if (!headComplete) return settle(kHttpNoEndOfHead);
  if (m_contentLength >= 0) {
    size_t limit = m_gzip ? kMaxCompressedBody : m_capacity;
    if ((unsigned long long)m_contentLength > limit) return settle(kHttpBodyTooLarge);
    m_raw.reserve(size_t(m_contentLength));
  }
  return false;
}

bool Http10Reply::appendBody(const uint8_t* data, size_t len) {
  if (m_contentLength >= 0) {
    size_t want = size_t(m_contentLength) - m_raw.size();
    m_raw.insert(m_raw.end(), data, data + std::min(want, len));
    if (m_raw.size() == size_t(m_contentLength)) return complete();
    return false;
  }
  if (len > m_capacity - m_raw.size()) return settle(kHttpBodyTooLarge);
  m_raw.insert(m_raw.end(), data, data + len);
  return false;
}

bool Http10Reply::complete() {
  if (!m_gzip) {
    m_body = std::move(m_raw);
    return settle(kHttpOk);
  }
  m_body.resize(m_capacity);
  long n = unGzip(m_raw.data(), m_raw.size(), m_body.data(), m_body.size());
  if (n < 0) return settle(kHttpBodyTooLarge);
  m_body.resize(size_t(n));
  return settle(kHttpOk);
}

bool Http10Reply::finishOnClose() {
  if (m_settled) return true;
  if (m_received == 0) return settle(kHttpClosedBeforeReply);
  if (!m_headDone) return parseHead(false) || settle(kHttpNoEndOfHead);
  if (lengthKnown()) return settle(kHttpBodyShort);
  return m_raw.empty() ? settle(kHttpBodyTimeout) : complete();
}

bool Http10Reply::finishOnTimeout() {
  if (m_settled) return true;
  if (m_received == 0) return settle(kHttpReplyTimeout);
  if (!m_headDone) return parseHead(false) || settle(kHttpNoEndOfHead);
  if (lengthKnown() || m_raw.empty()) return settle(kHttpBodyTimeout);
  return complete();
}

bool Http10Reply::finishOnQuiet() {
  if (m_settled) return true;
  if (!m_headDone || lengthKnown()) return false;
  return m_raw.empty() ? settle(kHttpBodyTimeout) : complete();
}

bool Http10Reply::finishOnFlagDropped(bool lastReadFailed) {
  if (m_settled) return true;
  if (m_received == 0) return settle(lastReadFailed ? kHttpAbortedBeforeReply : kHttpNotHttp);
  if (!m_headDone) return parseHead(false) || settle(kHttpNoEndOfHead);
  if (lengthKnown() && m_raw.size() < size_t(m_contentLength)) return settle(kHttpBodyShort);
  return settle(kHttpAbortedInBody);
}

}  // namespace front
