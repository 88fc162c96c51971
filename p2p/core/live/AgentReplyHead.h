#pragma once
// The head of one response the HTTP agent reads (status, redirect, lengths, the live CDN's window
// headers, the key-frame answer), parsed from bytes alone so it can be tested and fuzzed without
// sockets. Every number is checked: a malformed length fails the response, a malformed live
// header counts as absent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Longest head the agent waits for; a longer one fails the response.
constexpr size_t kAgentMaxHeadBytes = 16384;

struct CAgentReplyHead {
    std::string statusLine;  // upper-cased, without its line end
    bool success = false;    // "200 " or "206 "
    bool redirect = false;   // 301/302/303 with a Location line
    bool httpError = false;  // "40", "41" or "50" in the status line
    std::string location;    // the Location value (redirects only)

    bool hasContentLength = false;
    int64_t contentLength = 0;
    bool hasTotal = false;  // Content-Range "bytes a-b/total"
    int64_t total = 0;

    // Live CDN headers (exact case): stream start-up time, header offset, window start, newest
    // piece, header length.
    bool hasTt = false, hasOft = false, hasIdx = false, hasMax = false, hasHl = false;
    int64_t tt = 0, oft = 0;
    uint32_t idx = 0, max = 0, hl = 0;

    // Key-frame answer: "Code: 0" and "KeyFrame: <index>".
    bool codeZero = false;
    bool hasKeyFrame = false;
    int32_t keyFrame = -1;

    size_t headLength = 0;  // bytes up to and including the blank line

    bool HasWindow() const { return hasTt && hasOft && hasIdx && hasMax; }
};

// > 0: the head is complete and parsed (the value is its length); 0: no blank line yet and the
// bytes are still within kAgentMaxHeadBytes; -1: not an HTTP/1.x response, a head too long, or
// a malformed length.
int ParseAgentReplyHead(const char* data, size_t length, CAgentReplyHead& out);

// A non-negative decimal (blanks around it allowed) no larger than `limit`; false otherwise.
bool ParseAgentDecimal(std::string_view text, int64_t limit, int64_t& out);
